/*
 * A path holding a NUL byte counts as absent, and exists reports any other error through an
 * error_code, so neither query throws.
 */
#include "tarmelix/tf/fs_query.hpp"

#include <system_error>

namespace tarmelix::tf {

bool holds_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

bool entry_exists(const std::filesystem::path& path) {
    if (holds_nul(path)) return false;
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace tarmelix::tf
