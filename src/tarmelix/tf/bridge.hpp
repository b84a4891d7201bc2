#pragma once

// Inspection of an exported model directory: its metadata, whether the files a SavedModel
// needs are there, its size, and the source of a typed inference wrapper for it. The bridge
// never loads or runs the model.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tarmelix/tf/errors.hpp"
#include "tarmelix/tf/metadata.hpp"

namespace tarmelix::tf {

struct ValidationReport {
    // Critical problems: any of them makes the model invalid.
    std::vector<std::string> issues;
    // Non-critical remarks.
    std::vector<std::string> warnings;

    bool is_valid() const { return issues.empty(); }
};

class PyTfBridge {
  public:
    // Reads `model_path`/model_metadata.json, or makes up default metadata when there is no
    // such file. Fails only when the file exists but cannot be read or parsed.
    static std::expected<PyTfBridge, BridgeError> create(std::filesystem::path model_path);

    const ModelMetadata& metadata() const { return metadata_; }
    // The directory path exactly as given.
    const std::filesystem::path& model_path() const { return model_path_; }

    // Checks the directory for the SavedModel entries and the metadata for layers. Looks at
    // the file system again on every call.
    ValidationReport validate() const;

  private:
    PyTfBridge(ModelMetadata metadata, std::filesystem::path model_path)
        : metadata_(std::move(metadata)), model_path_(std::move(model_path)) {}

    ModelMetadata metadata_;
    std::filesystem::path model_path_;
};

// The largest model_metadata.json that is read (16 MiB): real ones hold a few kilobytes, and
// a larger one is refused as unreadable before any of it is loaded.
inline constexpr std::uintmax_t kLargestMetadataFile = std::uintmax_t{16} << 20;

// `model_path` joined with "model_metadata.json" by exactly one separator.
std::filesystem::path metadata_path(const std::filesystem::path& model_path);

// Total size in bytes of the regular files under `path` (or of `path` itself when it is a
// file), following symbolic links. Each directory is counted once, so link cycles end the
// walk rather than loop it. Anything unreadable counts as 0.
std::uint64_t dir_size(const std::filesystem::path& path);

// The C++ source of a typed inference wrapper for a model called `name`.
std::string generate_wrapper(std::string_view name);

}  // namespace tarmelix::tf
