#pragma once

// The two shapes of a library error. Callers read message(), which the Python layer raises
// unchanged as ValueError (common/result.hpp chains such messages for code that strings several
// subsystems together). Messages are fixed texts: callers and tests compare them byte for byte,
// so the factories that write them are where a reader finds them, and none is reworded.
//
// ErrorWithKind, for a library whose errors differ in kind or whose messages are built from
// parts: its enum's values each say when they happen, and one factory per kind writes the
// message once.
//
//     enum class SessionErrorKind {
//         PathNotFound,  // the model directory does not exist
//         Inactive,      // the session was closed
//     };
//     struct SessionError : common::ErrorWithKind<SessionErrorKind> {
//         static SessionError inactive(const std::string& id) {
//             return {{SessionErrorKind::Inactive, "Session " + id + " is not active"}};
//         }
//     };
//
//     SessionError::inactive("s1").message()  ->  "Session s1 is not active"

#include <string>

namespace tarmelix::common {

template <class Kind>
struct ErrorWithKind {
    Kind kind;
    std::string text;

    const std::string& message() const { return text; }
};

// An error that is only its message, for a refusal with one meaning and a ready text.
struct PlainError {
    std::string text;

    const std::string& message() const { return text; }
};

}  // namespace tarmelix::common
