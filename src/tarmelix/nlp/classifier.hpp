#pragma once

// Zero-shot ranking of a text against caller-chosen labels: each label gets a raw relevance
// score from word overlap with the text, and a softmax turns the scores into probabilities.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmelix::nlp {

struct ClassificationResult {
    std::string label;   // the most probable label; empty without candidates
    double score = 0.0;  // its probability
    // Every distinct label with its probability, most probable first (ties in candidate
    // order); a label given more than once appears once.
    std::vector<std::pair<std::string, double>> scores;
    // The candidate position of each entry of `scores` (its first occurrence).
    std::vector<std::size_t> candidate_indices;
    double elapsed_ms = 0.0;  // monotonic clock
};

class ZeroShotClassifier {
  public:
    explicit ZeroShotClassifier(std::vector<std::string> candidate_labels);

    // The raw relevance (0 or more) of one label for `text`.
    double score_candidate(std::string_view text, std::string_view label) const;

    ClassificationResult classify_zero_shot(std::string_view text) const;

    const std::vector<std::string>& candidate_labels() const { return labels_; }

    // A label's lower-cased form and the byte ranges of its words and stems in that form.
    // Labels never change, so this is worked out once at construction.
    struct PreparedLabel {
        struct Range {
            std::size_t offset;
            std::size_t length;
        };
        std::string lowered;
        std::vector<Range> words;
        std::vector<Range> stems;      // only for words long enough to be stemmed
        bool first_occurrence = true;  // false for a repeat of an earlier label
    };

  private:
    std::vector<std::string> labels_;
    std::vector<PreparedLabel> prepared_;
};

}  // namespace tarmelix::nlp
