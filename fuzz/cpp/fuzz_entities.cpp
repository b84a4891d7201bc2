// Entity extraction against the definition its shortcuts must agree with: a plain PCRE2 search
// of each rule's pattern, leftmost match first, resuming where the last match ended. Beyond
// equality: spans lie inside the text, on character boundaries of well-formed text, grouped by
// rule in text order without overlap, and the entity text is the match without "$" and parens.
// Scanning must also stay linear: a long text that takes far longer than the same bytes scanned
// in short pieces is reported, so a quadratic path (once, every digit of a long run of
// non-ASCII digits read the rest of the run again) shows as a broken invariant.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "tarmelix/common/utf8.hpp"
#include "tarmelix/nlp/entity_scan.hpp"
#include "tarmelix/nlp/ner.hpp"

namespace {

using namespace tarmelix::nlp;
using Span = std::pair<std::size_t, std::size_t>;

constexpr std::array kTypes{EntityType::Money, EntityType::Percent, EntityType::Ticker,
                            EntityType::Date, EntityType::Currency};

pcre2_code* searcher(EntityType type) {
    static const auto codes = [] {
        std::array<pcre2_code*, kRuleCount> built{};
        for (EntityType t : kTypes) {
            const std::string_view pattern = rule_pattern(t);
            int error = 0;
            PCRE2_SIZE offset = 0;
            built[rule_index(t)] = pcre2_compile(
                reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
            FUZZ_EXPECT(built[rule_index(t)] != nullptr, "a rule's pattern does not compile");
        }
        return built;
    }();
    return codes[rule_index(type)];
}

std::vector<Span> search_all(EntityType type, std::string_view text) {
    static pcre2_match_data* const match = pcre2_match_data_create(1, nullptr);
    std::vector<Span> spans;
    PCRE2_SIZE offset = 0;
    while (offset <= text.size()) {
        const int found = pcre2_match(searcher(type), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                      text.size(), offset, 0, match, nullptr);
        if (found == PCRE2_ERROR_NOMATCH) break;
        FUZZ_EXPECT(found > 0, "the reference search failed");
        const PCRE2_SIZE* range = pcre2_get_ovector_pointer(match);
        spans.emplace_back(range[0], range[1]);
        offset = range[1] > range[0] ? range[1] : range[1] + 1;
    }
    return spans;
}

std::string_view without_marks(std::string_view match) {
    while (!match.empty() && std::string_view("$()").contains(match.front()))
        match.remove_prefix(1);
    while (!match.empty() && std::string_view("()").contains(match.back())) match.remove_suffix(1);
    return match;
}

bool on_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The plain search itself is quadratic on long digit runs (it tries every start), so it is the
// reference only for texts up to this size; longer ones are checked for linearity instead.
constexpr std::size_t kReferenceBytes = 8192;
constexpr std::size_t kLinearityBytes = 16384;
constexpr std::size_t kPieceBytes = 2048;

// Judged in this thread's processor time against the same bytes scanned in pieces of 2 KB, too
// short for a quadratic path to cost much: a linear scan takes about as long either way, a
// quadratic one as many times longer as the text has pieces (32 for a 64 KB run of
// Arabic-Indic digits), so the check bites from 32 KB on and grows surer with the length. A pause
// (the allocator's, the machine's) can land in one reading, so a text over the bound is timed
// again, best of three.
bool scans_in_linear_time(std::string_view text) {
    std::vector<EntitySpan> spans;
    const auto whole = [&] { scan_spans(text, kAllRules, spans); };
    const auto in_pieces = [&] {
        for (std::size_t at = 0; at < text.size(); at += kPieceBytes)
            scan_spans(text.substr(at, kPieceBytes), kAllRules, spans);
    };
    const auto linear = [&](int tries) {
        using tarmelix::fuzz::best_cpu_time;
        return best_cpu_time(whole, tries) <
               8 * best_cpu_time(in_pieces, tries) + std::chrono::milliseconds(5);
    };
    return linear(1) || linear(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarmelix::fuzz::as_text(data, size);
    const bool well_formed = tarmelix::utf8::is_valid(text);
    const auto groups = scan_entities(text, kAllRules);
    if (size >= kLinearityBytes)
        FUZZ_EXPECT(scans_in_linear_time(text),
                    "scanning took far longer than the same text in short pieces: not linear");
    const bool compared = size <= kReferenceBytes;

    std::vector<NEREntity> grouped;
    for (EntityType type : kTypes) {
        const auto& found = groups[rule_index(type)];
        const std::vector<Span> expected = compared ? search_all(type, text) : std::vector<Span>{};
        if (compared)
            FUZZ_EXPECT(found.size() == expected.size(),
                        "entity count differs from a plain search");
        std::size_t previous_end = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const NEREntity& e = found[i];
            FUZZ_EXPECT(e.entity_type == type, "entity of the wrong kind in a rule's group");
            FUZZ_EXPECT(e.start < e.end && e.end <= text.size(), "span outside the text");
            FUZZ_EXPECT(e.start >= previous_end, "spans of one kind overlap or go backwards");
            if (compared)
                FUZZ_EXPECT(Span(e.start, e.end) == expected[i],
                            "span differs from a plain search");
            if (well_formed)
                FUZZ_EXPECT(on_boundary(text, e.start) && on_boundary(text, e.end),
                            "span cuts a character");
            FUZZ_EXPECT(e.text == without_marks(text.substr(e.start, e.end - e.start)),
                        "entity text is not the match without its marks");
            if (type == EntityType::Money) (void)parse_money(e.text);
            previous_end = e.end;
        }
        grouped.insert(grouped.end(), found.begin(), found.end());
    }

    FUZZ_EXPECT(FinancialNER().extract(text) == grouped, "extract differs from the scan");
    if (size > 0) {
        // A scan of some rules finds exactly those rules' entities.
        const std::uint8_t rules = data[0] & kAllRules;
        const auto some = scan_entities(text, rules);
        for (EntityType type : kTypes) {
            const bool asked = (rules & rule_bit(type)) != 0;
            FUZZ_EXPECT(asked ? some[rule_index(type)] == groups[rule_index(type)]
                              : some[rule_index(type)].empty(),
                        "a partial scan differs from the full scan");
        }
    }
    return 0;
}
