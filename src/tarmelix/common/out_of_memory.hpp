#pragma once

// An allocation that failed, saying what was being allocated. It is a std::bad_alloc, so code
// that only knows those still handles it; the Python boundary raises MemoryError with its
// text, where a bare std::bad_alloc has nothing to tell.

#include <new>
#include <string>
#include <utility>

namespace tarmelix::common {

class OutOfMemory : public std::bad_alloc {
  public:
    explicit OutOfMemory(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    std::string what_;
};

}  // namespace tarmelix::common
