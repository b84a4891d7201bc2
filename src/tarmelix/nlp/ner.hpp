#pragma once

// Rule-based extraction of financial entities (money amounts, percentages, tickers, dates and
// currency codes) by fixed regular expressions, with byte offsets into the UTF-8 text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmelix::nlp {

enum class EntityType { Money, Percent, Ticker, Date, Currency };

// "MONEY", "PERCENT", "TICKER", "DATE" or "CURRENCY".
std::string_view display_text(EntityType type);

struct NEREntity {
    std::string text;  // the match with leading "$" and surrounding parentheses removed
    EntityType entity_type;
    std::uint64_t start;  // byte range of the whole, untrimmed match
    std::uint64_t end;

    friend bool operator==(const NEREntity&, const NEREntity&) = default;
};

// The amount written in `s` ("$1.5 billion", "2,500,000", "5.2B"), or nothing when it holds no
// readable number.
std::optional<double> parse_money(std::string_view s);

class FinancialNER {
  public:
    // Every match of every rule, grouped by rule (money, percent, ticker, date, currency) and
    // in text order within a rule. Rules do not compete: one span may yield two kinds.
    std::vector<NEREntity> extract(std::string_view text) const;

    // The readable amounts of the money entities, in order.
    std::vector<double> extract_amounts(std::string_view text) const;
};

}  // namespace tarmelix::nlp
