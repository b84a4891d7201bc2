// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/nlp/sentiment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "tarmelix/common/log.hpp"
#include "tarmelix/common/number_text.hpp"
#include "tarmelix/common/unicode.hpp"

namespace tarmelix::nlp {
namespace {

// A negator is matched against the whole trimmed, lower-cased token. It sets a flag that swaps the
// positive and negative weights of the next content word.
constexpr std::array<std::string_view, 22> kNegators = {
    "no",      "not",     "nor",     "n't",      "never",    "can't",    "don't",  "won't",
    "isn't",   "cannot",  "didn't",  "aren't",   "wasn't",   "hasn't",   "hadn't", "neither",
    "doesn't", "weren't", "haven't", "wouldn't", "couldn't", "shouldn't"};

constexpr std::array<std::string_view, 9> kIntensifiers = {
    "very",       "extremely",  "significantly", "substantially", "exceptionally",
    "incredibly", "remarkably", "materially",    "particularly"};

// Phrase weights count for less than single words: they are a second look at the same text.
constexpr double kPhraseWeight = 0.3;
// Caps the multiplier at 1 + 0.25 * 3 = 1.75, so four intensifiers in a row count the same as
// three.
constexpr int kMaxIntensity = 3;

// NaN fails both comparisons, so make rejects a NaN share.
bool in_range(double value, double low, double high) { return value >= low && value <= high; }

// Clamping first means make's range checks pass for any finite input. For example, a sector sum of
// 1.18 becomes 1.0.
SentimentScore score_from_shares(double positive, double negative, double neutral,
                                 double compound) {
    return SentimentScore::make(std::clamp(positive, 0.0, 1.0), std::clamp(negative, 0.0, 1.0),
                                std::clamp(neutral, 0.0, 1.0), std::clamp(compound, -1.0, 1.0));
}

}  // namespace

SentimentScore SentimentScore::make(double positive, double negative, double neutral,
                                    double compound) {
    if (!in_range(positive, 0.0, 1.0)) throw std::invalid_argument("positive must be in [0, 1]");
    if (!in_range(negative, 0.0, 1.0)) throw std::invalid_argument("negative must be in [0, 1]");
    if (!in_range(neutral, 0.0, 1.0)) throw std::invalid_argument("neutral must be in [0, 1]");
    if (!in_range(compound, -1.0, 1.0)) throw std::invalid_argument("compound must be in [-1, 1]");

    // Confidence is 1 minus the natural-log entropy of the normalised split, divided by ln 2, and
    // floored at 0. For shares 0.8, 0.1, 0.1 the entropy is about 0.639, so confidence is 1 -
    // 0.922 ≈ 0.078. Any zero share, including a zero total, leaves confidence at 0.
    double confidence = 0.0;
    const double total = positive + negative + neutral;
    if (total != 0.0) {
        const double p = positive / total;
        const double n = negative / total;
        const double u = neutral / total;
        if (p != 0.0 && n != 0.0 && u != 0.0) {
            const double entropy = -(p * std::log(p) + n * std::log(n) + u * std::log(u));
            confidence = std::max(0.0, 1.0 - entropy / std::numbers::ln2);
        }
    }
    // The shares are stored as given, without normalising them.
    return SentimentScore{positive, negative, neutral, compound, confidence};
}

SentimentLabel label_of(const SentimentScore& s) {
    if (s.positive >= s.negative && s.positive >= s.neutral) return SentimentLabel::Positive;
    // This is reached only when positive is below one of the others, so negative wins a tie with
    // neutral. For example, (0.3, 0.35, 0.35) is labelled Negative.
    if (s.negative >= s.neutral) return SentimentLabel::Negative;
    return SentimentLabel::Neutral;
}

std::string SentimentScore::debug_text() const {
    using common::shortest_text;
    return "SentimentScore { positive: " + shortest_text(positive) +
           ", negative: " + shortest_text(negative) + ", neutral: " + shortest_text(neutral) +
           ", compound: " + shortest_text(compound) + ", confidence: " + shortest_text(confidence) +
           " }";
}

FinSentimentAnalyzer::FinSentimentAnalyzer() : lexicon_(default_lexicon()) {
    // Each term gets the combined, capped weights rather than its own table's weights. For
    // example, "fud" is entered with negative 1.0 whichever table supplies it.
    for (const TermTable* table : {&lexicon_.general(), &lexicon_.earnings(), &lexicon_.fed(),
                                   &lexicon_.crypto(), &lexicon_.social()})
        for (const auto& entry : *table)
            words_.insert_or_assign(
                entry.first, {WordEntry::Role::Content, lexicon_.lookup_lowercase(entry.first)});
    // Modifiers are recognised before any lexicon lookup.
    for (std::string_view word : kNegators)
        words_.insert_or_assign(word, {WordEntry::Role::Negator, {}});
    // No word is both a negator and an intensifier, so the order of these two loops does not
    // matter.
    for (std::string_view word : kIntensifiers)
        words_.insert_or_assign(word, {WordEntry::Role::Intensifier, {}});
}

// Each token is trimmed and lower-cased, then looked up once. Weights are summed only over tokens
// that carry some weight, and the sums are averaged over those matched tokens, not over all
// tokens.
LexiconScore FinSentimentAnalyzer::lexicon_score(std::string_view text) const {
    double sum_pos = 0.0;
    double sum_neg = 0.0;
    std::uint64_t tokens = 0;
    std::uint64_t matched = 0;
    bool negate = false;
    int intensity = 0;
    std::string word;  // reused for every token
    unicode::for_each_word(text, [&](std::string_view token) {
        ++tokens;
        unicode::to_lower_into(unicode::trim_non_alphanumeric(token), word);
        WeightPair weights;
        if (const WordEntry* found = words_.find(word)) {
            switch (found->role) {
                case WordEntry::Role::Negator:
                    // Returning here skips the reset below, so modifiers stack. In "not very
                    // strong", "strong" {0.6, 0} is multiplied by 1.25 and swapped, adding 0.75 to
                    // the negative sum.
                    negate = true;
                    return;
                case WordEntry::Role::Intensifier:
                    intensity = std::min(intensity + 1, kMaxIntensity);
                    return;
                case WordEntry::Role::Content:
                    weights = found->weights;
                    break;
            }
        }
        // Unknown words and zero-weight words such as "quarterly" are not counted as matched, yet
        // they still clear any pending modifiers.
        if (weights.positive > 0.0 || weights.negative > 0.0) {
            const double multiplier = intensity > 0 ? 1.0 + 0.25 * intensity : 1.0;
            if (negate) std::swap(weights.positive, weights.negative);
            sum_pos += multiplier * weights.positive;
            sum_neg += multiplier * weights.negative;
            ++matched;
        }
        // Modifiers act on the next content word only, matched or not.
        negate = false;
        intensity = 0;
    });
    if (tokens == 0) return LexiconScore{};

    LexiconScore score;
    score.token_count = tokens;
    // Averaging over matched words means "strong growth, missed" gives (1.2 / 3, 0.8 / 3) = (0.4,
    // 0.267). An intensified weight can exceed 1, for example "very bankruptcy" gives 1.25, which
    // is why the average is clamped.
    if (matched > 0) {
        const double count = static_cast<double>(matched);
        score.positive = std::clamp(sum_pos / count, 0.0, 1.0);
        score.negative = std::clamp(sum_neg / count, 0.0, 1.0);
    } else {
        score.positive = 0.0;
        score.negative = 0.0;
    }
    // With positive 0.7 and negative 0.5, neutral floors at 0.
    score.neutral = std::max(0.0, 1.0 - score.positive - score.negative);
    return score;
}

SentimentScore FinSentimentAnalyzer::analyze(std::string_view text) const {
    // Building the span's fields copies the text, so only do it when someone listens.
    std::optional<log::Span> span;
    // The optional keeps the span object alive until analyze returns.
    if (log::enabled()) span.emplace("analyze", std::initializer_list<log::Field>{{"text", text}});

    const LexiconScore s = lexicon_score(text);
    // Because both shares lie in [0, 1], compound = positive - negative already lies in [-1, 1].
    const SentimentScore result =
        s.token_count == 0
            ? SentimentScore::empty()
            : score_from_shares(s.positive, s.negative, s.neutral, s.positive - s.negative);

    // The check is repeated so that debug_text is built only when a listener exists.
    if (log::enabled())
        log::emit(log::Level::Debug, "Sentiment analysis complete",
                  {{"text_len", static_cast<std::uint64_t>(text.size())},
                   {"score", result.debug_text()}});
    return result;
}

SentimentScore FinSentimentAnalyzer::analyze_with_sector(std::string_view text,
                                                         std::string_view sector) const {
    // Starts from the word-level shares and adds 0.3 times the weights of each phrase found in the
    // sector table. The general table has no entries containing a space, so an unknown sector adds
    // nothing.
    const LexiconScore s = lexicon_score(text);
    double acc_pos = s.positive;
    double acc_neg = s.negative;

    const TermTable& table = lexicon_.table_for_sector(sector);
    // Phrases are probed as written (case and punctuation kept), and only through windows of
    // three tokens, so the final pair of tokens is never looked up as a phrase.
    const std::vector<std::string_view> tokens = unicode::split_white_space(text);
    std::string phrase;
    const auto add_phrase = [&] {
        const auto found = table.find(std::string_view(phrase));
        if (found == table.end()) return;
        acc_pos += kPhraseWeight * found->second.positive;
        acc_neg += kPhraseWeight * found->second.negative;
    };
    // Writing the bound as i + 3 <= size keeps the subtraction from wrapping when there are fewer
    // than three tokens. For "rate cut today" with sector "fed", "rate cut" adds 0.18 to the
    // positive sum.
    for (std::size_t i = 0; i + 3 <= tokens.size(); ++i) {
        // One buffer holds the two-token phrase and is then extended to three tokens, so no new
        // string is built per window.
        phrase.assign(tokens[i]);
        phrase += ' ';
        phrase += tokens[i + 1];
        add_phrase();
        phrase += ' ';
        phrase += tokens[i + 2];
        add_phrase();
    }

    // Neutral is taken unchanged from the word-level score. Positive, negative and compound are
    // clamped into range by score_from_shares.
    if (s.token_count == 0) return SentimentScore::empty();
    return score_from_shares(acc_pos, acc_neg, s.neutral, acc_pos - acc_neg);
}

// Returns one score per text, in input order, each computed by analyze, so each one may log.
std::vector<SentimentScore> FinSentimentAnalyzer::analyze_batch(
    std::span<const std::string> texts) const {
    std::vector<SentimentScore> scores;
    scores.reserve(texts.size());
    for (const std::string& text : texts) scores.push_back(analyze(text));
    return scores;
}

}  // namespace tarmelix::nlp
