#pragma once

// Lexicon-based sentiment of financial text: words are looked up in the sector lexicon,
// negators flip and intensifiers amplify the next content word, and the matched weights are
// averaged into positive, negative and neutral shares.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarmelix/nlp/lexicon.hpp"
#include "tarmelix/nlp/word_index.hpp"

namespace tarmelix::nlp {

struct SentimentScore {
    double positive = 0.0;
    double negative = 0.0;
    double neutral = 1.0;
    double compound = 0.0;
    double confidence = 0.0;

    // Checks the ranges (positive, negative, neutral in [0, 1], compound in [-1, 1]; NaN fails)
    // and derives the confidence from the entropy of the three-way split. A violated range is a
    // caller's bug, reported by throwing std::invalid_argument with the message of the first
    // failing check, e.g. "positive must be in [0, 1]".
    static SentimentScore make(double positive, double negative, double neutral, double compound);

    // No sentiment at all: neutral 1, everything else 0.
    static SentimentScore empty() { return SentimentScore{}; }

    // "SentimentScore { positive: .., negative: .., neutral: .., compound: .., confidence: .. }"
    std::string debug_text() const;

    friend bool operator==(const SentimentScore&, const SentimentScore&) = default;
};

// A score's fields as callers read them, in this order, with its label last. Fixed texts: the
// keys of every sentiment result and the columns of a sentiment table.
inline constexpr std::array<const char*, 6> kSentimentKeys = {"positive", "negative",   "neutral",
                                                              "compound", "confidence", "label"};

// The three-way label of a score: its largest share, ties going to positive, then to negative.
enum class SentimentLabel : std::uint8_t { Positive, Negative, Neutral };

// Each label's name, indexed by the enum. Fixed texts: callers read them as "label".
inline constexpr std::array<std::string_view, 3> kSentimentLabelNames = {"positive", "negative",
                                                                         "neutral"};
inline constexpr std::size_t kSentimentLabelCount = kSentimentLabelNames.size();

SentimentLabel label_of(const SentimentScore& score);

constexpr std::string_view display_text(SentimentLabel label) {
    return kSentimentLabelNames[static_cast<std::size_t>(label)];
}

// The market's reading of a compound score alone: bullish above kMarketThreshold, bearish
// below its negative, neutral in between and for NaN (which fails both comparisons).
enum class MarketLabel : std::uint8_t { Bullish, Bearish, Neutral };

inline constexpr std::array<std::string_view, 3> kMarketLabelNames = {"bullish", "bearish",
                                                                      "neutral"};
inline constexpr double kMarketThreshold = 0.05;

constexpr MarketLabel market_label_of(double compound) {
    if (compound > kMarketThreshold) return MarketLabel::Bullish;
    if (compound < -kMarketThreshold) return MarketLabel::Bearish;
    return MarketLabel::Neutral;
}

constexpr std::string_view display_text(MarketLabel label) {
    return kMarketLabelNames[static_cast<std::size_t>(label)];
}

struct LexiconScore {
    double positive = 0.0;
    double negative = 0.0;
    double neutral = 1.0;
    std::uint64_t token_count = 0;
};

class FinSentimentAnalyzer {
  public:
    FinSentimentAnalyzer();

    LexiconScore lexicon_score(std::string_view text) const;
    // Every text gets a score (one without words is SentimentScore::empty()).
    SentimentScore analyze(std::string_view text) const;
    SentimentScore analyze_with_sector(std::string_view text, std::string_view sector) const;
    std::vector<SentimentScore> analyze_batch(std::span<const std::string> texts) const;

    const SectorLexicon& lexicon() const { return lexicon_; }

  private:
    // What a trimmed, lower-cased word does: every lexicon word with its summed weights and
    // the modifier words, so a token costs one probe.
    struct WordEntry {
        enum class Role : std::uint8_t { Content, Negator, Intensifier };
        Role role = Role::Content;
        WeightPair weights;
    };

    SectorLexicon lexicon_;
    WordIndex<WordEntry> words_;
};

}  // namespace tarmelix::nlp
