#pragma once

// The description of an exported model, as stored in its directory's model_metadata.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tarmelix/tf/timestamp.hpp"

namespace tarmelix::tf {

// One input or output layer of a model. dtype and shape are kept as written, not interpreted.
struct LayerInfo {
    std::string name;
    std::string dtype;
    std::vector<std::uint64_t> shape;

    bool operator==(const LayerInfo&) const = default;
};

struct ModelMetadata {
    std::string name;
    std::string framework;
    std::string version;
    std::vector<LayerInfo> inputs;
    std::vector<LayerInfo> outputs;
    // Kept as written; never parsed.
    std::string trained_at;
    // A JSON object of training settings; kept, never exposed.
    nlohmann::json hyperparams = nlohmann::json::object();

    bool operator==(const ModelMetadata&) const = default;
};

// Parses the text of a metadata file. Each record may be written as an object (members in any
// order, unknown members ignored, none twice) or as an array of its field values in field
// order. On failure the text says what was wrong, for diagnostics only.
std::expected<ModelMetadata, std::string> parse_metadata(std::string_view text);

// The metadata assumed for a directory without a metadata file: named after the path's last
// normal component, "tensorflow" 0.1.0, no layers, trained `now`.
ModelMetadata default_metadata(const std::filesystem::path& model_path, UtcNanos now);

}  // namespace tarmelix::tf
