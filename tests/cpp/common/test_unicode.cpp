#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "tarmelix/common/unicode.hpp"

namespace u = tarmelix::unicode;

namespace {

struct LowerCase {
    const char* input;
    const char* expected;
};

TEST(ToLower, FollowsUnicodeDefaultFullMapping) {
    const LowerCase cases[] = {
        {"", ""},
        {"BULLISH Beat 123 $!", "bullish beat 123 $!"},
        {"ΣΑΣ", "σας"},                // final sigma at the end of a word
        {"ΟΔΟΣ ΣΑΣ", "οδος σας"},      // ... of every word
        {"\xC4\xB0", "i\xCC\x87"},     // U+0130 grows to i + combining dot
        {"\xE1\xBA\x9E", "\xC3\x9F"},  // capital sharp s
        {"STRASSE Straße", "strasse straße"},
        {"\xC7\x85", "\xC7\x86"},  // title-case digraph
        {"\xE2\x84\xAA", "k"},     // Kelvin sign lowers to ASCII k
        {"ÉCLAIR À L'ÉTÉ", "éclair à l'été"},
    };
    for (const auto& c : cases) EXPECT_EQ(u::to_lower(c.input), c.expected) << c.input;
}

TEST(ToLower, AsciiFastPathMatchesIcuPath) {
    // A trailing non-ASCII letter forces the ICU path for the same ASCII prefix.
    for (int c = 0; c < 128; ++c) {
        const std::string ascii(1, static_cast<char>(c));
        EXPECT_EQ(u::to_lower(ascii) + "\xC3\xA9", u::to_lower(ascii + "\xC3\x89")) << c;
    }
}

TEST(ToLower, IntoReusedBufferReplacesItsContent) {
    std::string buffer = "a much longer previous content than any word below";
    for (const char* word : {"\xCE\xA3\xCE\x91\xCE\xA3", "BEAT", "", "\xC4\xB0X"}) {
        u::to_lower_into(word, buffer);
        EXPECT_EQ(buffer, u::to_lower(word)) << word;
    }
    EXPECT_EQ(buffer, "i\xCC\x87x");
}

TEST(ToLower, IllFormedInputDoesNotCrash) {
    const std::string bad = "AB\xFF\xC3(\xED\xA0\x80Z";
    const std::string lowered = u::to_lower(bad);
    EXPECT_EQ(lowered.substr(0, 2), "ab");
}

TEST(CharacterProperties, AsciiFastPathMatchesIcu) {
    for (char32_t c = 0; c < 128; ++c) {
        const auto cp = static_cast<UChar32>(c);
        EXPECT_EQ(u::is_white_space(c), static_cast<bool>(u_isUWhiteSpace(cp))) << cp;
        EXPECT_EQ(u::is_alphabetic(c), static_cast<bool>(u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)))
            << cp;
        const int8_t type = u_charType(cp);
        EXPECT_EQ(u::is_numeric(c), type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                                        type == U_OTHER_NUMBER)
            << cp;
    }
}

TEST(CharacterProperties, NonAscii) {
    for (char32_t c : {0x85u, 0xA0u, 0x1680u, 0x2009u, 0x2028u, 0x2029u, 0x202Fu, 0x3000u})
        EXPECT_TRUE(u::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {0x1Cu, 0x200Bu, 0xFEFFu, 0x180Eu})  // separators that are not white space
        EXPECT_FALSE(u::is_white_space(c)) << std::hex << static_cast<unsigned>(c);

    for (char32_t c : {0xC9u, 0xDFu, 0x3A3u, 0x4E2Du, 0x5D0u, 0x345u})  // 0x345: alphabetic mark
        EXPECT_TRUE(u::is_alphabetic(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {0x301u, 0x5Fu, 0x20ACu, 0x663u})
        EXPECT_FALSE(u::is_alphabetic(c)) << std::hex << static_cast<unsigned>(c);

    // Nd (Arabic-Indic three, full-width 3), Nl (Roman numeral twelve), No (superscript two).
    for (char32_t c : {0x663u, 0xFF13u, 0x216Bu, 0xB2u, 0xBDu}) EXPECT_TRUE(u::is_numeric(c));
    for (char32_t c : {0x301u, 0x4E00u, 0x20ACu}) EXPECT_FALSE(u::is_numeric(c));
}

TEST(SplitWhiteSpace, CutsAtRunsOfUnicodeWhiteSpace) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(u::split_white_space(""), V{});
    EXPECT_EQ(u::split_white_space(" \t\r\n\v\f"), V{});
    EXPECT_EQ(u::split_white_space("  rate  hike\n"), (V{"rate", "hike"}));
    EXPECT_EQ(u::split_white_space("a\xC2\xA0"
                                   "b\xE3\x80\x80"
                                   "c\xC2\x85"
                                   "d\xE2\x80\xA8"),
              (V{"a", "b", "c", "d"}));
    // Zero-width space and the ASCII information separators are not white space.
    EXPECT_EQ(u::split_white_space("a\xE2\x80\x8B"
                                   "b\x1C"
                                   "c"),
              (V{"a\xE2\x80\x8B"
                 "b\x1C"
                 "c"}));
    // An ill-formed byte is part of a word, never a separator.
    EXPECT_EQ(u::split_white_space("x\xFF y\xC2"), (V{"x\xFF", "y\xC2"}));
}

TEST(TrimNonAlphanumeric, RemovesOnlyEdgeCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"!!!", ""},
        {"(beat!)", "beat"},
        {"beat's", "beat's"},
        {"year-over-year,", "year-over-year"},
        {"\xC2\xAB"
         "caf\xC3\xA9\xC2\xBB",
         "caf\xC3\xA9"},           // guillemets around a precomposed letter
        {"cafe\xCC\x81", "cafe"},  // a combining acute at the end is not a letter
        {"\xCC\x81"
         "abc",
         "abc"},
        {"\xE2\x82\xAC\xD9\xA3", "\xD9\xA3"},  // euro sign, then an Arabic-Indic digit
        {"\xE2\x85\xAB.", "\xE2\x85\xAB"},     // Roman numeral (Nl)
        {"\xFF"
         "a\xE2\x82",
         "a"},  // ill-formed bytes at both ends
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(u::trim_non_alphanumeric(input), expected) << input;
}

}  // namespace
