/*
 * Decodes UTF-8 one character at a time, both forward with decode and backward with decode_before,
 * which calls decode from each candidate start. It also checks whole strings, with a fast path
 * that skips ASCII eight bytes at a time, encodes code points with append, and repairs text
 * through to_valid. An ill-formed sequence yields U+FFFD. Its length covers only the lead byte and
 * the continuation bytes accepted before the failure, so the next decode starts at the byte that
 * broke the sequence.
 */
#include "tarmelix/common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tarmelix::utf8 {
namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

// Expects pos < text.size(). Example: for "\xE2\x82!" the lead E2 needs two more bytes. 0x82 fits
// 80..BF, so the length becomes 2. Then '!' fails, and the result is {U+FFFD, 2, false}.
Decoded decode(std::string_view text, std::size_t pos) {
    auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte_at(pos);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t needed = 0;
    // The second byte's range is narrower for some leads: that is what excludes overlong
    // forms, surrogates and code points above U+10FFFF.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    if (in(lead, 0xC2, 0xDF)) {
        needed = 1;
        value = lead & 0x1F;
    } else if (in(lead, 0xE0, 0xEF)) {
        needed = 2;
        value = lead & 0x0F;
        // E0 followed by a byte below A0 would be an overlong form, and ED followed by a byte
        // above 9F would encode a surrogate.
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5..FF can never start a character, so each counts as a
        // one-byte subpart.
        return {kReplacement, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t i = 0; i < needed; ++i) {
        std::size_t at = pos + 1 + i;
        // A truncated sequence and a bad continuation byte both stop here, before that byte is
        // counted.
        if (at >= text.size()) return {kReplacement, length, false};
        unsigned char next = byte_at(at);
        bool fits = i == 0 ? in(next, second_low, second_high) : in(next, 0x80, 0xBF);
        if (!fits) return {kReplacement, length, false};
        value = (value << 6) | (next & 0x3F);
        ++length;
    }
    return {value, length, true};
}

// Needs end > 0. Example: for "a\xE2\x82\xAC" with end 4, the loop steps back over AC and 82 and
// stops at E2 (index 1). decode(1) has length 3, and 1 + 3 = 4, so the euro sign is returned.
Decoded decode_before(std::string_view text, std::size_t end) {
    // A character is at most four bytes: step back over up to three continuation bytes to a
    // possible start, and take what decodes from there if it ends exactly at `end`.
    std::size_t start = end - 1;
    for (int back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
        --start;
    }
    for (; start < end; ++start) {
        const Decoded decoded = decode(text, start);
        if (start + decoded.length == end) return decoded;
    }
    return {kReplacement, 1, false};
}

bool is_valid(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII eight bytes at a time, as most text is; decode only what is not.
        std::uint64_t word = 0;
        // The memcpy reads eight bytes without alignment or aliasing concerns. If no high bit is
        // set in the word, all eight bytes are ASCII.
        while (pos + 8 <= text.size() &&
               (std::memcpy(&word, text.data() + pos, 8), !(word & kHighBits)))
            pos += 8;
        if (pos == text.size()) break;
        // A lone ASCII byte advances by one here, so decode is only called on bytes of 0x80 or
        // above.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded d = decode(text, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

// The code point's size picks the number of bytes. Example: U+20AC gives 0xE0|2, then
// 0x80|(0x82&0x3F), then 0x80|0x2C, which is E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string to_valid(std::string_view bytes) {
    // Well-formed input is copied unchanged without being decoded a second time.
    if (is_valid(bytes)) return std::string(bytes);
    std::string out;
    // Each one-byte ill-formed subpart turns into three bytes, so the output can outgrow the
    // input. The extra 8 is only a reserve hint.
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        Decoded d = decode(bytes, pos);
        if (d.valid)
            out.append(bytes.substr(pos, d.length));
        else
            append(out, kReplacement);
        // decode always consumes at least one byte, so the loop always advances.
        pos += d.length;
    }
    return out;
}

}  // namespace tarmelix::utf8
