#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/capturing_sink.hpp"
#include "tarmelix/common/log.hpp"
#include "tarmelix/nlp/classifier.hpp"

namespace {

using tarmelix::nlp::ClassificationResult;
using tarmelix::nlp::ZeroShotClassifier;
using Labels = std::vector<std::string>;

ClassificationResult classify(const Labels& labels, const std::string& text) {
    return ZeroShotClassifier(labels).classify_zero_shot(text);
}

TEST(ZeroShot, WorkedExample) {
    const auto r = classify({"earnings", "merger", "crypto"}, "Quarterly earnings beat estimates");
    EXPECT_EQ(r.label, "earnings");
    EXPECT_NEAR(r.score, 0.7869860421615985, 1e-12);
    ASSERT_EQ(r.scores.size(), 3u);
    EXPECT_EQ(r.scores[0].first, "earnings");
    EXPECT_EQ(r.scores[1].first, "merger");  // ties keep candidate order
    EXPECT_EQ(r.scores[2].first, "crypto");
    EXPECT_NEAR(r.scores[1].second, 0.10650697891920075, 1e-12);
    EXPECT_GE(r.elapsed_ms, 0.0);
}

TEST(ZeroShot, RawScores) {
    const ZeroShotClassifier c({});
    const struct {
        const char* text;
        const char* label;
        double expected;
    } cases[] = {
        {"Quarterly earnings beat estimates", "earnings", 2.0},
        {"Quarterly earnings beat estimates", "EARNINGS", 2.0},
        {"QUARTERLY EARNINGS", "earnings", 2.0},
        {"The Fed is hiking rates", "rate hikes", 1.3 / 2.3 * 2.0},
        {"The Fed is hiking rates", "merger", 0.0},
        {"any text at all", "", 2.0},  // the empty label is in every text
        {"ab", "", 1.0},               // f is 1 up to 2 bytes
        {"", "", 1.0},
        {"abcd", "", std::log(4.0)},  // ln L between 3 and 7 bytes
        {"hello", "   ", 0.0},        // a label of white space only has no words
        // "buy" is contained but too short to earn a stem bonus: (1 + 0) / 1.
        {"buyers wanted", "buy", 2.0},
        // "café" is 5 bytes; its stem "caf" (the whole é dropped) starts "cafeteria".
        {"cafeteria deals", "caf\xC3\xA9", 0.3 / 1.3 * 2.0},
        // "ΣΑΣ" lowers to "σας" (6 bytes), final sigma included, so the label matches fully.
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", std::log(6.0)},
        // Stem bonus at most once per label word, however many words fit.
        {"rated rates ratio", "rate", (1 + 0.3) / 1.3 * 2.0},
        // A label word of one four-byte character has an empty stem, which fits any word.
        {"abc", "\xF0\x9F\x98\x80", 0.3 / 1.3 * std::log(3.0)},
        {"   ", "\xF0\x9F\x98\x80", 0.0},
        // Repeated label words are counted each time.
        {"cut cut", "cut cut hike", 2.0 / 3.0 * std::log(7.0)},
    };
    for (const auto& k : cases)
        EXPECT_NEAR(c.score_candidate(k.text, k.label), k.expected, 1e-12)
            << k.text << " / " << k.label;
}

TEST(ZeroShot, EdgeCasesOfTheCandidateList) {
    const auto none = classify({}, "anything");
    EXPECT_EQ(none.label, "");
    EXPECT_EQ(none.score, 0.0);
    EXPECT_TRUE(none.scores.empty());

    const auto one = classify({"zzz"}, "nothing matches");
    EXPECT_EQ(one.label, "zzz");
    EXPECT_DOUBLE_EQ(one.score, 1.0);

    const auto uniform = classify({"alpha", "beta", "gamma", "delta"}, "nothing matches");
    EXPECT_EQ(uniform.label, "alpha");
    for (const auto& [label, p] : uniform.scores) EXPECT_DOUBLE_EQ(p, 0.25) << label;

    // Duplicates each enter the softmax but keep one entry.
    const auto dup = classify({"crypto", "earnings", "crypto", ""}, "earnings season");
    ASSERT_EQ(dup.scores.size(), 3u);
    double total = 0.0;
    for (const auto& [label, p] : dup.scores) total += p;
    const auto crypto = std::find_if(dup.scores.begin(), dup.scores.end(),
                                     [](const auto& s) { return s.first == "crypto"; });
    ASSERT_NE(crypto, dup.scores.end());
    EXPECT_NEAR(total + crypto->second, 1.0, 1e-12);
    // "earnings" and "" both score f = 2; the earlier candidate wins the tie.
    EXPECT_EQ(dup.label, "earnings");
    EXPECT_EQ(dup.scores[1].first, "");
}

TEST(ZeroShot, ClassifyMatchesPerLabelScoring) {
    const Labels labels = {"rate hikes",  "Earnings beat", "crypto",          "",
                           "caf\xC3\xA9", "rate hikes",    "\xC4\xB0stanbul", "ipo"};
    const std::string texts[] = {"The Fed is hiking rates", "EARNINGS beat estimates",
                                 "i\xCC\x87stanbul caf\xC3\xA9 IPO", "", "   "};
    const ZeroShotClassifier classifier(labels);
    for (const std::string& text : texts) {
        std::vector<double> raw;
        for (const auto& label : labels) raw.push_back(classifier.score_candidate(text, label));
        const double top = *std::max_element(raw.begin(), raw.end());
        double sum = 0.0;
        for (double s : raw) sum += std::exp(s - top);
        std::map<std::string, double> expected;
        for (std::size_t i = 0; i < labels.size(); ++i)
            expected[labels[i]] = std::exp(raw[i] - top) / sum;

        const auto result = classifier.classify_zero_shot(text);
        std::map<std::string, double> got(result.scores.begin(), result.scores.end());
        EXPECT_EQ(got, expected) << text;
        for (std::size_t i = 1; i < result.scores.size(); ++i)
            EXPECT_GE(result.scores[i - 1].second, result.scores[i].second);
        // Repeated calls give identical results.
        const auto again = classifier.classify_zero_shot(text);
        EXPECT_EQ(again.scores, result.scores);
        EXPECT_EQ(again.label, result.label);
    }
}

TEST(ZeroShot, EmitsCompletionEvent) {
    tarmelix::log::CapturingSink sink;
    const auto r = classify({"earnings", "merger"}, "earnings up");
    const auto events = sink.with_message("Zero-shot classification complete");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, tarmelix::log::Level::Debug);
    EXPECT_EQ(std::get<std::string>(*tarmelix::log::find_field(events[0], "label")), "earnings");
    EXPECT_EQ(std::get<double>(*tarmelix::log::find_field(events[0], "score")), r.score);
    EXPECT_NE(tarmelix::log::find_field(events[0], "elapsed_ms"), nullptr);
}

}  // namespace
