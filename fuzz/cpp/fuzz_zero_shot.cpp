// The zero-shot classifier with fuzzed labels and text: probabilities in [0, 1] summing to one
// over the candidates (each copy of a repeated label counts in the softmax), one entry per
// distinct label at its first candidate position, most probable first with ties
// in candidate order and in the order of the raw scores, and the top entry as the answer.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "tarmelix/nlp/classifier.hpp"

namespace {

using namespace tarmelix::nlp;

// A fixed pool of labels, drawn when the provider's bool is true, so that repeated labels among up
// to six candidates are common.
const char* const kLabels[] = {"earnings",   "merger and acquisition",
                               "bankruptcy", "Interest Rates",
                               "dividends",  "lawsuit",
                               "growth",     "stocks"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // Zero to six candidates; zero exercises the empty-result check below.
    std::vector<std::string> labels(provider.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (std::string& label : labels)
        label =
            provider.ConsumeBool()
                ? kLabels[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kLabels) - 1)]
                : provider.ConsumeRandomLengthString(32);
    // Whatever bytes remain become the text, so the text may be empty.
    const std::string text = provider.ConsumeRemainingBytesAsString();

    const ZeroShotClassifier classifier(labels);
    const ClassificationResult result = classifier.classify_zero_shot(text);
    FUZZ_EXPECT(result.scores.size() == result.candidate_indices.size(),
                "scores and candidate indices differ in length");
    if (labels.empty()) {
        FUZZ_EXPECT(result.label.empty() && result.score == 0.0 && result.scores.empty(),
                    "an answer without candidates");
        return 0;
    }

    // listed marks each candidate index an entry claims, to catch two entries at one index here
    // and missing first occurrences afterwards.
    std::vector<bool> listed(labels.size(), false);
    double sum = 0.0;
    for (std::size_t i = 0; i < result.scores.size(); ++i) {
        const auto& [label, probability] = result.scores[i];
        const std::size_t index = result.candidate_indices[i];
        FUZZ_EXPECT(index < labels.size() && labels[index] == label, "index names another label");
        // An earlier candidate with the same label means the entry points past the label's first
        // occurrence.
        for (std::size_t earlier = 0; earlier < index; ++earlier)
            FUZZ_EXPECT(labels[earlier] != label, "index is not the label's first occurrence");
        FUZZ_EXPECT(!listed[index], "a label listed twice");
        listed[index] = true;
        FUZZ_EXPECT(probability >= 0.0 && probability <= 1.0, "probability outside [0, 1]");
        // Each entry stands for every copy of its label: with candidates {a, a, b} and a at 0.3,
        // this adds 0.6, so b must hold 0.4 for the total to reach one.
        sum += probability * static_cast<double>(std::count(labels.begin(), labels.end(), label));
        const double raw = classifier.score_candidate(text, label);
        FUZZ_EXPECT(std::isfinite(raw) && raw >= 0.0, "raw score negative or not finite");
        // Order is checked only between neighbours, which is enough for the whole list.
        if (i == 0) continue;
        const auto& [previous_label, previous_probability] = result.scores[i - 1];
        FUZZ_EXPECT(previous_probability >= probability, "not most probable first");
        if (previous_probability == probability)
            FUZZ_EXPECT(result.candidate_indices[i - 1] < index, "a tie not in candidate order");
        // A later entry may have a higher raw score than the one before it only when rounding has
        // made their probabilities equal.
        if (raw > classifier.score_candidate(text, previous_label))
            FUZZ_EXPECT(previous_probability == probability, "probabilities against raw scores");
    }
    // Every first occurrence of a label must be listed, and no later copy of it.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        bool first = true;
        for (std::size_t earlier = 0; earlier < i; ++earlier) first &= labels[earlier] != labels[i];
        FUZZ_EXPECT(listed[i] == first, "a distinct label is missing");
    }
    // The 1e-9 tolerance absorbs rounding in the softmax and in the weighted sum.
    FUZZ_EXPECT(std::abs(sum - 1.0) < 1e-9, "probabilities over the candidates do not sum to one");
    // The answer must equal the top entry exactly, in both label and score.
    FUZZ_EXPECT(result.label == result.scores[0].first && result.score == result.scores[0].second,
                "the answer is not the top entry");
    return 0;
}
