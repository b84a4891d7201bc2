// Sentiment analysis, plain and per sector, on texts separated by 0x1F bytes: every share lies in
// its range, the neutral share completes the sum, a sector's phrases only add to the plain
// shares, and a batch scores each text as a single call does.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "tarmelix/common/unicode.hpp"
#include "tarmelix/nlp/sentiment.hpp"

namespace {

using namespace tarmelix::nlp;

// The sector is either one of these names, which include a differently cased one and an empty one,
// or a random string of up to 24 bytes, so unknown sectors are exercised as well as known ones.
const char* const kSectors[] = {"earnings", "EARNINGS_CALL", "fed",  "central_bank", "monetary",
                                "crypto",   "defi",          "web3", "social",       "reddit",
                                "twitter",  "general",       ""};

// The bounds are inclusive, and a NaN fails both comparisons, so a NaN share or score breaks every
// check that uses this.
bool in(double value, double low, double high) { return value >= low && value <= high; }

void check_shares(const SentimentScore& s) {
    FUZZ_EXPECT(in(s.positive, 0, 1) && in(s.negative, 0, 1) && in(s.neutral, 0, 1),
                "a share outside [0, 1]");
    FUZZ_EXPECT(in(s.compound, -1, 1), "compound outside [-1, 1]");
    FUZZ_EXPECT(in(s.confidence, 0, 1), "confidence outside [0, 1]");
}

void check_text(const FinSentimentAnalyzer& analyzer, const std::string& text,
                const std::string& sector) {
    const LexiconScore lexicon = analyzer.lexicon_score(text);
    FUZZ_EXPECT(lexicon.token_count == tarmelix::unicode::split_white_space(text).size(),
                "token count is not the number of words");
    FUZZ_EXPECT(in(lexicon.positive, 0, 1) && in(lexicon.negative, 0, 1),
                "a lexicon share outside [0, 1]");
    // Compared with ==, so the analyzer must reach the same value by the same expression; with
    // positive 0.7 and negative 0.5 the neutral share is 0, not -0.2.
    FUZZ_EXPECT(lexicon.neutral == std::max(0.0, 1.0 - lexicon.positive - lexicon.negative),
                "the neutral share does not complete the sum");

    const SentimentScore plain = analyzer.analyze(text);
    check_shares(plain);
    // A text with no words, including an empty one or one of only white space, must give exactly
    // the empty score.
    if (lexicon.token_count == 0) {
        FUZZ_EXPECT(plain == SentimentScore::empty(), "no words but some sentiment");
    } else {
        FUZZ_EXPECT(plain.positive == lexicon.positive && plain.negative == lexicon.negative &&
                        plain.neutral == lexicon.neutral,
                    "analyze differs from the lexicon shares");
        // Exact equality: compound is the plain difference of the two shares, with no scaling or
        // clamping.
        FUZZ_EXPECT(plain.compound == plain.positive - plain.negative,
                    "compound is not positive minus negative");
    }

    const SentimentScore in_sector = analyzer.analyze_with_sector(text, sector);
    check_shares(in_sector);
    // A sector may raise the positive and negative shares, but the neutral share stays the plain
    // one.
    FUZZ_EXPECT(in_sector.positive >= plain.positive && in_sector.negative >= plain.negative &&
                    in_sector.neutral == plain.neutral,
                "a sector's phrases did more than add to the plain shares");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FinSentimentAnalyzer analyzer;
    FuzzedDataProvider provider(data, size);
    // The sector's bytes are drawn from the provider before the rest, and whatever remains becomes
    // the texts.
    const std::string sector =
        provider.ConsumeBool()
            ? kSectors[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kSectors) - 1)]
            : provider.ConsumeRandomLengthString(24);
    std::vector<std::string> texts;
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    // Splitting at each 0x1F: "a\x1Fb\x1F" gives "a", "b" and a final "", and empty input gives
    // one empty text, so the batch below is never empty.
    for (std::size_t start = 0;;) {
        const std::size_t stop = std::min(rest.find('\x1F', start), rest.size());
        texts.push_back(rest.substr(start, stop - start));
        if (stop == rest.size()) break;
        start = stop + 1;
    }

    for (const std::string& text : texts) check_text(analyzer, text, sector);
    // Every text of the batch must score exactly as a single analyze call on it does.
    const std::vector<SentimentScore> batch = analyzer.analyze_batch(texts);
    FUZZ_EXPECT(batch.size() == texts.size(), "a batch lost or added texts");
    for (std::size_t i = 0; i < texts.size(); ++i)
        FUZZ_EXPECT(batch[i] == analyzer.analyze(texts[i]),
                    "a batch scores a text differently from a single call");
    return 0;
}
