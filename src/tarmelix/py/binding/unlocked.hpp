#pragma once

#include <Python.h>

#include <cstddef>
#include <string_view>

namespace tarmelix::py::binding {

// Texts from this length on are worth letting other threads run while they are read: below it
// the work takes microseconds, less than taking the lock back can cost when others hold it.
inline constexpr std::size_t kLongTextBytes = 16 * 1024;

// `work()` on plain C++ values, with the interpreter lock released when `text` is long; the lock
// is taken back before the result (or an exception) leaves. `work` must not touch Python.
template <class Work>
decltype(auto) unlocked_for_long_text(std::string_view text, Work&& work) {
    if (text.size() < kLongTextBytes) return work();
    struct Released {
        PyThreadState* state = PyEval_SaveThread();
        ~Released() { PyEval_RestoreThread(state); }
    } released;
    return work();
}

}  // namespace tarmelix::py::binding
