#pragma once

// A small open-addressing table from short strings to values, for the per-token lookups of the
// sentiment analyzer: one inline hash and usually one comparison per probe, no division, and
// words longer than every key are rejected without hashing.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tarmelix::nlp {

template <class Value>
class WordIndex {
  public:
    // Inserts `key`, or replaces the value of a key already present.
    void insert_or_assign(std::string_view key, Value value) {
        if ((count_ + 1) * 4 > slots_.size()) grow();
        Slot& slot = slot_for(key);
        if (!slot.used) {
            slot.used = true;
            slot.key.assign(key);
            ++count_;
            longest_ = std::max(longest_, key.size());
        }
        slot.value = std::move(value);
    }

    // The value of `key`, or nullptr.
    const Value* find(std::string_view key) const {
        if (key.size() > longest_ || slots_.empty()) return nullptr;
        const Slot& slot = const_cast<WordIndex*>(this)->slot_for(key);
        return slot.used ? &slot.value : nullptr;
    }

    std::size_t size() const { return count_; }

  private:
    struct Slot {
        std::string key;
        Value value{};
        bool used = false;
    };

    static std::uint64_t hash(std::string_view key) {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    // The slot holding `key`, or the empty slot where it belongs (the table is never full).
    Slot& slot_for(std::string_view key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used) return slot;
            if (slot.key.size() == key.size() &&
                std::memcmp(slot.key.data(), key.data(), key.size()) == 0)
                return slot;
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        count_ = 0;
        for (Slot& slot : old)
            if (slot.used) insert_or_assign(slot.key, std::move(slot.value));
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t longest_ = 0;
};

}  // namespace tarmelix::nlp
