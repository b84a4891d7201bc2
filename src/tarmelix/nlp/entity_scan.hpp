#pragma once

// Finds every entity of the extraction rules in one pass over a text.
//
// The rules are regular expressions run by PCRE2 (UTF, Unicode properties, JIT). Calling PCRE2
// at every position would cost most of the time on ordinary text, so the scan first asks a
// byte table which rules can begin at a byte at all, then reads the rule by hand where the text
// is ASCII (entity_readers.hpp), and calls PCRE2, anchored at that byte, only where a non-ASCII
// character leaves the outcome open. The results are those of searching each rule from the
// start, leftmost match first, resuming where the last match ended.
//
//     scan_entities("Rose 5% to $2B", kAllRules)[rule_index(EntityType::Money)]
//         holds {"2B", Money, 11, 14}

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tarmelix/nlp/ner.hpp"

namespace tarmelix::nlp {

inline constexpr std::size_t kRuleCount = 5;

// Rules in the order results are grouped: money, percent, ticker, date, currency.
constexpr std::size_t rule_index(EntityType type) { return static_cast<std::size_t>(type); }
constexpr std::uint8_t rule_bit(EntityType type) {
    return static_cast<std::uint8_t>(1u << rule_index(type));
}
inline constexpr std::uint8_t kAllRules = (1u << kRuleCount) - 1;

// The rule's regular expression, as PCRE2 runs it (anchored, "\s" as Unicode White_Space).
std::string_view rule_pattern(EntityType type);

// Every match of the rules in `rules` (a mask of rule_bit) into `spans` (cleared first),
// grouped by rule and in text order within a rule: the order extract gives.
void scan_spans(std::string_view text, std::uint8_t rules, std::vector<EntitySpan>& spans);

// The same matches as entities, one list per rule.
std::array<std::vector<NEREntity>, kRuleCount> scan_entities(std::string_view text,
                                                             std::uint8_t rules);

}  // namespace tarmelix::nlp
