#pragma once

// Turning file-system paths into text for names, ids and messages.

#include <filesystem>
#include <optional>
#include <string>

namespace tarmelix::tf {

// The path as UTF-8 text, each ill-formed byte sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The last normal component of `path` as text (ill-formed UTF-8 replaced): trailing separators
// and "." components are ignored, and there is none when the path is empty, "/", "." or ends
// in "..".
std::optional<std::string> last_normal_component(const std::filesystem::path& path);

}  // namespace tarmelix::tf
