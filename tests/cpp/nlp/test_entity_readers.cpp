// The hand readings of the entity rules against PCRE2 running the rules themselves: wherever a
// reader answers (match or no match) instead of deferring, its answer must be PCRE2's.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "tarmelix/nlp/entity_readers.hpp"
#include "tarmelix/nlp/entity_scan.hpp"

namespace tarmelix::nlp {
namespace {

// Compiles one entity rule with PCRE2 in UTF mode, using Unicode properties for character classes,
// and anchored, so a match can only begin at the offset passed in. PCRE2_MATCH_INVALID_UTF lets
// texts holding ill-formed bytes such as \xff be searched instead of rejected. The object owns
// both PCRE2 handles and frees them in its destructor, which is why copying is deleted.
class AnchoredRule {
  public:
    explicit AnchoredRule(EntityType type) {
        const std::string_view pattern = rule_pattern(type);
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_ANCHORED,
                              &error, &offset, nullptr);
        // One ovector pair is enough, because only the whole match's start and end are read.
        data_ = pcre2_match_data_create(1, nullptr);
    }
    ~AnchoredRule() {
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }
    AnchoredRule(const AnchoredRule&) = delete;
    AnchoredRule& operator=(const AnchoredRule&) = delete;

    // Returns the end offset of a match starting exactly at `at`, or nothing; this is the form a
    // Reading with verdict match carries.
    std::optional<std::size_t> end_of_match_at(std::string_view text, std::size_t at) const {
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   at, 0, data_, nullptr);
        // A match reported after an invalid sequence begins elsewhere: none begins at `at`.
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
        if (rc < 0 || ovector[0] != at) return std::nullopt;
        return ovector[1];
    }

  private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
};

// Pieces that put every branch of the readers to work, with a few non-ASCII ones that must make
// them defer.
constexpr std::array<std::string_view, 48> kPieces = {
    "$",       "(",       ")",        ".",         ",",      " ",       "  ",   "\t",
    "\n",      "_",       "0",        "12",        "345",    "2024",    "1.5",  "A",
    "AB",      "ABCDE",   "ABCDEF",   "x",         "%",      "percent", "bps",  "basis points",
    "million", "billion", "trillion", "M",         "B",      "T",       "K",    "k",
    "January", "May",     "Sep",      "September", "USD",    "EUR",     "USDX", "xUSD",
    "\u00a0",  "\u0663",  "\u00e9",   "\u3000",    "\u0085", "\xff",    "Dec",  "(MSFT)",
};

// Pairs a rule with its hand reader and with a predicate choosing the start offsets to test.
struct Reader {
    EntityType type;
    Reading (*read)(std::string_view, std::size_t);
    bool (*applies_at)(std::string_view, std::size_t);  // the bytes the scan reads it at
};

// Money starts at '$', Percent at an ASCII digit, and Ticker at '$' or '('. Date and Currency
// start at any ASCII byte, so a non-ASCII start byte is never handed to those two readers.
const std::array<Reader, 5> kReaders = {{
    {EntityType::Money, read_money,
     [](std::string_view t, std::size_t at) { return t[at] == '$'; }},
    {EntityType::Percent, read_percent,
     [](std::string_view t, std::size_t at) { return is_ascii_digit(t[at]); }},
    {EntityType::Ticker, read_ticker,
     [](std::string_view t, std::size_t at) { return t[at] == '$' || t[at] == '('; }},
    {EntityType::Date, read_date,
     [](std::string_view t, std::size_t at) { return !is_non_ascii(t[at]); }},
    {EntityType::Currency, read_currency,
     [](std::string_view t, std::size_t at) { return !is_non_ascii(t[at]); }},
}};

// The fixed seed makes every run draw the same texts of one to nine pieces. Offsets where a reader
// defers are skipped. Every other answer, a match with its end or a no-match, must equal the
// anchored PCRE2 result at the same offset.
TEST(EntityReaders, AgreeWithPcre2WhereverTheyAnswer) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 9);
    for (const Reader& reader : kReaders) {
        const AnchoredRule rule(reader.type);
        std::size_t answered = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text;
            for (int i = length(rng); i > 0; --i) text += kPieces[piece(rng)];
            for (std::size_t at = 0; at < text.size(); ++at) {
                if (!reader.applies_at(text, at)) continue;
                const Reading reading = reader.read(text, at);
                if (reading.verdict == Verdict::ask_pcre2) continue;
                ++answered;
                const auto expected = rule.end_of_match_at(text, at);
                const Reading want =
                    expected ? Reading{Verdict::match, *expected} : Reading{Verdict::no_match};
                ASSERT_EQ(reading, want)
                    << "rule " << rule_pattern(reader.type) << "\ntext '" << text << "' at " << at;
            }
        }
        // Requires more than 1000 real answers per reader, so a reader that deferred everywhere
        // could not pass.
        EXPECT_GT(answered, 1000u) << rule_pattern(reader.type);
    }
}

TEST(EntityReaders, DeferWhereAUnicodeCharacterDecides) {
    const std::string arabic_three = "\u0663";
    EXPECT_EQ(read_money("$" + arabic_three, 0).verdict, Verdict::ask_pcre2);
    EXPECT_EQ(read_percent("5\u00a0%", 0).verdict, Verdict::ask_pcre2);
    EXPECT_EQ(read_date("June\u30001 2024", 0).verdict, Verdict::ask_pcre2);
    // Offset 2 is just past the two bytes of é, so the reader starts at USD with a non-ASCII byte
    // before it.
    EXPECT_EQ(read_currency("\u00e9USD", 2).verdict, Verdict::ask_pcre2);
    EXPECT_EQ(read_ticker("(AB\u00e9)", 0).verdict, Verdict::no_match);  // all-ASCII rule
}

}  // namespace
}  // namespace tarmelix::nlp
