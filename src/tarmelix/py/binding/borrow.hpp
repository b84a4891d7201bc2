#pragma once

// The per-instance borrow flag that refuses re-entrant use of one object (for example from an
// argument's __float__ calling back into the object whose method is running).

#include <atomic>
#include <cstdint>

namespace tarmelix::py::binding {

// Shared for methods that only read the object, Exclusive for methods that change it.
enum class Borrow { Shared, Exclusive };

class BorrowFlag {
  public:
    // False when a changing call is in progress.
    bool try_share() {
        std::int64_t state = state_.load(std::memory_order_relaxed);
        do {
            if (state < 0) return false;
        } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire));
        return true;
    }
    void unshare() { state_.fetch_sub(1, std::memory_order_release); }

    // False when any other call is in progress.
    bool try_take() {
        std::int64_t expected = 0;
        return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire);
    }
    void give_back() { state_.store(0, std::memory_order_release); }

  private:
    std::atomic<std::int64_t> state_{0};  // -1: taken exclusively; n > 0: n shared borrows
};

// Holds a borrow for the duration of a call; `held()` is false (and RuntimeError is set) when
// the borrow was refused.
class BorrowGuard {
  public:
    BorrowGuard(BorrowFlag& flag, Borrow kind);
    ~BorrowGuard();
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    bool held() const { return held_; }

  private:
    BorrowFlag& flag_;
    Borrow kind_;
    bool held_;
};

}  // namespace tarmelix::py::binding
