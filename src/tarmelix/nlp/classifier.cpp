/*
 * Ranks caller-chosen labels for a text by lower-cased substring and stem overlap, then turns the
 * scores into probabilities with a softmax. The constructor prepares each label once: its lowered
 * form, the byte ranges of its words and stems, and whether it repeats an earlier label. Each
 * classification builds one PreparedText that every label's score_label reads. The results are
 * sorted by probability with duplicates dropped. score_candidate prepares its label afresh on
 * every call.
 */
#include "tarmelix/nlp/classifier.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "tarmelix/common/log.hpp"
#include "tarmelix/common/unicode.hpp"

namespace tarmelix::nlp {
namespace {

// A whole-label match adds this to both matched and total, as a matched stem adds kStemWeight. An
// unmatched stem adds to neither, so stems can only raise the ratio.
constexpr double kWholeLabelWeight = 2.0;
constexpr double kStemWeight = 0.3;
constexpr std::size_t kMinStemmedBytes = 4;
constexpr double kMinSoftmaxTotal = 1e-10;

// The text side of the scoring, computed once per call and shared by every label: its
// lower-cased form, its words and the sharpness factor that depends on its length only.
class PreparedText {
  public:
    // Sharpness is ln(byte length) clamped to [1, 2]. Under 3 bytes it is 1, at 5 bytes it is
    // about 1.61, and from 8 bytes on it is 2.
    explicit PreparedText(std::string_view text)
        : lowered_(unicode::to_lower(text)), words_(unicode::split_white_space(lowered_)) {
        const double length = static_cast<double>(lowered_.size());
        sharpness_ = lowered_.empty() ? 1.0 : std::min(std::max(std::log(length), 1.0), 2.0);
    }
    // The words point into lowered_, so the object stays where it was built.
    PreparedText(const PreparedText&) = delete;
    PreparedText& operator=(const PreparedText&) = delete;

    // Plain substring search with no word boundaries: "cat" is found in "concatenate".
    bool contains(std::string_view part) const { return lowered_.find(part) != std::string::npos; }

    bool some_word_starts_or_ends_with(std::string_view stem) const {
        // An empty stem (a label word of one four-byte character) fits every word.
        if (stem.empty()) return !words_.empty();
        // Comparing the edge bytes first settles most words without a memcmp call.
        const char first = stem.front();
        const char last = stem.back();
        const std::size_t n = stem.size();
        return std::any_of(words_.begin(), words_.end(), [&](std::string_view word) {
            if (word.size() < n) return false;
            if (word.front() == first && std::memcmp(word.data(), stem.data(), n) == 0) return true;
            return word.back() == last &&
                   std::memcmp(word.data() + word.size() - n, stem.data(), n) == 0;
        });
    }

    double sharpness() const { return sharpness_; }

  private:
    std::string lowered_;
    std::vector<std::string_view> words_;
    double sharpness_ = 1.0;
};

// The length of `word` without its last character (all of that character's bytes).
std::size_t length_without_last_character(std::string_view word) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For "café" (5 bytes), cut
    // starts at the 0xA9 continuation, moves to the lead byte at 3 and returns 3, giving "caf".
    // Callers pass only words of at least kMinStemmedBytes bytes.
    std::size_t cut = word.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

using PreparedLabel = ZeroShotClassifier::PreparedLabel;

// Ranges are stored as offsets, not views, because moving the PreparedLabel into prepared_ may
// relocate a short string's bytes.
PreparedLabel prepare_label(std::string_view label) {
    PreparedLabel prepared;
    prepared.lowered = unicode::to_lower(label);
    const char* base = prepared.lowered.data();
    unicode::for_each_word(prepared.lowered, [&](std::string_view word) {
        const auto offset = static_cast<std::size_t>(word.data() - base);
        prepared.words.push_back({offset, word.size()});
        if (word.size() >= kMinStemmedBytes)
            prepared.stems.push_back({offset, length_without_last_character(word)});
    });
    return prepared;
}

// For label "stock market" and text "the stock market rose": both words match (2/2), the whole
// label matches (+2/+2), and the stems "stoc" and "marke" begin words (+0.3 each). That gives
// 4.6/4.6, times a sharpness of 2, for a score of 2. Scores lie in [0, 2]. An empty label is
// always found whole, since find of an empty string succeeds.
double score_label(const PreparedText& text, const PreparedLabel& label) {
    const std::string_view lowered = label.lowered;
    const auto part = [&](PreparedLabel::Range r) { return lowered.substr(r.offset, r.length); };
    double matched = 0.0;
    double total = 0.0;
    for (const auto& word : label.words) {
        total += 1.0;
        if (text.contains(part(word))) matched += 1.0;
    }
    if (text.contains(lowered)) {
        matched += kWholeLabelWeight;
        total += kWholeLabelWeight;
    }
    for (const auto& stem : label.stems) {
        if (text.some_word_starts_or_ends_with(part(stem))) {
            matched += kStemWeight;
            total += kStemWeight;
        }
    }
    if (total == 0.0) return 0.0;
    return matched / total * text.sharpness();
}

}  // namespace

ZeroShotClassifier::ZeroShotClassifier(std::vector<std::string> candidate_labels)
    : labels_(std::move(candidate_labels)) {
    prepared_.reserve(labels_.size());
    std::unordered_set<std::string_view> seen;
    for (const std::string& label : labels_) {
        prepared_.push_back(prepare_label(label));
        // The views in seen point into labels_, which does not change during the loop. Only an
        // exact, case-sensitive repeat is flagged.
        prepared_.back().first_occurrence = seen.insert(label).second;
    }
}

// The label need not be one of the candidates.
double ZeroShotClassifier::score_candidate(std::string_view text, std::string_view label) const {
    const PreparedText prepared(text);
    return score_label(prepared, prepare_label(label));
}

ClassificationResult ZeroShotClassifier::classify_zero_shot(std::string_view text) const {
    const auto started = std::chrono::steady_clock::now();

    const PreparedText prepared(text);
    const std::size_t count = labels_.size();
    std::vector<double> probabilities(count);
    for (std::size_t i = 0; i < count; ++i) probabilities[i] = score_label(prepared, prepared_[i]);
    if (count > 0) {
        // Subtracting the top score keeps every exponent at or below zero. Scores 2 and 0 become 1
        // and about 0.135, so the sum is at least 1. Dividing gives about 0.881 and 0.119.
        const double top = *std::max_element(probabilities.begin(), probabilities.end());
        double sum = 0.0;
        for (double& p : probabilities) {
            p = std::exp(p - top);
            sum += p;
        }
        sum = std::max(sum, kMinSoftmaxTotal);
        for (double& p : probabilities) p /= sum;
    }

    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort with ">" keeps equal probabilities in candidate order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return probabilities[a] > probabilities[b];
    });

    // Copies of a label share its probability, so after the stable sort the first copy comes
    // first among them and is the one kept.
    ClassificationResult result;
    result.scores.reserve(count);
    result.candidate_indices.reserve(count);
    for (std::size_t index : order) {
        if (!prepared_[index].first_occurrence) continue;
        result.scores.emplace_back(labels_[index], probabilities[index]);
        result.candidate_indices.push_back(index);
    }
    // With no candidates, label stays empty and score stays 0.
    if (!result.scores.empty()) {
        result.label = result.scores.front().first;
        result.score = result.scores.front().second;
    }
    result.elapsed_ms =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 1000.0;

    // The guard skips building the field list when logging is off.
    if (log::enabled())
        log::emit(
            log::Level::Debug, "Zero-shot classification complete",
            {{"label", result.label}, {"score", result.score}, {"elapsed_ms", result.elapsed_ms}});
    return result;
}

}  // namespace tarmelix::nlp
