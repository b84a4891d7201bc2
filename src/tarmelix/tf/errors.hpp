#pragma once

// Error kinds of the model bridge and the inference session. The Python layer raises their
// messages as ValueError unchanged.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <string>

#include "tarmelix/common/error_kind.hpp"

namespace tarmelix::tf {

enum class BridgeErrorKind {
    Reading,  // the metadata file exists but could not be read
    Parsing,  // the metadata file is not a valid description of a model
};

// Failures while opening a model directory's metadata.
struct BridgeError : common::ErrorWithKind<BridgeErrorKind> {
    static BridgeError reading(const std::string& path) {
        return {{BridgeErrorKind::Reading, "Reading " + path}};
    }
    static BridgeError parsing() {
        return {{BridgeErrorKind::Parsing, "Parsing model_metadata.json"}};
    }
};

enum class SessionErrorKind {
    PathNotFound,  // the model directory does not exist
    Inactive,      // the session was closed
};

// Failures of the inference session.
struct SessionError : common::ErrorWithKind<SessionErrorKind> {
    static SessionError path_not_found(const std::string& path) {
        return {{SessionErrorKind::PathNotFound, "Model path does not exist: " + path}};
    }
    static SessionError inactive(const std::string& id) {
        return {{SessionErrorKind::Inactive, "Session " + id + " is not active"}};
    }
};

}  // namespace tarmelix::tf
