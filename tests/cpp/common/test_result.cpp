// The error-with-context result that generated wrappers return.

#include <gtest/gtest.h>

#include <string>

#include "tarmelix/common/result.hpp"

namespace tarmelix::common {
namespace {

// An error kind as the libraries have them: a value that can describe itself.
struct SessionClosed {
    std::string message() const { return "Session m is not active"; }
};

std::expected<int, SessionClosed> closed_session() { return std::unexpected(SessionClosed{}); }

TEST(Result, ContextWrapsTheCauseOutermostFirst) {
    // fail converts the library error into an Error whose message is that error's own message()
    // text.
    Result<int> failed = fail(closed_session().error());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Session m is not active");

    // with_context converts a failed std::expected the same way, then adds the given text as an
    // outer layer.
    Result<int> wrapped = with_context(closed_session(), "scoring batch 3");
    ASSERT_FALSE(wrapped.has_value());
    Result<int> twice = with_context(std::move(wrapped), "nightly run");
    ASSERT_FALSE(twice.has_value());
    // chain lists layers outermost first: message() is the last context added, root_cause is the
    // original error, and to_string joins every layer with ": ".
    EXPECT_EQ(twice.error().chain(), (std::vector<std::string>{"nightly run", "scoring batch 3",
                                                               "Session m is not active"}));
    EXPECT_EQ(twice.error().message(), "nightly run");
    EXPECT_EQ(twice.error().root_cause(), "Session m is not active");
    EXPECT_EQ(twice.error().to_string(), "nightly run: scoring batch 3: Session m is not active");

    // A successful expected passes its value through, and the context text is never used.
    Result<int> fine = with_context(std::expected<int, SessionClosed>(7), "unused");
    EXPECT_EQ(fine.value(), 7);
    Error plain = Error("No output from model").context("predict");
    EXPECT_EQ(plain.to_string(), "predict: No output from model");
}

}  // namespace
}  // namespace tarmelix::common
