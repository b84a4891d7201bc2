#pragma once

// An inference session over an exported model directory: it takes named float32 arrays,
// returns one named float32 array per output operation and keeps run statistics. It does not
// evaluate a model; outputs are zero-filled with one row per input row.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarmelix/tf/array.hpp"
#include "tarmelix/tf/errors.hpp"

namespace tarmelix::tf {

struct SessionConfig {
    std::uint64_t num_threads = 4;
    float memory_fraction = 0.5f;
    bool use_gpu = false;
    bool allow_growth = false;
    bool log_device_placement = false;

    // The default configuration (what SessionConfig{} gives) is the CPU preset.
    static SessionConfig cpu() { return SessionConfig{}; }
    static SessionConfig gpu() { return SessionConfig{4, 0.8f, true, true, false}; }

    bool operator==(const SessionConfig&) const = default;
};

// An operation name with its array.
using NamedArray = std::pair<std::string, ArrayF32>;

class TfSession {
  public:
    // Opens a session on `path`, which must exist (its contents are not examined).
    static std::expected<TfSession, SessionError> from_saved_model(
        std::string id, const std::filesystem::path& path, std::vector<std::string> input_ops,
        std::vector<std::string> output_ops, SessionConfig config);

    // One inference: a (batch, 1) zero array per output operation, where batch is the length
    // of the first axis of the first input (1 without inputs, or for a zero-dimensional
    // first input). Fails once the session is closed.
    std::expected<std::vector<NamedArray>, SessionError> run(std::span<const NamedArray> inputs);

    // Deactivates the session for good; closing again does nothing.
    void close();

    const std::string& id() const { return id_; }
    const std::vector<std::string>& input_ops() const { return input_ops_; }
    const std::vector<std::string>& output_ops() const { return output_ops_; }
    const SessionConfig& config() const { return config_; }
    // Successful runs so far.
    std::uint64_t inference_count() const { return inference_count_; }
    // Summed duration of the successful runs, in whole microseconds.
    std::uint64_t total_time_us() const { return total_time_us_; }
    bool active() const { return active_; }

  private:
    TfSession(std::string id, std::vector<std::string> input_ops,
              std::vector<std::string> output_ops, SessionConfig config)
        : id_(std::move(id)),
          input_ops_(std::move(input_ops)),
          output_ops_(std::move(output_ops)),
          config_(config) {}

    std::string id_;
    std::vector<std::string> input_ops_;
    std::vector<std::string> output_ops_;
    SessionConfig config_;
    std::uint64_t inference_count_ = 0;
    std::uint64_t total_time_us_ = 0;
    bool active_ = true;
};

}  // namespace tarmelix::tf
