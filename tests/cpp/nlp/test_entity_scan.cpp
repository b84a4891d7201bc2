// The whole scan against its definition: a plain PCRE2 search of each rule, leftmost match
// first, resuming where the last match ended, on texts made of digit runs of several scripts
// (where the scan skips the inside of a run instead of reading it again) mixed with what can end
// or break a percent.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarmelix/nlp/entity_scan.hpp"

namespace tarmelix::nlp {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

std::vector<Span> plain_search(EntityType type, std::string_view text) {
    const std::string_view pattern = rule_pattern(type);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    std::vector<Span> spans;
    for (std::size_t from = 0; from <= text.size();) {
        if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data,
                        nullptr) < 0)
            break;
        const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data);
        spans.emplace_back(range[0], range[1]);
        from = range[1] > range[0] ? range[1] : range[1] + 1;
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return spans;
}

// Digits of several scripts (two-, three- and four-byte ones), things that continue or end a
// percent, letters that are not digits, and an ill-formed byte.
constexpr std::array<std::string_view, 20> kPieces = {
    "1",          "42",      "\u0663",
    "\u06f3",     "\u0969",  "\uff11",
    "\U0001d7cf", "\u0e53",  "\u0663\u0664\u0665",
    ".",          "%",       " ",
    "\u3000",     "percent", "bps",
    "$",          "\u00e9",  "\u4e2d",
    "x",          "\xff",
};

TEST(EntityScan, EqualsAPlainSearchAcrossDigitRunsOfAnyScript) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> run(1, 6);
    std::uniform_int_distribution<int> pieces(1, 12);
    std::size_t percents = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = pieces(rng); i > 0; --i) {
            const std::string_view p = kPieces[piece(rng)];
            for (int r = run(rng); r > 0; --r) text += p;
        }
        const auto found = scan_entities(text, kAllRules);
        for (EntityType type : {EntityType::Money, EntityType::Percent}) {
            std::vector<Span> spans;
            for (const NEREntity& e : found[rule_index(type)]) spans.emplace_back(e.start, e.end);
            ASSERT_EQ(spans, plain_search(type, text)) << rule_pattern(type) << "\n" << text;
        }
        percents += found[rule_index(EntityType::Percent)].size();
    }
    EXPECT_GT(percents, 1000u);
}

}  // namespace
}  // namespace tarmelix::nlp
