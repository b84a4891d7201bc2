#define PCRE2_CODE_UNIT_WIDTH 8
#include "tarmelix/nlp/ner.hpp"

#include <pcre2.h>

#include <array>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarmelix::nlp {
namespace {

struct Rule {
    EntityType type;
    std::string_view pattern;
};

constexpr std::array<Rule, 5> kRules = {{
    {EntityType::Money, R"(\$[\d,.]+(?:\s*(?:million|billion|trillion|M|B|T|K))?)"},
    {EntityType::Percent, R"(\d+(?:\.\d+)?(?:\s*(?:%|percent|basis points|bps)))"},
    {EntityType::Ticker, R"(\$[A-Z]{1,5}(?:\.[A-Z])?|\([A-Z]{1,5}(?:\.[A-Z])?\))"},
    {EntityType::Date,
     R"((?:January|February|March|April|May|June|July|August|September|October|November)"
     R"(|December)\s+\d{1,2},?\s+\d{4})"},
    {EntityType::Currency, R"(\b(?:USD|EUR|GBP|JPY|CNY|CHF|CAD|AUD|INR|SGD|HKD)\b)"},
}};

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

constexpr std::size_t kMoneyRule = 0;
static_assert(kRules[kMoneyRule].type == EntityType::Money);

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// The compiled rules, built once per process. Invalid UTF-8 in a subject acts as a barrier no
// match crosses, instead of failing the whole search.
const std::array<Code, kRules.size()>& compiled_rules() {
    static const std::array<Code, kRules.size()> codes = [] {
        std::array<Code, kRules.size()> built;
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            const std::string pattern = with_unicode_white_space(kRules[i].pattern);
            pcre2_code* code = pcre2_compile(
                reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
            if (code == nullptr) throw std::logic_error("entity pattern failed to compile");
            // Without JIT support matching falls back to the interpreter with the same results.
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
            built[i].reset(code);
        }
        return built;
    }();
    return codes;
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

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string_view display_text(EntityType type) {
    switch (type) {
        case EntityType::Money:
            return "MONEY";
        case EntityType::Percent:
            return "PERCENT";
        case EntityType::Ticker:
            return "TICKER";
        case EntityType::Date:
            return "DATE";
        case EntityType::Currency:
            return "CURRENCY";
    }
    return "UNKNOWN";
}

std::optional<double> parse_money(std::string_view s) {
    while (!s.empty() && s.front() == '$') s.remove_prefix(1);
    std::string c;
    c.reserve(s.size());
    for (char ch : s)
        if (ch != ',') c += ch;

    std::size_t prefix = 0;
    while (prefix < c.size() && ((c[prefix] >= '0' && c[prefix] <= '9') || c[prefix] == '.'))
        ++prefix;
    if (prefix == 0) return std::nullopt;
    double number = 0.0;
    const char* first = c.data();
    const char* last = first + prefix;
    // The whole prefix must read as one number: "1.2.3" and "." hold none.
    const auto [ptr, ec] = std::from_chars(first, last, number, std::chars_format::fixed);
    if (ec != std::errc() || ptr != last) return std::nullopt;

    double multiplier = 1.0;
    if (contains(c, "trillion") || contains(c, "T"))
        multiplier = 1e12;
    else if (contains(c, "billion") || contains(c, "B"))
        multiplier = 1e9;
    else if (contains(c, "million") || contains(c, "M"))
        multiplier = 1e6;
    else if (contains(c, "K"))
        multiplier = 1e3;
    return number * multiplier;
}

namespace {

// Appends every match of one rule, left to right, each search starting where the last ended.
void append_matches(std::size_t rule, std::string_view text, std::vector<NEREntity>& out) {
    const pcre2_code* code = compiled_rules()[rule].get();
    pcre2_match_data* data = thread_match_data();
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE offset = 0;
    while (offset <= text.size()) {
        const int rc = pcre2_match(code, subject, text.size(), offset, 0, data, nullptr);
        if (rc < 0) break;  // no further match (or a resource limit, which ends the rule)
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const std::size_t start = ovector[0];
        const std::size_t end = ovector[1];
        out.push_back(NEREntity{std::string(trim_entity_text(text.substr(start, end - start))),
                                kRules[rule].type, start, end});
        // None of the rules can match the empty string; guard anyway against looping.
        offset = end > start ? end : end + 1;
    }
}

}  // namespace

std::vector<NEREntity> FinancialNER::extract(std::string_view text) const {
    std::vector<NEREntity> entities;
    for (std::size_t rule = 0; rule < kRules.size(); ++rule) append_matches(rule, text, entities);
    return entities;
}

std::vector<double> FinancialNER::extract_amounts(std::string_view text) const {
    // Only money entities are read, so only the money rule needs to run.
    std::vector<NEREntity> money;
    append_matches(kMoneyRule, text, money);
    std::vector<double> amounts;
    for (const NEREntity& entity : money)
        if (const auto amount = parse_money(entity.text)) amounts.push_back(*amount);
    return amounts;
}

}  // namespace tarmelix::nlp
