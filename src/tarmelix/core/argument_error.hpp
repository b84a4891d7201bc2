#pragma once

// An argument refused by a check that the Python surface makes itself. Unlike the module error
// kinds, its message is the bare text, with no category prefix.

#include <string>

namespace tarmelix::core {

struct ArgumentError {
    std::string text;

    std::string message() const { return text; }
};

}  // namespace tarmelix::core
