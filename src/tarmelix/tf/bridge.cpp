// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/tf/bridge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "tarmelix/common/log.hpp"
#include "tarmelix/common/utf8.hpp"
#include "tarmelix/tf/fs_query.hpp"
#include "tarmelix/tf/path_text.hpp"

namespace tarmelix::tf {
namespace {

namespace fs = std::filesystem;

// The whole file as bytes, or nothing when it cannot be read. Only a regular file is read: a
// directory cannot be, and a FIFO or a device could block forever or never end (the open does
// not wait for a FIFO's writer). A file larger than kLargestMetadataFile is not read at all,
// judged by the open file itself and again while reading, so one that grows in between is
// still cut off.
std::optional<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > kLargestMetadataFile) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (content.size() + static_cast<std::size_t>(got) > kLargestMetadataFile) {
            ok = false;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

}  // namespace

fs::path metadata_path(const fs::path& model_path) {
    // operator/ adds a separator only when the left side is non-empty and does not end in one.
    return model_path / "model_metadata.json";
}

std::expected<PyTfBridge, BridgeError> PyTfBridge::create(fs::path model_path) {
    fs::path file = metadata_path(model_path);
    if (!entry_exists(file)) {
        ModelMetadata metadata = default_metadata(model_path, utc_now());
        log::emit(log::Level::Info, "No model_metadata.json found, generating defaults",
                  {{"path", path_text(model_path)}});
        return PyTfBridge(std::move(metadata), std::move(model_path));
    }

    std::optional<std::string> text = read_file(file);
    if (!text || !utf8::is_valid(*text))
        return std::unexpected(BridgeError::reading(path_text(file)));

    auto metadata = parse_metadata(*text);
    if (!metadata) return std::unexpected(BridgeError::parsing());

    log::emit(log::Level::Info, "Loaded model metadata",
              {{"name", metadata->name}, {"framework", metadata->framework}});
    return PyTfBridge(std::move(*metadata), std::move(model_path));
}

ValidationReport PyTfBridge::validate() const {
    ValidationReport report;
    if (!entry_exists(model_path_ / "saved_model.pb"))
        report.issues.emplace_back("saved_model.pb not found");
    else
        log::emit(log::Level::Debug, "Found saved_model.pb");

    // A variables folder matters only for a graph without one; ask about saved_model.pb again
    // so the report follows the directory as it is now.
    if (entry_exists(model_path_ / "variables"))
        log::emit(log::Level::Debug, "Found variables/ directory");
    else if (!entry_exists(model_path_ / "saved_model.pb"))
        report.issues.emplace_back("variables/ directory not found");

    if (entry_exists(model_path_ / "frozen_graph.pb"))
        log::emit(log::Level::Debug, "Found frozen_graph.pb as alternative");

    if (metadata_.inputs.empty())
        report.warnings.emplace_back("No input layers defined in metadata");
    if (metadata_.outputs.empty())
        report.warnings.emplace_back("No output layers defined in metadata");
    return report;
}

}  // namespace tarmelix::tf
