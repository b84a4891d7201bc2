/*
 * Exercises TfSession, its SessionConfig presets and the ArrayF32 value type, reading log output
 * through a CapturingSink. Opening checks only that the model path exists, then logs the path and
 * both op lists. For each configured output op, run returns an array of shape {batch, 1}, where
 * batch is the first input's leading extent. It warns about input names not among the input ops
 * but still runs. close ends the session for good, and later runs fail without touching the
 * counters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capturing_sink.hpp"
#include "tarmelix/common/log.hpp"
#include "tarmelix/tf/session.hpp"
#include "temp_dir.hpp"

namespace tarmelix::tf {
namespace {

using testing::TempDir;

// Opens a CPU session under id m on the temp dir, which exists. The id m appears in later log and
// error checks.
TfSession open_session(const TempDir& dir, std::vector<std::string> inputs,
                       std::vector<std::string> outputs) {
    auto session = TfSession::from_saved_model("m", dir.path(), std::move(inputs),
                                               std::move(outputs), SessionConfig::cpu());
    EXPECT_TRUE(session.has_value());
    return std::move(*session);
}

TEST(SessionConfig, Presets) {
    // The two presets differ only in the float fraction and the first two flags. A
    // default-constructed config equals the CPU preset.
    EXPECT_EQ(SessionConfig::cpu(), (SessionConfig{4, 0.5f, false, false, false}));
    EXPECT_EQ(SessionConfig::gpu(), (SessionConfig{4, 0.8f, true, true, false}));
    EXPECT_EQ(SessionConfig{}, SessionConfig::cpu());
}

TEST(Session, OpeningNeedsAnExistingPathOnly) {
    TempDir dir;
    // Created before the open call, so both events logged during opening are captured.
    log::CapturingSink sink;
    std::string file = dir.write("plain_file", "").native();
    // A plain file is accepted as the model path, and duplicate input op names are kept as given.
    auto session = TfSession::from_saved_model("id", file, {"a", "a"}, {"y"}, SessionConfig::gpu());
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->id(), "id");
    EXPECT_EQ(session->input_ops(), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(session->config(), SessionConfig::gpu());
    EXPECT_TRUE(session->active());
    EXPECT_EQ(session->inference_count(), 0u);
    EXPECT_EQ(session->total_time_us(), 0u);

    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].message, "Loading SavedModel");
    EXPECT_EQ(sink.events[0].level, log::Level::Info);
    EXPECT_EQ(std::get<std::string>(*log::find_field(sink.events[0], "model")), file);
    EXPECT_EQ(sink.events[1].message, "Session ops");
    EXPECT_EQ(sink.events[1].level, log::Level::Debug);
    // Each op list is logged as a single string field, formatted as a bracketed list of quoted
    // names.
    EXPECT_EQ(std::get<std::string>(*log::find_field(sink.events[1], "input_ops")),
              R"(["a", "a"])");
    EXPECT_EQ(std::get<std::string>(*log::find_field(sink.events[1], "output_ops")), R"(["y"])");

    // std::string("\0x", 2) keeps the embedded NUL that a plain literal would cut off. A path
    // containing NUL is reported as PathNotFound rather than being matched to the existing
    // directory in front of it.
    auto cut_short =
        TfSession::from_saved_model("id", dir.path().native() + std::string("\0x", 2), {}, {}, {});
    ASSERT_FALSE(cut_short.has_value());
    EXPECT_EQ(cut_short.error().kind, SessionErrorKind::PathNotFound);

    // A name byte that is not valid UTF-8 is accepted, and the error message shows that byte in a
    // substituted form rather than raw.
    auto missing = TfSession::from_saved_model("id", dir.path() / "nope\xFF", {}, {}, {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "Model path does not exist: " + dir.path().native() + "/nope\xEF\xBF\xBD");
}

// Duplicate output names are each answered, in the configured order. With zero inputs, every
// output value is zero.
TEST(Session, BatchComesFromTheFirstInputOnly) {
    TempDir dir;
    TfSession session = open_session(dir, {"x"}, {"y", "z", "y"});
    struct Case {
        std::vector<ArrayF32::Shape> input_shapes;
        std::size_t batch;
    };
    // Only the first shape counts: {{5,2},{7,3}} gives 5. No inputs, or a zero-dimensional first
    // input, gives 1. {{0,3}} gives an empty output, and {{2,0,4}} gives 2 even though that input
    // holds no values.
    const Case cases[] = {
        {{}, 1},       {{{5, 2}, {7, 3}}, 5},
        {{{0, 3}}, 0}, {{{}}, 1},  // a zero-dimensional array is one sample
        {{{3}}, 3},    {{{2, 0, 4}}, 2},
    };
    std::uint64_t runs = 0;
    for (const Case& c : cases) {
        std::vector<NamedArray> inputs;
        for (const auto& shape : c.input_shapes) inputs.emplace_back("x", ArrayF32::zeros(shape));
        auto outputs = session.run(inputs);
        ASSERT_TRUE(outputs.has_value());
        ++runs;
        ASSERT_EQ(outputs->size(), 3u);
        const char* names[] = {"y", "z", "y"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ((*outputs)[i].first, names[i]);
            EXPECT_EQ((*outputs)[i].second.shape(), (ArrayF32::Shape{c.batch, 1}));
            for (float v : (*outputs)[i].second.values()) EXPECT_EQ(v, 0.0f);
        }
    }
    // The count rises by one per successful run.
    EXPECT_EQ(session.inference_count(), runs);
}

TEST(Session, WarnsAboutUnknownInputsButRuns) {
    TempDir dir;
    TfSession session = open_session(dir, {"x", "w"}, {"y"});
    // Created after opening, so only the run's events are captured.
    log::CapturingSink sink;
    std::vector<NamedArray> inputs;
    inputs.emplace_back("w", ArrayF32::zeros({1}));
    // Name matching is case-sensitive, so X is warned about while w matches. The unsupplied x
    // draws no event, which leaves exactly one.
    inputs.emplace_back("X", ArrayF32::zeros({1}));
    ASSERT_TRUE(session.run(inputs).has_value());
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].level, log::Level::Warn);
    EXPECT_EQ(sink.events[0].message, "Unknown input op");
    EXPECT_EQ(std::get<std::string>(*log::find_field(sink.events[0], "input")), "X");
    EXPECT_EQ(std::get<std::string>(*log::find_field(sink.events[0], "expected")), R"(["x", "w"])");
}

TEST(Session, ClosingIsFinalAndLeavesTheCountersAlone) {
    TempDir dir;
    TfSession session = open_session(dir, {}, {"y"});
    ASSERT_TRUE(session.run({}).has_value());
    ASSERT_TRUE(session.run({}).has_value());
    log::CapturingSink sink;
    // The second close is a no-op: only one Closing session event is logged.
    session.close();
    session.close();
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].message, "Closing session");
    EXPECT_EQ(std::get<std::string>(*log::find_field(sink.events[0], "session")), "m");
    EXPECT_FALSE(session.active());

    // The refused run must leave both the time total and the count of two earlier runs unchanged.
    std::uint64_t time_before = session.total_time_us();
    auto refused = session.run({});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Session m is not active");
    EXPECT_EQ(session.inference_count(), 2u);
    EXPECT_EQ(session.total_time_us(), time_before);
}

// Copies own their data. A moved-from array is reset to shape {0} with no values. The empty shape
// {} is one element. A 2^40 by 2^40 element count throws length_error, and a value count that does
// not match the shape throws invalid_argument.
TEST(ArrayF32, CopiesAreIndependentAndMovedFromArraysAreEmpty) {
    ArrayF32 a = ArrayF32::from_values({2, 2}, std::vector<float>{1, 2, 3, 4});
    ArrayF32 b = a;
    b.values()[0] = 9;
    EXPECT_EQ(a.values()[0], 1.0f);
    ArrayF32 c = std::move(a);
    EXPECT_EQ(c.shape(), (ArrayF32::Shape{2, 2}));
    EXPECT_EQ(a.shape(), (ArrayF32::Shape{0}));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(ArrayF32::zeros({}).size(), 1u);
    EXPECT_THROW(ArrayF32::zeros({1ull << 40, 1ull << 40}), std::length_error);
    EXPECT_THROW(ArrayF32::from_values({3}, std::vector<float>{1}), std::invalid_argument);
}

}  // namespace
}  // namespace tarmelix::tf
