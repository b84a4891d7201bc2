#pragma once

// Error kinds of the model bridge and the inference session. Each carries one message text,
// which the Python layer raises as ValueError unchanged.

#include <string>
#include <utility>

namespace tarmelix::tf {

// Failures while opening a model directory's metadata.
struct BridgeError {
    enum class Kind { Reading, Parsing };
    Kind kind;
    // The metadata path as text, for Reading.
    std::string path;

    static BridgeError reading(std::string path) { return {Kind::Reading, std::move(path)}; }
    static BridgeError parsing() { return {Kind::Parsing, {}}; }

    std::string message() const {
        if (kind == Kind::Reading) return "Reading " + path;
        return "Parsing model_metadata.json";
    }
};

// Failures of the inference session.
struct SessionError {
    enum class Kind { PathNotFound, Inactive };
    Kind kind;
    // The model path for PathNotFound, the session id for Inactive.
    std::string subject;

    static SessionError path_not_found(std::string path) {
        return {Kind::PathNotFound, std::move(path)};
    }
    static SessionError inactive(std::string id) { return {Kind::Inactive, std::move(id)}; }

    std::string message() const {
        if (kind == Kind::PathNotFound) return "Model path does not exist: " + subject;
        return "Session " + subject + " is not active";
    }
};

}  // namespace tarmelix::tf
