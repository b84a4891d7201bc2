#pragma once

// An argument refused by a check that the Python surface makes itself. Unlike the other error
// kinds of the core, its message is the bare complaint, with no category prefix.

#include <string>
#include <utility>

#include "tarmelix/common/error_kind.hpp"

namespace tarmelix::core {

enum class ArgumentErrorKind {
    Refused,  // an argument the called function cannot work with; the message says why
};

struct ArgumentError : common::ErrorWithKind<ArgumentErrorKind> {
    static ArgumentError refused(std::string complaint) {
        return {{ArgumentErrorKind::Refused, std::move(complaint)}};
    }
};

}  // namespace tarmelix::core
