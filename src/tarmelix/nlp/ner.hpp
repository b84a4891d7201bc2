#pragma once

// Rule-based extraction of financial entities (money amounts, percentages, tickers, dates and
// currency codes) by fixed regular expressions, with byte offsets into the UTF-8 text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmelix::nlp {

enum class EntityType { Money, Percent, Ticker, Date, Currency };

// Each type's name, indexed by the enum. Fixed texts: callers read them as "entity_type".
inline constexpr std::array<std::string_view, 5> kEntityTypeNames = {"MONEY", "PERCENT", "TICKER",
                                                                     "DATE", "CURRENCY"};
inline constexpr std::size_t kEntityTypeCount = kEntityTypeNames.size();

constexpr std::string_view display_text(EntityType type) {
    return kEntityTypeNames[static_cast<std::size_t>(type)];
}

struct NEREntity {
    std::string text;  // the match with leading "$" and surrounding parentheses removed
    EntityType entity_type;
    std::uint64_t start;  // byte range of the whole, untrimmed match
    std::uint64_t end;

    friend bool operator==(const NEREntity&, const NEREntity&) = default;
};

// An entity as a byte range of its text: what extract_spans gives, for callers that store many
// texts' entities their own way.
struct EntitySpan {
    EntityType entity_type;
    std::uint64_t start;  // byte range of the whole, untrimmed match
    std::uint64_t end;
};

// The span's text as extract gives it: the match with leading "$" and surrounding parentheses
// removed.
std::string_view entity_text(std::string_view text, const EntitySpan& span);

// The span as extract gives it, its text copied.
NEREntity entity_of(std::string_view text, const EntitySpan& span);

// The amount written in `s` ("$1.5 billion", "2,500,000", "5.2B"), or nothing when it holds no
// readable number.
std::optional<double> parse_money(std::string_view s);

class FinancialNER {
  public:
    // Every match of every rule, grouped by rule (money, percent, ticker, date, currency) and
    // in text order within a rule. Rules do not compete: one span may yield two kinds.
    std::vector<NEREntity> extract(std::string_view text) const;

    // The same entities as spans into `spans` (cleared first), in the same order, without a
    // copy of their texts: reusing `spans` across texts spares the allocations.
    void extract_spans(std::string_view text, std::vector<EntitySpan>& spans) const;

    // The readable amounts of the money entities, in order.
    std::vector<double> extract_amounts(std::string_view text) const;
};

}  // namespace tarmelix::nlp
