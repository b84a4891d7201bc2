// The size walk of the model bridge.

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarmelix/tf/bridge.hpp"
#include "tarmelix/tf/fs_query.hpp"

namespace tarmelix::tf {
namespace {

struct DirectoryCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Appends the names of the entries of directory `path` (without "." and "..") to `out`.
// Returns false when the directory cannot be opened.
bool list_directory(const std::string& path, std::vector<std::string>& out) {
    std::unique_ptr<DIR, DirectoryCloser> dir(opendir(path.c_str()));
    if (!dir) return false;
    // readdir ends with nullptr both at the end and on error; whatever was read counts, the
    // rest is skipped.
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.emplace_back(name);
    }
    return true;
}

}  // namespace

std::uint64_t dir_size(const std::filesystem::path& path) {
    // An explicit stack instead of recursion: trees can be deep. Directories are identified
    // by device and inode, and each is walked once, so a symbolic link to an ancestor (or to a
    // directory already counted) adds nothing and cannot make the walk loop.
    if (holds_nul(path)) return 0;
    std::set<std::pair<dev_t, ino_t>> seen_directories;
    std::vector<std::string> pending{path.native()};
    std::vector<std::string> names;
    std::uint64_t total = 0;

    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();

        struct stat info {};
        if (::stat(current.c_str(), &info) != 0) continue;  // absent or unreachable: 0
        if (S_ISREG(info.st_mode)) {
            total += static_cast<std::uint64_t>(info.st_size);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) continue;  // sockets, devices, FIFOs: nothing to list
        if (!seen_directories.emplace(info.st_dev, info.st_ino).second) continue;

        names.clear();
        if (!list_directory(current, names)) continue;
        std::string prefix = current;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        for (std::string& name : names) pending.push_back(prefix + name);
    }
    return total;
}

}  // namespace tarmelix::tf
