#pragma once

// Exact readings of the entity rules over ASCII, without a regular-expression engine.
//
// Each reader looks at the text from one position, as the anchored rule would, and answers
// "a match ends here", "no match begins here", or, wherever a non-ASCII character could change
// the outcome (a Unicode digit, space or letter), "ask PCRE2". For example, at the "$" of
// "a $5 million deal" read_money answers a match ending after "million"; at the "$" of "$\u0663"
// it asks PCRE2, since "\d" is Unicode. The scan relies on these answers being exactly the
// rule's wherever they are not "ask PCRE2"; tests hold every reader against PCRE2.

#include <cstddef>
#include <string_view>

namespace tarmelix::nlp {

enum class Verdict { no_match, match, ask_pcre2 };

struct Reading {
    Verdict verdict;
    std::size_t end = 0;  // with Verdict::match: one past the match

    friend bool operator==(const Reading&, const Reading&) = default;
};

// \$[\d,.]+(?:\s*(?:million|billion|trillion|M|B|T|K))?
Reading read_money(std::string_view text, std::size_t at);
// \d+(?:\.\d+)?(?:\s*(?:%|percent|basis points|bps))
Reading read_percent(std::string_view text, std::size_t at);
// \$[A-Z]{1,5}(?:\.[A-Z])?|\([A-Z]{1,5}(?:\.[A-Z])?\)   (all ASCII: never asks)
Reading read_ticker(std::string_view text, std::size_t at);
// (?:January|...|December)\s+\d{1,2},?\s+\d{4}
Reading read_date(std::string_view text, std::size_t at);
// \b(?:USD|EUR|GBP|JPY|CNY|CHF|CAD|AUD|INR|SGD|HKD)\b
Reading read_currency(std::string_view text, std::size_t at);

// Whether the three bytes at `at` begin a month name or are a currency code: the cheap test
// the scan makes before reading.
bool begins_month_name(std::string_view text, std::size_t at);
bool is_currency_code(std::string_view text, std::size_t at);

// Asked at nearly every candidate byte, so defined here to be inlined.
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

}  // namespace tarmelix::nlp
