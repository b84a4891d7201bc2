#pragma once

// File-system queries that never fail: any error reads as "nothing there".

#include <filesystem>

namespace tarmelix::tf {

// Whether `path` names an existing entry, following symbolic links. Errors, dangling links and
// paths holding a NUL byte (which the system would silently cut short, so they would name a
// different entry) all count as absent.
bool entry_exists(const std::filesystem::path& path);

// Whether the path holds a NUL byte and so cannot name any entry.
bool holds_nul(const std::filesystem::path& path);

}  // namespace tarmelix::tf
