// The Unicode helpers on arbitrary bytes: lower-casing (both forms agree; ASCII lower-cases as
// ASCII; well-formed text stays well-formed), splitting (non-empty words in order, separated only
// by white space), trimming (a piece of the text with alphanumeric ends) and the UTF-8 decoder
// (repair yields well-formed text and leaves well-formed text as it is).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "tarmelix/common/unicode.hpp"
#include "tarmelix/common/utf8.hpp"

namespace {

namespace unicode = tarmelix::unicode;
namespace utf8 = tarmelix::utf8;

bool is_ascii(std::string_view text) {
    // ASCII means every byte has its high bit clear.
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// Whether every character of a well-formed piece satisfies `property`.
template <class Property>
bool all_characters(std::string_view text, Property property) {
    for (std::size_t at = 0; at < text.size();) {
        // The loop steps by the decoder's length, so it ends only because that length is at least
        // 1, which check_decoder asserts.
        const utf8::Decoded c = utf8::decode(text, at);
        if (!property(c.code_point)) return false;
        at += c.length;
    }
    return true;
}

void check_lower_case(std::string_view text) {
    const std::string lower = unicode::to_lower(text);
    // Seeded with unrelated content, so to_lower_into must replace what the string holds rather
    // than append to it.
    std::string reused = "left over from an earlier word";
    unicode::to_lower_into(text, reused);
    FUZZ_EXPECT(reused == lower, "to_lower_into differs from to_lower");
    if (is_ascii(text)) {
        std::string ascii(text);
        // The program runs in the "C" locale unless it changes it, so std::tolower maps only A-Z
        // here.
        for (char& c : ascii) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FUZZ_EXPECT(lower == ascii, "ASCII text not lower-cased as ASCII");
    }
    // Only well-formed input must give well-formed output; nothing is asserted about the output
    // for ill-formed input.
    if (utf8::is_valid(text)) FUZZ_EXPECT(utf8::is_valid(lower), "lower case is ill-formed");
}

void check_split(std::string_view text, bool well_formed) {
    std::vector<std::string_view> visited;
    unicode::for_each_word(text, [&](std::string_view word) { visited.push_back(word); });
    // The comparison is by content: both ways of splitting must yield the same words in the same
    // order.
    FUZZ_EXPECT(visited == unicode::split_white_space(text), "split differs from for_each_word");
    std::size_t gap_start = 0;
    for (std::string_view word : visited) {
        FUZZ_EXPECT(!word.empty(), "an empty word");
        // The offset comes from pointer arithmetic, which relies on each word being a view into
        // the text itself.
        const auto offset = static_cast<std::size_t>(word.data() - text.data());
        FUZZ_EXPECT(offset >= gap_start && offset + word.size() <= text.size(),
                    "a word outside the text or out of order");
        if (well_formed) {
            // The gap from the previous word's end to this word must be all white space: in "ab
            // cd" the second word's offset is 4, gap_start is 2 and the gap is two spaces.
            FUZZ_EXPECT(
                all_characters(text.substr(gap_start, offset - gap_start), unicode::is_white_space),
                "words separated by something other than white space");
            FUZZ_EXPECT(!unicode::is_white_space(utf8::decode(word, 0).code_point),
                        "a word starts with white space");
        }
        gap_start = offset + word.size();
    }
    if (well_formed)
        FUZZ_EXPECT(all_characters(text.substr(gap_start), unicode::is_white_space),
                    "text after the last word is not white space");
}

void check_trim(std::string_view text, bool well_formed) {
    const std::string_view trimmed = unicode::trim_non_alphanumeric(text);
    // An empty result may point anywhere, which is why the check below exempts it from the bounds
    // test.
    const auto offset = static_cast<std::size_t>(trimmed.data() - text.data());
    FUZZ_EXPECT(
        trimmed.empty() || (offset <= text.size() && offset + trimmed.size() <= text.size()),
        "trimmed text is not a piece of the text");
    if (!well_formed || trimmed.empty()) return;
    const auto not_alphanumeric = [](char32_t c) { return !unicode::is_alphanumeric(c); };
    FUZZ_EXPECT(all_characters(text.substr(0, offset), not_alphanumeric) &&
                    all_characters(text.substr(offset + trimmed.size()), not_alphanumeric),
                "trimming removed an alphanumeric character");
    char32_t last = 0;
    // This walks every character with a property that always holds, only to capture the last one
    // in last.
    all_characters(trimmed, [&](char32_t c) { return last = c, true; });
    // Both ends must be alphanumeric; for a one-character result the first and the last character
    // are the same one.
    FUZZ_EXPECT(unicode::is_alphanumeric(utf8::decode(trimmed, 0).code_point) &&
                    unicode::is_alphanumeric(last),
                "trimmed text has a non-alphanumeric end");
}

void check_decoder(std::string_view text, bool well_formed) {
    const std::string repaired = utf8::to_valid(text);
    FUZZ_EXPECT(utf8::is_valid(repaired), "repaired text is ill-formed");
    FUZZ_EXPECT(!well_formed || repaired == text, "repair changed well-formed text");
    std::string rebuilt;
    // Decoding step by step and re-encoding must rebuild exactly what to_valid returns, with each
    // ill-formed sequence turned into U+FFFD.
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded c = utf8::decode(text, at);
        FUZZ_EXPECT(c.length >= 1 && at + c.length <= text.size(), "decoder stepped outside");
        FUZZ_EXPECT(c.valid || c.code_point == U'\uFFFD', "ill-formed bytes not U+FFFD");
        utf8::append(rebuilt, c.code_point);
        at += c.length;
    }
    FUZZ_EXPECT(rebuilt == repaired, "decoding and re-encoding differs from repair");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarmelix::fuzz::as_text(data, size);
    // Validity is computed once, and checks that decode characters as white space or alphanumeric
    // run only on well-formed input.
    const bool well_formed = utf8::is_valid(text);
    check_lower_case(text);
    check_split(text, well_formed);
    check_trim(text, well_formed);
    check_decoder(text, well_formed);
    return 0;
}
