#define PCRE2_CODE_UNIT_WIDTH 8
#include "tarmelix/nlp/entity_scan.hpp"

#include <pcre2.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tarmelix/common/utf8.hpp"
#include "tarmelix/nlp/entity_readers.hpp"

namespace tarmelix::nlp {
namespace {

struct Rule {
    EntityType type;
    std::string_view pattern;
};

constexpr std::array<Rule, kRuleCount> kRules = {{
    {EntityType::Money, R"(\$[\d,.]+(?:\s*(?:million|billion|trillion|M|B|T|K))?)"},
    {EntityType::Percent, R"(\d+(?:\.\d+)?(?:\s*(?:%|percent|basis points|bps)))"},
    {EntityType::Ticker, R"(\$[A-Z]{1,5}(?:\.[A-Z])?|\([A-Z]{1,5}(?:\.[A-Z])?\))"},
    {EntityType::Date,
     R"((?:January|February|March|April|May|June|July|August|September|October|November)"
     R"(|December)\s+\d{1,2},?\s+\d{4})"},
    {EntityType::Currency, R"(\b(?:USD|EUR|GBP|JPY|CNY|CHF|CAD|AUD|INR|SGD|HKD)\b)"},
}};
static_assert([] {
    for (std::size_t i = 0; i < kRuleCount; ++i)
        if (rule_index(kRules[i].type) != i) return false;
    return true;
}());

// PCRE2's "\s" under UCP leaves out U+0085 (NEL), which is Unicode white space; this class is
// exactly the White_Space property. The rules hold no escaped backslash, so every "\s" in them
// is the escape.
std::string with_unicode_white_space(std::string_view pattern) {
    constexpr std::string_view kWhiteSpace = R"([\t-\r\x{85}\p{Z}])";
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            out += kWhiteSpace;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// A rule compiled once per process, anchored: the scan below finds where a match can begin and
// asks PCRE2 only whether one begins exactly there. Invalid UTF-8 in a subject acts as a
// barrier no match crosses, instead of failing the whole search.
struct CompiledRule {
    std::string pattern;
    Code code;
    bool jit = false;
};

const std::array<CompiledRule, kRuleCount>& compiled_rules() {
    static const std::array<CompiledRule, kRuleCount> rules = [] {
        std::array<CompiledRule, kRuleCount> built;
        for (std::size_t i = 0; i < kRuleCount; ++i) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            built[i].pattern = with_unicode_white_space(kRules[i].pattern);
            const std::string& pattern = built[i].pattern;
            pcre2_code* code =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_ANCHORED,
                              &error, &offset, nullptr);
            if (code == nullptr) throw std::logic_error("entity pattern failed to compile");
            built[i].code.reset(code);
            // Without JIT support matching falls back to the interpreter with the same results.
            built[i].jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
        }
        return built;
    }();
    return rules;
}

// "\d" as the rules read it (Unicode decimal digits), anchored: the percent rule asks it whether
// a character is a digit, so that it agrees with PCRE2's own tables.
const Code& digit_code() {
    static const Code code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        constexpr std::string_view kDigit = R"(\d)";
        Code built(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kDigit.data()), kDigit.size(),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_ANCHORED,
                                 &error, &offset, nullptr));
        if (!built) throw std::logic_error("digit pattern failed to compile");
        (void)pcre2_jit_compile(built.get(), PCRE2_JIT_COMPLETE);
        return built;
    }();
    return code;
}

pcre2_match_data* thread_match_data() {
    thread_local MatchData data(pcre2_match_data_create(1, nullptr));
    if (!data) throw std::bad_alloc();
    return data.get();
}

std::string_view trim_entity_text(std::string_view match) {
    while (!match.empty() && match.front() == '$') match.remove_prefix(1);
    while (!match.empty() && match.front() == '(') match.remove_prefix(1);
    while (!match.empty() && match.back() == '(') match.remove_suffix(1);
    while (!match.empty() && match.front() == ')') match.remove_prefix(1);
    while (!match.empty() && match.back() == ')') match.remove_suffix(1);
    return match;
}

// Which rules can begin a match at a byte, one bit per rule: "$" (money, ticker), "(" (ticker),
// digits (percent; any byte that starts a multi-byte character too, since "\d" is Unicode), the
// first letters of the month names (date) and of the currency codes (currency). Everywhere
// else no rule can begin, so the scan passes over it without a second look.
constexpr std::array<std::uint8_t, 256> kStartBytes = [] {
    constexpr std::uint8_t money = rule_bit(EntityType::Money);
    constexpr std::uint8_t percent = rule_bit(EntityType::Percent);
    constexpr std::uint8_t ticker = rule_bit(EntityType::Ticker);
    constexpr std::uint8_t date = rule_bit(EntityType::Date);
    constexpr std::uint8_t currency = rule_bit(EntityType::Currency);
    std::array<std::uint8_t, 256> table{};
    table['$'] |= money | ticker;
    table['('] |= ticker;
    for (int c = '0'; c <= '9'; ++c) table[c] |= percent;
    for (int c = 0xC0; c <= 0xFF; ++c) table[c] |= percent;
    for (unsigned char c : std::string_view("JFMASOND")) table[c] |= date;
    for (unsigned char c : std::string_view("UEGJCAISH")) table[c] |= currency;
    return table;
}();

// Whether a Unicode digit begins at byte `at`. (pcre2_match runs the JIT code when there is
// some, and the interpreter otherwise.)
bool digit_at(std::string_view text, std::size_t at, pcre2_match_data* data) {
    // Only the one character is given: without JIT, PCRE2 checks the UTF-8 of the whole
    // subject after the start on every call, which over a long text would be quadratic.
    const std::size_t end = std::min(text.size(), at + 4);
    const int rc = pcre2_match(digit_code().get(), reinterpret_cast<PCRE2_SPTR>(text.data()), end,
                               at, 0, data, nullptr);
    return rc > 0 && pcre2_get_ovector_pointer(data)[0] == at;
}

// Whether the character before byte `at` is a digit that begins at or after `resume`.
bool follows_digit(std::string_view text, std::size_t at, std::size_t resume,
                   pcre2_match_data* data) {
    if (at <= resume) return false;
    if (!is_non_ascii(text[at - 1])) return is_ascii_digit(text[at - 1]);
    const utf8::Decoded previous = utf8::decode_before(text, at);
    const std::size_t start = at - previous.length;
    return previous.valid && start >= resume && digit_at(text, start, data);
}

// The reading of `rule` at `at`, for a byte that passed the table.
Reading read(std::size_t rule, std::string_view text, std::size_t at, std::size_t resume,
             pcre2_match_data* data) {
    switch (kRules[rule].type) {
        case EntityType::Money:
            return read_money(text, at);
        case EntityType::Percent:
            // Most non-ASCII characters are not digits: one cheap question settles those.
            if (is_non_ascii(text[at]) && !digit_at(text, at, data)) return {Verdict::no_match};
            // The match begins with \d+, so if one began inside a run of digits, of any script,
            // one would begin at the run's start too, which is leftmost and was read already.
            // Without this every digit of a long run would read the rest of the run again.
            if (follows_digit(text, at, resume, data)) return {Verdict::no_match};
            if (is_non_ascii(text[at])) return {Verdict::ask_pcre2};
            return read_percent(text, at);
        case EntityType::Ticker:
            return read_ticker(text, at);
        case EntityType::Date:
            if (!begins_month_name(text, at)) return {Verdict::no_match};
            return read_date(text, at);
        case EntityType::Currency:
            return read_currency(text, at);
    }
    return {Verdict::ask_pcre2};
}

// The end of the match of `rule` beginning exactly at `at`, if there is one.
std::optional<std::size_t> match_at(std::size_t rule, std::string_view text, std::size_t at,
                                    pcre2_match_data* data) {
    const CompiledRule& compiled = compiled_rules()[rule];
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const int rc =
        compiled.jit
            ? pcre2_jit_match(compiled.code.get(), subject, text.size(), at, 0, data, nullptr)
            : pcre2_match(compiled.code.get(), subject, text.size(), at, 0, data, nullptr);
    if (rc < 0) return std::nullopt;  // no match here (or a resource limit, which counts as none)
    // With invalid UTF-8 allowed, PCRE2 restarts an anchored search after an invalid sequence,
    // so it may report a match that begins later than asked: that is not a match here.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    if (ovector[0] != at) return std::nullopt;
    return ovector[1];
}

}  // namespace

// One pass over the text serves all rules; each keeps its own resume point and its own list of
// spans (kept per thread between calls, so a thread scanning many texts stops allocating once
// the lists have grown), and the lists are joined in rule order at the end.
void scan_spans(std::string_view text, std::uint8_t rules, std::vector<EntitySpan>& spans) {
    thread_local std::array<std::vector<EntitySpan>, kRuleCount> found;
    for (auto& rule_spans : found) rule_spans.clear();
    std::array<std::size_t, kRuleCount> resume{};
    pcre2_match_data* data = thread_match_data();
    std::array<std::uint8_t, 256> starts;
    for (std::size_t byte = 0; byte < starts.size(); ++byte)
        starts[byte] = kStartBytes[byte] & rules;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size; ++at) {
        // Most bytes begin nothing; this loop is where the time goes on plain text.
        while (at < size && starts[bytes[at]] == 0) ++at;
        if (at == size) break;
        std::uint8_t candidates = starts[bytes[at]];
        while (candidates != 0) {
            const std::size_t rule = static_cast<std::size_t>(std::countr_zero(candidates));
            candidates &= static_cast<std::uint8_t>(candidates - 1);
            if (at < resume[rule]) continue;
            const Reading reading = read(rule, text, at, resume[rule], data);
            std::optional<std::size_t> end;
            if (reading.verdict == Verdict::match) end = reading.end;
            if (reading.verdict == Verdict::ask_pcre2) end = match_at(rule, text, at, data);
            if (!end) continue;
            found[rule].push_back(EntitySpan{kRules[rule].type, at, *end});
            // None of the rules can match the empty string; guard anyway against looping.
            resume[rule] = *end > at ? *end : at + 1;
        }
    }
    spans.clear();
    for (const auto& rule_spans : found)
        spans.insert(spans.end(), rule_spans.begin(), rule_spans.end());
}

std::array<std::vector<NEREntity>, kRuleCount> scan_entities(std::string_view text,
                                                             std::uint8_t rules) {
    std::vector<EntitySpan> spans;
    scan_spans(text, rules, spans);
    std::array<std::vector<NEREntity>, kRuleCount> found;
    for (const EntitySpan& span : spans)
        found[rule_index(span.entity_type)].push_back(entity_of(text, span));
    return found;
}

std::string_view entity_text(std::string_view text, const EntitySpan& span) {
    return trim_entity_text(text.substr(span.start, span.end - span.start));
}

NEREntity entity_of(std::string_view text, const EntitySpan& span) {
    return NEREntity{std::string(entity_text(text, span)), span.entity_type, span.start, span.end};
}

std::string_view rule_pattern(EntityType type) {
    return compiled_rules()[rule_index(type)].pattern;
}

}  // namespace tarmelix::nlp
