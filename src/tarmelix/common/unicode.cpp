/*
 * Classifies, lower-cases, splits and trims UTF-8 text, testing ASCII by hand and sending other
 * characters to ICU. Lower-casing uses a per-thread root-locale case map; for_each_word classifies
 * through classify_non_ascii, and trim walks characters both ways through the utf8 decoders.
 */
#include "tarmelix/common/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "tarmelix/common/utf8.hpp"

namespace tarmelix::unicode {
namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool ascii_alphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct CaseMapDeleter {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Opened on a thread's first call and closed when the thread ends, so threads never share a
// UCaseMap; failing to open throws runtime_error from that call.
UCaseMap* root_case_map() {
    thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* created = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU case map could not be opened");
        return std::unique_ptr<UCaseMap, CaseMapDeleter>(created);
    }();
    return map.get();
}

}  // namespace

void to_lower_into(std::string_view text, std::string& out) {
    if (is_ascii(text)) {
        out.assign(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    // ICU takes 32-bit lengths; lower-casing can grow the text (U+0130 becomes two code points,
    // three bytes), so the result may need more room than the input.
    constexpr std::size_t kLimit = std::numeric_limits<int32_t>::max() / 3;
    // Keeps the input length and the 16-byte headroom castable to int32_t for ICU.
    if (text.size() > kLimit) throw std::length_error("text too long to lower-case");
    // A first guess of input length plus 16 bytes; text whose result fits needs one ICU call.
    out.resize(text.size() + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        // On overflow ICU reports the length it needs; the second attempt gets exactly that room.
        // Two overflows in a row fall through to the throw below.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error("ICU lower-casing failed");
        // ICU returns the written length, which trims the unused headroom.
        out.resize(static_cast<std::size_t>(length));
        return;
    }
    throw std::runtime_error("ICU lower-casing failed");
}

std::string to_lower(std::string_view text) {
    std::string lowered;
    to_lower_into(text, lowered);
    return lowered;
}

bool is_white_space(char32_t code_point) {
    // ASCII white space is space and tab through carriage return; other code points follow ICU's
    // White_Space property.
    if (code_point < 0x80) return detail::ascii_white_space(static_cast<unsigned char>(code_point));
    return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool is_alphabetic(char32_t code_point) {
    // Only ASCII letters; digits are alphanumeric but not alphabetic.
    if (code_point < 0x80)
        return ascii_alphanumeric(static_cast<unsigned char>(code_point)) &&
               !(code_point >= '0' && code_point <= '9');
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t code_point) {
    if (code_point < 0x80) return code_point >= '0' && code_point <= '9';
    // Decimal digits, letter numerals and other numerals all count.
    const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(code_point));
    return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

namespace detail {
CharClass classify_non_ascii(std::string_view text, std::size_t pos) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    return {decoded.length, is_white_space(decoded.code_point)};
}
}  // namespace detail

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    for_each_word(text, [&](std::string_view word) { words.push_back(word); });
    return words;
}

std::string_view trim_non_alphanumeric(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[begin]);
        if (lead < 0x80) {
            if (ascii_alphanumeric(lead)) break;
            ++begin;
            continue;
        }
        // A non-ASCII lead is decoded so the scan steps over the whole multi-byte character.
        const utf8::Decoded decoded = utf8::decode(text, begin);
        if (is_alphanumeric(decoded.code_point)) break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    // Stops at begin, so a text with no alphanumeric character gives an empty view: "--" leaves
    // begin and end at 2.
    while (end > begin) {
        const unsigned char last = static_cast<unsigned char>(text[end - 1]);
        if (last < 0x80) {
            if (ascii_alphanumeric(last)) break;
            --end;
            continue;
        }
        // decode_before steps back over the character ending at end, so multi-byte trailing
        // punctuation goes in one step.
        const utf8::Decoded decoded = utf8::decode_before(text, end);
        if (is_alphanumeric(decoded.code_point)) break;
        end -= decoded.length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace tarmelix::unicode
