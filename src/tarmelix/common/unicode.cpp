#include "tarmelix/common/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tarmelix::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool ascii_alphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the character starting at `pos` (pos < text.size()). An ill-formed sequence
// (overlong form, surrogate, beyond U+10FFFF, truncated) yields U+FFFD for its first byte only.
Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t code_point;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (text.size() - pos < length) return {kReplacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return {kReplacement, 1};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
        return {kReplacement, 1};
    return {code_point, length};
}

// Decodes the character that ends just before `end` (end > 0), consistently with decode_at.
Decoded decode_before(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    for (int back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
        --start;
    }
    const Decoded decoded = decode_at(text, start);
    if (start + decoded.length == end) return decoded;
    return {kReplacement, 1};
}

struct CaseMapDeleter {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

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

void to_lower_into(std::string_view utf8, std::string& out) {
    if (is_ascii(utf8)) {
        out.assign(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    // ICU takes 32-bit lengths; lower-casing can grow the text (U+0130 becomes two code points,
    // three bytes), so the result may need more room than the input.
    constexpr std::size_t kLimit = std::numeric_limits<int32_t>::max() / 3;
    if (utf8.size() > kLimit) throw std::length_error("text too long to lower-case");
    out.resize(utf8.size() + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                 utf8.data(), static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error("ICU lower-casing failed");
        out.resize(static_cast<std::size_t>(length));
        return;
    }
    throw std::runtime_error("ICU lower-casing failed");
}

std::string to_lower(std::string_view utf8) {
    std::string lowered;
    to_lower_into(utf8, lowered);
    return lowered;
}

bool is_white_space(char32_t code_point) {
    if (code_point < 0x80) return detail::ascii_white_space(static_cast<unsigned char>(code_point));
    return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool is_alphabetic(char32_t code_point) {
    if (code_point < 0x80)
        return ascii_alphanumeric(static_cast<unsigned char>(code_point)) &&
               !(code_point >= '0' && code_point <= '9');
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t code_point) {
    if (code_point < 0x80) return code_point >= '0' && code_point <= '9';
    const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(code_point));
    return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

namespace detail {
CharClass classify_non_ascii(std::string_view utf8, std::size_t pos) {
    const Decoded decoded = decode_at(utf8, pos);
    return {decoded.length, is_white_space(decoded.code_point)};
}
}  // namespace detail

std::vector<std::string_view> split_white_space(std::string_view utf8) {
    std::vector<std::string_view> words;
    for_each_word(utf8, [&](std::string_view word) { words.push_back(word); });
    return words;
}

std::string_view trim_non_alphanumeric(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[begin]);
        if (lead < 0x80) {
            if (ascii_alphanumeric(lead)) break;
            ++begin;
            continue;
        }
        const Decoded decoded = decode_at(utf8, begin);
        if (is_alphanumeric(decoded.code_point)) break;
        begin += decoded.length;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        const unsigned char last = static_cast<unsigned char>(utf8[end - 1]);
        if (last < 0x80) {
            if (ascii_alphanumeric(last)) break;
            --end;
            continue;
        }
        const Decoded decoded = decode_before(utf8, end);
        if (is_alphanumeric(decoded.code_point)) break;
        end -= decoded.length;
    }
    return utf8.substr(begin, end - begin);
}

}  // namespace tarmelix::unicode
