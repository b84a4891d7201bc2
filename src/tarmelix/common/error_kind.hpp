#pragma once

// The one shape of a library error: its kind, from an enum whose values each say when they
// happen, and the message a user reads, written once when the error is made. A library declares
// the enum and an error type deriving from ErrorWithKind<Kind>, with one factory per kind;
// callers read message(), which the Python layer raises unchanged (common/result.hpp chains
// such messages for code that strings several subsystems together).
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

}  // namespace tarmelix::common
