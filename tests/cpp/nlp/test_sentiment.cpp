/*
 * Pins down the numbers produced by the financial sentiment analyzer, and its logging. Text is
 * split on white space into tokens scored from a lexicon, with negators and intensifiers acting on
 * a following content word. Sector phrase tables then add bigram and trigram scores found in
 * windows of three tokens. SentimentScore::make checks each field's range and derives confidence
 * from the entropy of the three shares, and label_of and market_label_of turn scores into labels.
 * A capturing log sink checks which calls open a span and emit a completion event.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/capturing_sink.hpp"
#include "tarmelix/common/log.hpp"
#include "tarmelix/nlp/sentiment.hpp"

namespace {

using tarmelix::nlp::display_text;
using tarmelix::nlp::FinSentimentAnalyzer;
using tarmelix::nlp::label_of;
using tarmelix::nlp::market_label_of;
using tarmelix::nlp::MarketLabel;
using tarmelix::nlp::SentimentLabel;
using tarmelix::nlp::SentimentScore;

// The tolerance is tight because the expected values are exact sums and products of a few decimal
// weights, not estimates.
constexpr double kTol = 1e-12;

// Checks confidence as well, which the AnalyzeExamples table does not check.
void expect_score(const SentimentScore& got, double pos, double neg, double neu, double comp,
                  double conf, const std::string& what) {
    EXPECT_NEAR(got.positive, pos, kTol) << what;
    EXPECT_NEAR(got.negative, neg, kTol) << what;
    EXPECT_NEAR(got.neutral, neu, kTol) << what;
    EXPECT_NEAR(got.compound, comp, kTol) << what;
    EXPECT_NEAR(got.confidence, conf, kTol) << what;
}

struct Example {
    const char* text;
    double positive, negative, neutral, compound;
};

TEST(Sentiment, AnalyzeExamples) {
    const FinSentimentAnalyzer analyzer;
    // Neutral for this text is what the two shares leave of 1: 1 - 0.5667 - 0.1 = 0.3333.
    const double strong_pos = 1.7 / 3.0;
    // Bare "strong" scores 0.6, as "strong not" shows. "very strong" raises it to 0.75, and four
    // "very"s reach the cap of 1. "beat's" scores nothing, because the apostrophe keeps the token
    // from matching. "DON'T" with an ASCII apostrophe still negates "crash", turning negative into
    // positive 0.9.
    const Example examples[] = {
        {"", 0, 0, 1, 0},
        {" \t\n\xC2\xA0\xE3\x80\x80", 0, 0, 1, 0},
        {"hello world", 0, 0, 1, 0},
        {"!!! ???", 0, 0, 1, 0},
        {"Strong earnings beat", strong_pos, 0.1, 1 - strong_pos - 0.1, strong_pos - 0.1},
        {"not strong", 0, 0.6, 0.4, -0.6},
        {"never ever strong", 0.6, 0, 0.4, 0.6},  // "ever" is a content word: it uses up "never"
        {"not not strong", 0, 0.6, 0.4, -0.6},    // negators do not cancel
        {"very very very very strong", 1, 0, 0, 1},
        {"very strong", 0.75, 0, 0.25, 0.75},
        {"not very strong", 0, 0.75, 0.25, -0.75},  // both modifiers apply
        {"not good strong", 0.6, 0, 0.4, 0.6},
        {"strong not", 0.6, 0, 0.4, 0.6},  // trailing modifiers act on nothing
        {"fud", 0, 1, 0, -1},
        {"Beat!", 0.8, 0, 0.2, 0.8},
        {"BEAT", 0.8, 0, 0.2, 0.8},
        {"beat's", 0, 0, 1, 0},
        {"«BULLISH»", 0.9, 0, 0.1, 0.9},
        {"DON'T crash", 0.9, 0, 0.1, 0.9},
        {"don\xE2\x80\x99t crash", 0, 0.9, 0.1, -0.9},  // a typographic apostrophe is no negator
        {"quarterly dyor beat", 0.8, 0, 0.2, 0.8},      // zero pairs are not counted
    };
    // Confidence is left out here and is checked through expect_score elsewhere.
    for (const Example& e : examples) {
        const auto score = analyzer.analyze(e.text);
        EXPECT_NEAR(score.positive, e.positive, kTol) << e.text;
        EXPECT_NEAR(score.negative, e.negative, kTol) << e.text;
        EXPECT_NEAR(score.neutral, e.neutral, kTol) << e.text;
        EXPECT_NEAR(score.compound, e.compound, kTol) << e.text;
    }
}

// The double space and the tab separate tokens without producing empty ones, so four tokens are
// counted. "strong" keeps its full 0.6 because "!!!" stands between it and "not".
TEST(Sentiment, LexiconScoreCountsEveryToken) {
    const FinSentimentAnalyzer analyzer;
    const auto s = analyzer.lexicon_score("not  !!! strong\tgains");
    EXPECT_EQ(s.token_count, 4u);
    EXPECT_NEAR(s.positive, 0.6, kTol);  // "!!!" is an empty content word: it clears "not"
    // Empty text has no tokens at all.
    EXPECT_EQ(analyzer.lexicon_score("").token_count, 0u);
}

// make checks positive, negative, neutral and compound in that order and throws for the first
// field out of range. A later bad value therefore never changes the message, as the first row
// shows with -0.1 followed by three twos. NaN fails every range check.
TEST(Sentiment, ScoreConstructorChecksRangesInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double p, n, u, c;
        const char* message;
    } cases[] = {
        {-0.1, 2, 2, 2, "positive must be in [0, 1]"},
        {nan, 0, 0, 0, "positive must be in [0, 1]"},
        {0, 1.5, -1, 5, "negative must be in [0, 1]"},
        {0, nan, 0, 0, "negative must be in [0, 1]"},
        {0, 0, 1.0000001, 5, "neutral must be in [0, 1]"},
        {0, 0, nan, 0, "neutral must be in [0, 1]"},
        {0, 0, 0, -1.5, "compound must be in [-1, 1]"},
        {0, 0, 0, nan, "compound must be in [-1, 1]"},
    };
    // ADD_FAILURE marks the test failed but lets the loop go on to the remaining cases.
    for (const auto& c : cases) {
        try {
            (void)SentimentScore::make(c.p, c.n, c.u, c.c);
            ADD_FAILURE() << "accepted, expected: " << c.message;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The ends of each range are inclusive, and the shares need not sum to 1: 0, 1, 1 is accepted.
    EXPECT_NO_THROW((void)SentimentScore::make(0, 1, 1, -1));
    EXPECT_NO_THROW((void)SentimentScore::make(1, 0, 0, 1));
}

// For the shares 0.9, 0.05 and 0.05, the entropy is 0.9·0.152 + 2·0.05·4.322 ≈ 0.569 bits, which
// leaves a confidence of 1 - 0.569 ≈ 0.431.
TEST(Sentiment, ConfidenceIsOneMinusEntropyInBits) {
    expect_score(SentimentScore::make(0.9, 0.05, 0.05, 0.85), 0.9, 0.05, 0.05, 0.85,
                 0.4310044064107188, "skewed split");
    // Any zero share, or all zeros, gives 0; a split with a bit or more of entropy floors at 0.
    EXPECT_EQ(SentimentScore::make(1, 0, 0, 1).confidence, 0.0);
    EXPECT_EQ(SentimentScore::make(0, 0, 0, 0).confidence, 0.0);
    // The shares 0.5, 0.25 and 0.25 carry exactly 1.5 bits, and 1 - 1.5 is floored to 0.
    EXPECT_EQ(SentimentScore::make(0.5, 0.25, 0.25, 0.25).confidence, 0.0);
    // Shares are normalised first: the same proportions give the same confidence.
    EXPECT_NEAR(SentimentScore::make(0.45, 0.025, 0.025, 0).confidence, 0.4310044064107188, 1e-12);
}

// Only windows of three tokens are scanned, so a pair counts only when another token follows it.
// Phrase matching is case-sensitive, and punctuation attached to a token blocks the match. In
// these results neutral stays at 1 and confidence at 0.
TEST(Sentiment, SectorPhrasesUseWindowsOfThree) {
    const FinSentimentAnalyzer analyzer;
    const auto score = [&](const char* text, const char* sector) {
        return analyzer.analyze_with_sector(text, sector);
    };
    expect_score(score("Fed signals rate hike soon", "fed"), 0, 0.15, 1, -0.15, 0, "bigram");
    expect_score(score("Fed signals rate hike", "fed"), 0, 0, 1, 0, 0, "last pair");
    expect_score(score("Fed signals Rate hike soon", "fed"), 0, 0, 1, 0, 0, "case");
    expect_score(score("Fed signals rate hike. soon", "fed"), 0, 0, 1, 0, 0, "punctuation");
    expect_score(score("rate hike", "FED"), 0, 0, 1, 0, 0, "two tokens");
    expect_score(score("", "fed"), 0, 0, 1, 0, 0, "empty");
    // A trigram found in the second window.
    expect_score(score("coin to the moon soon", "crypto"), 0.27, 0, 1, 0.27, 0, "trigram");
    // Single words of every table count whatever the sector; neutral is not recomputed.
    const auto with_words = score("strong rate hike now", "central_bank");
    // "strong" gives positive 0.6 and neutral 0.4, and the central_bank table adds 0.15 negative
    // for "rate hike". Compound is 0.6 - 0.15 = 0.45.
    EXPECT_NEAR(with_words.positive, 0.6, kTol);
    EXPECT_NEAR(with_words.negative, 0.15, kTol);
    EXPECT_NEAR(with_words.neutral, 0.4, kTol);
    EXPECT_NEAR(with_words.compound, 0.45, kTol);
}

// A sector that names no table, including one with a leading space, gives exactly the score of
// analyze. This holds even for texts with "rate hike" windows that the fed sector scores above.
TEST(Sentiment, UnknownSectorEqualsAnalyze) {
    const FinSentimentAnalyzer analyzer;
    for (const char* text : {"Strong earnings beat", "rate hike rate hike rate", "not fud", ""})
        for (const char* sector : {"technology", "", " fed"})
            EXPECT_EQ(analyzer.analyze_with_sector(text, sector), analyzer.analyze(text))
                << text << " / " << sector;
}

// The lexicon gives positive 0.9 and neutral 0.1. The phrases add 0.27 positive and 0.3 negative.
TEST(Sentiment, PhraseAccumulatorsClampButCompoundUsesRawSums) {
    const FinSentimentAnalyzer analyzer;
    // Lexicon: positive 0.9; phrases: "to the moon" adds 0.27, "rug pull" adds 0.3 negative.
    const auto s = analyzer.analyze_with_sector("bullish bullish to the moon rug pull x", "crypto");
    // 0.9 + 0.27 = 1.17 is clamped to 1, neutral stays at the lexicon's 0.1, and compound uses the
    // unclamped 1.17 - 0.3.
    EXPECT_EQ(s.positive, 1.0);
    EXPECT_NEAR(s.negative, 0.3, kTol);
    EXPECT_NEAR(s.neutral, 0.1, kTol);
    EXPECT_NEAR(s.compound, 0.87, kTol);  // 1.17 - 0.3, not 1 - 0.3
}

TEST(Sentiment, BatchKeepsOrder) {
    const FinSentimentAnalyzer analyzer;
    const std::vector<std::string> texts = {"fud", "", "Strong earnings beat"};
    const auto batch = analyzer.analyze_batch(texts);
    ASSERT_EQ(batch.size(), 3u);
    // Each batch entry must equal a separate analyze call on the same text, in the same position.
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(batch[i], analyzer.analyze(texts[i]));
    EXPECT_TRUE(analyzer.analyze_batch({}).empty());
}

// The sink records every span and event emitted while it exists, so it must be created before the
// call.
TEST(Sentiment, AnalyzeEmitsSpanAndCompletionEvent) {
    const FinSentimentAnalyzer analyzer;
    tarmelix::log::CapturingSink sink;
    (void)analyzer.analyze("Strong \xC3\xA9");
    ASSERT_EQ(sink.entered_spans, std::vector<std::string>{"analyze"});
    const auto events = sink.with_message("Sentiment analysis complete");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, tarmelix::log::Level::Debug);
    EXPECT_EQ(events[0].spans, std::vector<std::string>{"analyze"});
    const auto* len = tarmelix::log::find_field(events[0], "text_len");
    ASSERT_NE(len, nullptr);
    // text_len counts bytes: 7 for "Strong " plus 2 for the accented letter.
    EXPECT_EQ(std::get<std::uint64_t>(*len), 9u);
    const auto* score = tarmelix::log::find_field(events[0], "score");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(std::get<std::string>(*score),
              "SentimentScore { positive: 0.6, negative: 0, neutral: 0.4, compound: 0.6, "
              "confidence: 0 }");

    // analyze_with_sector emits no completion event, while analyze_batch emits one per text.
    sink.events.clear();
    (void)analyzer.analyze_with_sector("strong", "fed");
    EXPECT_TRUE(sink.events.empty());
    (void)analyzer.analyze_batch(std::vector<std::string>{"a", "b"});
    EXPECT_EQ(sink.with_message("Sentiment analysis complete").size(), 2u);
}

// The label is the largest share; ties go to positive, then to negative.
TEST(SentimentLabel, LargestShareWithTiesToPositiveThenNegative) {
    // label_of should read only the three shares here, so compound and confidence are left at 0.
    struct Case {
        double positive, negative, neutral;
        SentimentLabel label;
    };
    const Case cases[] = {
        {0.6, 0.1, 0.3, SentimentLabel::Positive},
        {0.1, 0.6, 0.3, SentimentLabel::Negative},
        {0.1, 0.2, 0.7, SentimentLabel::Neutral},
        {0.4, 0.4, 0.2, SentimentLabel::Positive},
        {0.5, 0.0, 0.5, SentimentLabel::Positive},
        {0.0, 0.5, 0.5, SentimentLabel::Negative},
        {0.0, 0.0, 1.0, SentimentLabel::Neutral},
        {1.0 / 3, 1.0 / 3, 1.0 / 3, SentimentLabel::Positive},
    };
    for (const Case& c : cases) {
        const SentimentScore score{c.positive, c.negative, c.neutral, 0.0, 0.0};
        EXPECT_EQ(label_of(score), c.label) << c.positive << " " << c.negative << " " << c.neutral;
    }
    EXPECT_EQ(display_text(SentimentLabel::Positive), "positive");
    EXPECT_EQ(display_text(SentimentLabel::Negative), "negative");
    EXPECT_EQ(display_text(SentimentLabel::Neutral), "neutral");
}

// The market label reads the compound alone: strictly beyond +-0.05, NaN neutral.
TEST(MarketLabelOf, CompoundBeyondTheThresholdOnly) {
    // NaN compares false with both thresholds, so it falls to neutral.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, MarketLabel> cases[] = {
        {0.0500001, MarketLabel::Bullish}, {0.05, MarketLabel::Neutral},
        {-0.05, MarketLabel::Neutral},     {-0.0500001, MarketLabel::Bearish},
        {nan, MarketLabel::Neutral},       {1.0, MarketLabel::Bullish},
    };
    for (const auto& [compound, label] : cases)
        EXPECT_EQ(market_label_of(compound), label) << compound;
    EXPECT_EQ(display_text(MarketLabel::Bearish), "bearish");
}

}  // namespace
