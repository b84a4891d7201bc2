#include "tarmelix/nlp/ner.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "tarmelix/nlp/entity_scan.hpp"

namespace tarmelix::nlp {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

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
    if (ptr != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // A valid number beyond the doubles rounds as any decimal does: past the largest one
        // to infinity, below half the smallest subnormal to zero. Which side it is on shows in
        // its integer part.
        const std::string_view digits(first, prefix);
        const std::string_view whole = digits.substr(0, digits.find('.'));
        number = whole.find_first_not_of('0') != std::string_view::npos
                     ? std::numeric_limits<double>::infinity()
                     : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }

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

std::vector<NEREntity> FinancialNER::extract(std::string_view text) const {
    std::vector<EntitySpan> spans;
    extract_spans(text, spans);
    std::vector<NEREntity> entities;
    entities.reserve(spans.size());
    for (const EntitySpan& span : spans) entities.push_back(entity_of(text, span));
    return entities;
}

void FinancialNER::extract_spans(std::string_view text, std::vector<EntitySpan>& spans) const {
    scan_spans(text, kAllRules, spans);
}

std::vector<double> FinancialNER::extract_amounts(std::string_view text) const {
    // Only money entities are read, so only the money rule needs to run.
    const auto found = scan_entities(text, rule_bit(EntityType::Money));
    std::vector<double> amounts;
    for (const NEREntity& entity : found[rule_index(EntityType::Money)])
        if (const auto amount = parse_money(entity.text)) amounts.push_back(*amount);
    return amounts;
}

}  // namespace tarmelix::nlp
