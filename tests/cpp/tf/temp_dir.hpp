/*
 * Gives each test its own empty directory under the system temporary folder and removes it, with
 * everything written inside, when the object is destroyed. mkdtemp creates the directory and fills
 * in the XXXXXX suffix of the pattern in place, so the name is unique; write and mkdir then build
 * paths relative to it. Copying is deleted so that a single object owns and removes the tree.
 */
#pragma once

// A fresh directory under the system temporary folder, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarmelix::tf::testing {

class TempDir {
  public:
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX inside this buffer, so it must be a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarmelix_tf_XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `content` to the relative path `name`, creating parent folders.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view content) {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        // Binary mode writes the bytes exactly as given, with no newline translation.
        std::ofstream out(file, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }
    std::filesystem::path mkdir(const std::filesystem::path& name) {
        std::filesystem::path dir = path_ / name;
        std::filesystem::create_directories(dir);
        return dir;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tarmelix::tf::testing
