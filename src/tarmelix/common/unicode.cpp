#include "tarmelix/common/unicode.hpp"

#include <unicode/ucasemap.h>

#include <memory>
#include <stdexcept>

namespace tarmelix::unicode {
namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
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

std::string to_lower(std::string_view utf8) {
    if (is_ascii(utf8)) {
        std::string lowered(utf8);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    // Lower-casing can grow UTF-8 text (U+0130 becomes two code points); retry once with the
    // size ICU asks for.
    std::string lowered(utf8.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(root_case_map(), lowered.data(),
                                              static_cast<int32_t>(lowered.size()), utf8.data(),
                                              static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lowered.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error("ICU lower-casing failed");
        lowered.resize(static_cast<std::size_t>(length));
        return lowered;
    }
    throw std::runtime_error("ICU lower-casing failed");
}

}  // namespace tarmelix::unicode
