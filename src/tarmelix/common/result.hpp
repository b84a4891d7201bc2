#pragma once

// A general error value for code that strings several subsystems together (generated model
// wrappers, examples): it holds a chain of messages, outermost context first, so a caller can
// say what it was doing without losing what went wrong underneath. Subsystem cores keep their
// own precise error kinds; this type is where those meet.

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarmelix::common {

// Any error kind of this project: a value that can describe itself with message().
template <class E>
concept HasMessage = requires(const E& error) {
    { error.message() } -> std::convertible_to<std::string>;
};

class Error {
  public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }
    explicit Error(const char* message) : Error(std::string(message)) {}

    template <HasMessage E>
    requires(!std::same_as<std::remove_cvref_t<E>, Error>) explicit Error(const E& error)
        : Error(std::string(error.message())) {}

    // Adds an outer context message; the original cause stays in the chain.
    Error& context(std::string message) & {
        chain_.insert(chain_.begin(), std::move(message));
        return *this;
    }
    Error&& context(std::string message) && {
        chain_.insert(chain_.begin(), std::move(message));
        return std::move(*this);
    }

    // The outermost message.
    const std::string& message() const { return chain_.front(); }
    // The innermost message: what actually went wrong.
    const std::string& root_cause() const { return chain_.back(); }
    // Every message, outermost first.
    const std::vector<std::string>& chain() const { return chain_; }
    // The chain joined as "outer: inner".
    std::string to_string() const {
        std::string text;
        for (const std::string& part : chain_) {
            if (!text.empty()) text += ": ";
            text += part;
        }
        return text;
    }

  private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return common::fail("No output from model");`
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

// Turns any project error kind into an Error, so `if (!r) return common::fail(r.error());`
// reads the same whatever subsystem produced r.
template <HasMessage E>
std::unexpected<Error> fail(const E& error) {
    if constexpr (std::same_as<E, Error>)
        return std::unexpected(error);
    else
        return std::unexpected(Error(error));
}

// Converts a subsystem result into a Result, adding a context message on failure.
template <class T, HasMessage E>
Result<T> with_context(std::expected<T, E>&& value, std::string context) {
    if (value) return std::move(*value);
    Error error = [&] {
        if constexpr (std::same_as<E, Error>)
            return std::move(value.error());
        else
            return Error(value.error());
    }();
    return std::unexpected(std::move(error).context(std::move(context)));
}

}  // namespace tarmelix::common
