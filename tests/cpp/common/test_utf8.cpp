// The UTF-8 decoder: repair of ill-formed input, and decoding backwards the way forwards does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarmelix/common/utf8.hpp"

namespace tarmelix::utf8 {
namespace {

// Each maximal ill-formed subpart becomes one U+FFFD (EF BF BD). A truncated prefix of a valid
// sequence counts as one subpart. A byte that no valid sequence can continue with, as after C0, E0
// 80 or ED A0, starts a new subpart.
TEST(Utf8Repair, ReplacesEachMaximalIllFormedSubpartOnce) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string repaired;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},                        // overlong lead bytes are never valid
        {"\xE0\x80\xAF", fffd + fffd + fffd},             // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE2\x82"
         "x",
         fffd + "x"},               // truncated sequence: one replacement
        {"\xF0\x9F\x98", fffd},     // truncated at the end
        {"\x80\x80", fffd + fffd},  // stray continuation bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::to_valid(c.bytes), c.repaired);
        // Valid means that repair changes nothing, which ties is_valid to to_valid in every case.
        EXPECT_EQ(utf8::is_valid(c.bytes), c.bytes == c.repaired);
    }
}

TEST(Utf8DecodeBefore, SplitsTextAsTheForwardDecodeDoes) {
    const std::string samples[] = {
        "plain",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
        "a\xE2\x82\xE2\x82\xAC",
        "\xC3\x82\x82\x82\x82\x82",
        "x\xF0\x9F\x98",
        "\xF4\x90\x80\x80\xED\xA0\x80",
        "\x80\xBF\xC0\xAF\xFF",
    };
    for (const std::string& text : samples) {
        std::vector<Decoded> forward;
        // Each step advances by the decoded length, so every decode, valid or not, must consume at
        // least one byte for either loop to end.
        for (std::size_t at = 0; at < text.size(); at += forward.back().length)
            forward.push_back(decode(text, at));
        std::vector<Decoded> backward;
        for (std::size_t end = text.size(); end > 0; end -= backward.back().length)
            backward.push_back(decode_before(text, end));
        ASSERT_EQ(backward.size(), forward.size()) << text;
        for (std::size_t i = 0; i < forward.size(); ++i) {
            const Decoded& f = forward[i];
            // backward is in reverse order, so forward[i] pairs with backward[size − 1 − i]. The
            // ill-formed samples check that walking back groups stray continuation bytes and
            // truncated bytes into the same pieces as walking forward.
            const Decoded& b = backward[backward.size() - 1 - i];
            EXPECT_EQ(b.code_point, f.code_point) << text << " character " << i;
            EXPECT_EQ(b.length, f.length) << text << " character " << i;
            EXPECT_EQ(b.valid, f.valid) << text << " character " << i;
        }
    }
}

}  // namespace
}  // namespace tarmelix::utf8
