#pragma once

// An argument refused by a check that the Python surface makes itself. Unlike the other error
// kinds of the core, its message is the bare complaint, with no category prefix.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <string>
#include <utility>

#include "tarmelix/common/error_kind.hpp"

namespace tarmelix::core {

struct ArgumentError : common::PlainError {
    static ArgumentError refused(std::string complaint) { return {{std::move(complaint)}}; }
};

}  // namespace tarmelix::core
