// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/tf/session.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "tarmelix/common/log.hpp"
#include "tarmelix/common/out_of_memory.hpp"
#include "tarmelix/tf/fs_query.hpp"
#include "tarmelix/tf/path_text.hpp"

namespace tarmelix::tf {
namespace {

// The text of an output that could not be allocated: its name and the size asked for.
std::string output_too_large(const std::string& name, std::size_t batch) {
    constexpr std::size_t kFloatBytes = sizeof(float);
    const std::string bytes = batch <= std::numeric_limits<std::size_t>::max() / kFloatBytes
                                  ? std::to_string(batch * kFloatBytes) + " bytes"
                                  : "more bytes than memory can address";
    return "cannot allocate output '" + name + "' of shape (" + std::to_string(batch) +
           ", 1): " + bytes;
}

// A list of names for a log field: ["a", "b"].
std::string name_list(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        text += names[i];
        text += '"';
    }
    text += ']';
    return text;
}

}  // namespace

std::expected<TfSession, SessionError> TfSession::from_saved_model(
    std::string id, const std::filesystem::path& path, std::vector<std::string> input_ops,
    std::vector<std::string> output_ops, SessionConfig config) {
    std::string text = path_text(path);
    if (!entry_exists(path)) return std::unexpected(SessionError::path_not_found(std::move(text)));

    log::emit(log::Level::Info, "Loading SavedModel", {{"model", text}});
    if (log::enabled())
        log::emit(log::Level::Debug, "Session ops",
                  {{"input_ops", name_list(input_ops)}, {"output_ops", name_list(output_ops)}});
    return TfSession(std::move(id), std::move(input_ops), std::move(output_ops), config);
}

std::expected<std::vector<NamedArray>, SessionError> TfSession::run(
    std::span<const NamedArray> inputs) {
    auto start = std::chrono::steady_clock::now();
    if (!active_) return std::unexpected(SessionError::inactive(id_));

    if (log::enabled()) {
        for (const NamedArray& input : inputs) {
            if (std::find(input_ops_.begin(), input_ops_.end(), input.first) == input_ops_.end())
                log::emit(log::Level::Warn, "Unknown input op",
                          {{"input", input.first}, {"expected", name_list(input_ops_)}});
        }
    }

    // Only the first input decides the batch; a zero-dimensional array is one sample.
    std::size_t batch = 1;
    if (!inputs.empty() && inputs.front().second.ndim() > 0)
        batch = inputs.front().second.shape().front();

    std::vector<NamedArray> outputs;
    outputs.reserve(output_ops_.size());
    for (const std::string& name : output_ops_) {
        try {
            outputs.emplace_back(name, ArrayF32::zeros({batch, 1}));
        } catch (const std::bad_alloc&) {
            throw common::OutOfMemory(output_too_large(name, batch));
        }
    }

    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ++inference_count_;
    total_time_us_ += static_cast<std::uint64_t>(elapsed.count());
    return outputs;
}

void TfSession::close() {
    if (!active_) return;
    log::emit(log::Level::Info, "Closing session", {{"session", id_}});
    active_ = false;
}

}  // namespace tarmelix::tf
