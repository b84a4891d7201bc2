/*
 * Checks the financial entity extractor and the money parser against fixed examples. Each
 * extractor case gives the input text and the exact list of entities expected, with their own
 * text, type and byte offsets. The cases pin down the order of the output, overlapping matches,
 * Unicode digits and spaces, and how invalid UTF-8 stops a match without failing the call.
 * parse_money is tested on its own, and extract_amounts combines the two by keeping only the money
 * entities that parse. PrintTo sits in the library namespace so that GoogleTest finds it by
 * argument lookup and prints entities readably when a comparison fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tarmelix/nlp/ner.hpp"

namespace tarmelix::nlp {
// Readable failure output for entity lists.
void PrintTo(const NEREntity& e, std::ostream* os) {
    *os << '{' << e.text << ", " << display_text(e.entity_type) << ", " << e.start << ", " << e.end
        << '}';
}
}  // namespace tarmelix::nlp

namespace {

using tarmelix::nlp::EntityType;
using tarmelix::nlp::FinancialNER;
using tarmelix::nlp::NEREntity;
using tarmelix::nlp::parse_money;

using Entities = std::vector<NEREntity>;
// Short aliases keep each expected entity list on one line.
constexpr auto Money = EntityType::Money;
constexpr auto Percent = EntityType::Percent;
constexpr auto Ticker = EntityType::Ticker;
constexpr auto Date = EntityType::Date;
constexpr auto Currency = EntityType::Currency;

// Whole vectors are compared, so text, type, offsets and order must all match. End offsets are
// exclusive, and a money span starts at the dollar sign while its text leaves the sign out:
// "$5.2B" gives text "5.2B" with offsets 0 and 5.
TEST(Ner, ExtractExamples) {
    const FinancialNER ner;
    const struct {
        std::string text;
        Entities expected;
    } cases[] = {
        {"", {}},
        {"Revenue rose to $1.5 billion", {{"1.5 billion", Money, 16, 28}}},
        {"$2,500,000", {{"2,500,000", Money, 0, 10}}},
        {"$5.2B", {{"5.2B", Money, 0, 5}}},
        {"$3 k", {{"3", Money, 0, 2}}},
        {"$5 Billion", {{"5 B", Money, 0, 4}}},
        {"$1,000,000.", {{"1,000,000.", Money, 0, 11}}},
        {"$.", {{".", Money, 0, 2}}},
        {"$5.5%", {{"5.5", Money, 0, 4}, {"5.5%", Percent, 1, 5}}},
        {"$AAPL and (MSFT)", {{"AAPL", Ticker, 0, 5}, {"MSFT", Ticker, 10, 16}}},
        {"$BRK.B", {{"BRK.B", Ticker, 0, 6}}},
        {"$ABCDEF", {{"ABCDE", Ticker, 0, 6}}},
        {"(USD)", {{"USD", Ticker, 0, 5}, {"USD", Currency, 1, 4}}},
        {"USDT", {}},
        {"5% and 5.5 percent, 25 basis points or 25bps",
         {{"5%", Percent, 0, 2},
          {"5.5 percent", Percent, 7, 18},
          {"25 basis points", Percent, 20, 35},
          {"25bps", Percent, 39, 44}}},
        {"5 percentage", {{"5 percent", Percent, 0, 9}}},
        {"March 15, 2024 and March 15 2024 not Mar 15, 2024",
         {{"March 15, 2024", Date, 0, 14}, {"March 15 2024", Date, 19, 32}}},
        // Offsets are bytes: the euro sign takes three.
        {"\xE2\x82\xAC $5", {{"5", Money, 4, 6}}},
        // Unicode digits and white space count for \d and \s.
        {"$\xD9\xA3 June\xC2\xA0"
         "1\xE3\x80\x80"
         "2024",
         {{"\xD9\xA3", Money, 0, 3},
          {"June\xC2\xA0"
           "1\xE3\x80\x80"
           "2024",
           Date, 4, 18}}},
        // White_Space includes NEL; a letter before a code removes its word boundary.
        {"$5\xC2\x85M EUR \xC3\xA9USD", {{"5\xC2\x85M", Money, 0, 5}, {"EUR", Currency, 6, 9}}},
        // Rules are grouped in rule order, not sorted by position.
        {"USD 1% $X", {{"1%", Percent, 4, 6}, {"X", Ticker, 7, 9}, {"USD", Currency, 0, 3}}},
    };
    for (const auto& c : cases) {
        // Streaming the input names the failing case, since the table rows carry no labels.
        EXPECT_EQ(ner.extract(c.text), c.expected) << c.text;
    }
}

// The text of an entity before an invalid byte is not joined to the text after it. Matching
// resumes past that byte, so "USD" is still found at offsets 5 to 8, while the dollar sign
// directly before an invalid byte yields nothing.
TEST(Ner, IllFormedUtf8IsABarrierNotAFailure) {
    const FinancialNER ner;
    const Entities got = ner.extract(
        "$5 \xFF USD $\xFF"
        "7");
    EXPECT_EQ(got, (Entities{{"5", Money, 0, 2}, {"USD", Currency, 5, 8}}));
    // Past an invalid byte PCRE2 may report a match that begins later than where it was asked;
    // the entity is the later one, found where it begins, not a span from the earlier position.
    EXPECT_EQ(ner.extract("5\xFF"
                          "5%"),
              (Entities{{"5%", Percent, 2, 4}}));
    // The partial "June" before the invalid byte is not merged into a date. Only the full date
    // after the byte is reported, at offsets 5 to 17.
    EXPECT_EQ(ner.extract("June\xFF"
                          "June 1, 2024"),
              (Entities{{"June 1, 2024", Date, 5, 17}}));
}

// A suffix scales the number only where these cases show it. "B", "M", "K", "billion" and
// "Trillion" scale, but "7 thousand", "3 k", "2bn" and "1 mm" keep the bare number. Leading dollar
// signs and commas are dropped ("1,,2" gives 12), while a lone dot, a second dot, a minus sign and
// non-ASCII digits give no value.
TEST(Ner, ParseMoney) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1.5 billion", 1.5e9},
        {"2,500,000", 2.5e6},
        {"5.2B", 5.2e9},
        {"100M", 1e8},
        {"3K", 3000.0},
        {"3", 3.0},
        {"5 B", 5e9},
        {"1,000,000.", 1e6},
        {"$$7", 7.0},
        {"7 thousand", 7.0},
        {"2 trillion", 2e12},
        {"4 Trillion", 4e12},
        {"5.", 5.0},
        {".5", 0.5},
        {"3 k", 3.0},
        {"2bn", 2.0},
        {"1 mm", 1.0},
        {"1,,2", 12.0},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"$", std::nullopt},
        {"-5", std::nullopt},
        {"\xD9\xA3", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_money(c.text);
        // ASSERT ends the whole test when presence differs, so *c.expected below is read only when
        // both optionals hold a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.text;
        }
    }
}

TEST(Ner, ExtractAmountsKeepsReadableMoneyInOrder) {
    const FinancialNER ner;
    EXPECT_TRUE(ner.extract_amounts("").empty());
    // From the one money entity, 1.5 billion becomes 1.5e9.
    EXPECT_EQ(ner.extract_amounts("Revenue rose to $1.5 billion"), std::vector<double>{1.5e9});
    // "$." and "$1.2.3" do not parse and are dropped, the percent and the bracketed code add
    // nothing, and the two amounts that remain keep their text order.
    EXPECT_EQ(ner.extract_amounts("$. then $3K, $1.2.3 and $100M; 5% (USD)"),
              (std::vector<double>{3000.0, 1e8}));
}

// These upper-case names are what PrintTo shows for the entity type.
TEST(Ner, DisplayTexts) {
    EXPECT_EQ(tarmelix::nlp::display_text(Money), "MONEY");
    EXPECT_EQ(tarmelix::nlp::display_text(Percent), "PERCENT");
    EXPECT_EQ(tarmelix::nlp::display_text(Ticker), "TICKER");
    EXPECT_EQ(tarmelix::nlp::display_text(Date), "DATE");
    EXPECT_EQ(tarmelix::nlp::display_text(Currency), "CURRENCY");
}

}  // namespace
