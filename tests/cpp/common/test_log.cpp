// The structured log facade: events reach an installed sink only, with their spans and fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "support/capturing_sink.hpp"
#include "tarmelix/common/log.hpp"

namespace tarmelix {
namespace {

TEST(Log, EventsReachAnInstalledSinkOnly) {
    // Emitted before any CapturingSink exists, so it must never reach the sink; the size check
    // below expects only the two later events.
    log::emit(log::Level::Info, "nobody listens", {{"x", 1}});
    log::CapturingSink sink;
    {
        // The span lives only for this block, so the event emitted inside carries "analysis" in
        // its spans and the event emitted after the block closes carries none.
        log::Span span("analysis", {{"length", std::uint64_t{3}}});
        log::emit(log::Level::Debug, "inside", {{"score", 0.5}, {"label", "BUY"}});
    }
    log::emit(log::Level::Warn, "outside");
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.entered_spans, std::vector<std::string>{"analysis"});
    const log::Event& inside = sink.events[0];
    EXPECT_EQ(inside.level, log::Level::Debug);
    EXPECT_EQ(inside.spans, std::vector<std::string>{"analysis"});
    EXPECT_EQ(std::get<double>(*log::find_field(inside, "score")), 0.5);
    EXPECT_EQ(std::get<std::string>(*log::find_field(inside, "label")), "BUY");
    EXPECT_TRUE(sink.events[1].spans.empty());
    EXPECT_EQ(log::level_name(sink.events[1].level), "WARN");
}

}  // namespace
}  // namespace tarmelix
