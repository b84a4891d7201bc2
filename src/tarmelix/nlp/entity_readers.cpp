#include "tarmelix/nlp/entity_readers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarmelix::nlp {

namespace {

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The three bytes at `at` as one number, or 0 when fewer remain.
std::uint32_t three_bytes(std::string_view text, std::size_t at) {
    if (text.size() - at < 3) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + 1])) << 8 |
           static_cast<unsigned char>(text[at + 2]);
}

constexpr std::uint32_t word3(const char (&w)[4]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(w[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(w[1])) << 8 |
           static_cast<unsigned char>(w[2]);
}

// Every month name and currency code differs from the others in its first three letters.
constexpr std::array<std::uint32_t, 12> kMonthPrefixes = {
    word3("Jan"), word3("Feb"), word3("Mar"), word3("Apr"), word3("May"), word3("Jun"),
    word3("Jul"), word3("Aug"), word3("Sep"), word3("Oct"), word3("Nov"), word3("Dec")};
constexpr std::array<std::uint32_t, 11> kCurrencyCodes = {
    word3("USD"), word3("EUR"), word3("GBP"), word3("JPY"), word3("CNY"), word3("CHF"),
    word3("CAD"), word3("AUD"), word3("INR"), word3("SGD"), word3("HKD")};

template <std::size_t N>
bool is_one_of(std::uint32_t key, const std::array<std::uint32_t, N>& keys) {
    for (std::uint32_t k : keys)
        if (k == key) return true;
    return false;
}

constexpr Reading kNoMatch{Verdict::no_match};
constexpr Reading kAskPcre2{Verdict::ask_pcre2};
constexpr Reading matched(std::size_t end) { return {Verdict::match, end}; }

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_ascii_word(char c) {
    return is_ascii_digit(c) || is_ascii_upper(c) || (c >= 'a' && c <= 'z') || c == '_';
}

// A cursor over the text: the byte under it, or '\0' past the end.
struct Cursor {
    std::string_view text;
    std::size_t at;

    char byte() const { return at < text.size() ? text[at] : '\0'; }
    bool at_non_ascii() const { return is_non_ascii(byte()); }
    std::size_t skip(bool (*is)(char)) {
        const std::size_t from = at;
        while (at < text.size() && is(text[at])) ++at;
        return at - from;
    }
    bool take(std::string_view word) {
        if (at > text.size() || !text.substr(at).starts_with(word)) return false;
        at += word.size();
        return true;
    }
};

// \s+ then one to `most` digits, or exactly `most` (and no more read) when `exact`; the cursor
// ends after the digits the pattern takes.
Verdict spaces_then_digits(Cursor& c, std::size_t most, bool exact) {
    const std::size_t spaces = c.skip(is_ascii_space);
    if (c.at_non_ascii()) return Verdict::ask_pcre2;  // a Unicode space or digit may follow
    if (spaces == 0) return Verdict::no_match;
    const std::size_t from = c.at;
    const std::size_t digits = c.skip(is_ascii_digit);
    if (digits < most && c.at_non_ascii()) return Verdict::ask_pcre2;  // a Unicode digit may follow
    // A day of three digits fails: "\d{1,2}" leaves a digit where ",", or a space, must follow.
    if (digits == 0 || (exact ? digits < most : digits > most)) return Verdict::no_match;
    c.at = from + std::min(digits, most);
    return Verdict::match;
}

}  // namespace

Reading read_money(std::string_view text, std::size_t at) {
    Cursor c{text, at + 1};
    const std::size_t amount =
        c.skip([](char b) { return is_ascii_digit(b) || b == ',' || b == '.'; });
    if (c.at_non_ascii()) return kAskPcre2;
    if (amount == 0) return kNoMatch;
    const std::size_t amount_end = c.at;
    c.skip(is_ascii_space);
    if (c.at_non_ascii()) return kAskPcre2;
    if (c.take("million") || c.take("billion") || c.take("trillion")) return matched(c.at);
    const char unit = c.byte();
    if (unit == 'M' || unit == 'B' || unit == 'T' || unit == 'K') return matched(c.at + 1);
    return matched(amount_end);
}

Reading read_percent(std::string_view text, std::size_t at) {
    Cursor c{text, at};
    c.skip(is_ascii_digit);  // at least one: the byte at `at` is a digit
    if (c.at_non_ascii()) return kAskPcre2;
    if (c.byte() == '.') {
        Cursor fraction{text, c.at + 1};
        if (fraction.at_non_ascii()) return kAskPcre2;
        if (fraction.skip(is_ascii_digit) > 0) {
            if (fraction.at_non_ascii()) return kAskPcre2;
            c = fraction;  // without the fraction, "." would have to start the unit: it cannot
        }
    }
    c.skip(is_ascii_space);
    if (c.at_non_ascii()) return kAskPcre2;
    if (c.take("%") || c.take("percent") || c.take("basis points") || c.take("bps"))
        return matched(c.at);
    return kNoMatch;
}

Reading read_ticker(std::string_view text, std::size_t at) {
    Cursor c{text, at + 1};
    const std::size_t letters = c.skip(is_ascii_upper);
    if (letters == 0) return kNoMatch;
    if (text[at] == '$') {
        c.at = at + 1 + std::min<std::size_t>(letters, 5);
        if (c.byte() == '.' && is_ascii_upper(Cursor{text, c.at + 1}.byte())) c.at += 2;
        return matched(c.at);
    }
    if (letters > 5) return kNoMatch;  // a sixth letter stands where "." or ")" must
    if (c.byte() == '.' && is_ascii_upper(Cursor{text, c.at + 1}.byte()) &&
        Cursor{text, c.at + 2}.byte() == ')')
        return matched(c.at + 3);
    return c.byte() == ')' ? matched(c.at + 1) : kNoMatch;
}

Reading read_date(std::string_view text, std::size_t at) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    Cursor c{text, at};
    if (!std::ranges::any_of(kMonths, [&](std::string_view month) { return c.take(month); }))
        return kNoMatch;
    if (const Verdict day = spaces_then_digits(c, 2, false); day != Verdict::match) return {day};
    if (c.at_non_ascii()) return kAskPcre2;
    c.take(",");
    if (const Verdict year = spaces_then_digits(c, 4, true); year != Verdict::match) return {year};
    return matched(c.at);
}

Reading read_currency(std::string_view text, std::size_t at) {
    if (!is_currency_code(text, at)) return kNoMatch;
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = Cursor{text, at + 3}.byte();
    if (is_non_ascii(before) || is_non_ascii(after))
        return kAskPcre2;  // a Unicode letter is a word character
    if (is_ascii_word(before) || is_ascii_word(after)) return kNoMatch;
    return matched(at + 3);
}

bool begins_month_name(std::string_view text, std::size_t at) {
    return is_one_of(three_bytes(text, at), kMonthPrefixes);
}

bool is_currency_code(std::string_view text, std::size_t at) {
    return is_one_of(three_bytes(text, at), kCurrencyCodes);
}

}  // namespace tarmelix::nlp
