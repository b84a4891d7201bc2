/*
 * Tests PyTfBridge and the path helpers against real files made in a TempDir. create either reads
 * model_metadata.json from the model directory or, when that file is absent, builds default
 * metadata named after the last path component. validate looks for saved_model.pb and variables/
 * anew on each call and reports issues and warnings. dir_size is checked for summing regular files
 * through nested directories and links without looping, and a CapturingSink records the log events
 * these calls emit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/capturing_sink.hpp"
#include "tarmelix/common/log.hpp"
#include "tarmelix/tf/bridge.hpp"
#include "temp_dir.hpp"

namespace tarmelix::tf {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Has one input and one output, so validation adds no layer warnings when this file is used.
const char* const minimal_metadata = R"({"name": "fx-model beta", "framework": "keras",
  "version": "2", "inputs": [{"name": "x", "dtype": "float32", "shape": [1]}],
  "outputs": [{"name": "y", "dtype": "float32", "shape": [1]}], "trained_at": "t",
  "hyperparams": {}})";

TEST(MetadataPath, JoinsWithExactlyOneSeparator) {
    EXPECT_EQ(metadata_path("m").native(), "m/model_metadata.json");
    // A trailing separator is not doubled, and an empty directory yields the bare file name.
    EXPECT_EQ(metadata_path("m/").native(), "m/model_metadata.json");
    EXPECT_EQ(metadata_path("/").native(), "/model_metadata.json");
    EXPECT_EQ(metadata_path("").native(), "model_metadata.json");
}

TEST(Bridge, MissingDirectoryGetsDefaultsAndBothIssues) {
    log::CapturingSink sink;
    auto bridge = PyTfBridge::create("/nonexistent/tarmelix/models/m1/");
    ASSERT_TRUE(bridge.has_value());
    // Defaults take the name from the last component even with a trailing slash.
    EXPECT_EQ(bridge->metadata().name, "m1");
    EXPECT_EQ(bridge->metadata().framework, "tensorflow");
    EXPECT_EQ(bridge->model_path().native(), "/nonexistent/tarmelix/models/m1/");
    auto defaults = sink.with_message("No model_metadata.json found, generating defaults");
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(std::get<std::string>(*log::find_field(defaults[0], "path")),
              "/nonexistent/tarmelix/models/m1/");

    ValidationReport report = bridge->validate();
    // Default metadata has no input or output layers, which gives the two warnings; the two
    // missing files are issues, so the report is not valid.
    EXPECT_EQ(report.issues, (std::vector<std::string>{"saved_model.pb not found",
                                                       "variables/ directory not found"}));
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"No input layers defined in metadata",
                                                         "No output layers defined in metadata"}));
    EXPECT_FALSE(report.is_valid());
    // A missing path sums to 0.
    EXPECT_EQ(dir_size(bridge->model_path()), 0u);
}

TEST(Bridge, ValidationFollowsTheDirectoryAtEachCall) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        std::vector<const char*> dirs;
        std::vector<std::string> issues;
        std::vector<const char*> debug_events;
    };
    // variables/ missing is reported only when saved_model.pb is also missing, and frozen_graph.pb
    // is only logged as an alternative, clearing neither issue.
    const std::vector<Case> cases = {
        {"saved model without variables", {"saved_model.pb"}, {}, {}, {"Found saved_model.pb"}},
        {"full layout",
         {"saved_model.pb"},
         {"variables"},
         {},
         {"Found saved_model.pb", "Found variables/ directory"}},
        {"variables only",
         {},
         {"variables"},
         {"saved_model.pb not found"},
         {"Found variables/ directory"}},
        {"frozen graph only",
         {"frozen_graph.pb"},
         {},
         {"saved_model.pb not found", "variables/ directory not found"},
         {"Found frozen_graph.pb as alternative"}},
        // The kind of entry is not examined: a directory named saved_model.pb counts.
        {"entries of the other kind",
         {"variables"},
         {"saved_model.pb"},
         {},
         {"Found saved_model.pb", "Found variables/ directory"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("model_metadata.json", minimal_metadata);
        for (const char* file : c.files) dir.write(file, "x");
        for (const char* sub : c.dirs) dir.mkdir(sub);
        auto bridge = PyTfBridge::create(dir.path());
        ASSERT_TRUE(bridge.has_value()) << c.what;
        // The sink is made after create, so it sees only the debug events of validate.
        log::CapturingSink sink;
        ValidationReport report = bridge->validate();
        EXPECT_EQ(report.issues, c.issues) << c.what;
        EXPECT_TRUE(report.warnings.empty()) << c.what;
        std::vector<std::string> debug;
        for (const log::Event& e : sink.events) {
            EXPECT_EQ(e.level, log::Level::Debug);
            debug.push_back(e.message);
        }
        EXPECT_EQ(debug, std::vector<std::string>(c.debug_events.begin(), c.debug_events.end()))
            << c.what;
    }

    // Nothing is cached: a file added later is seen by the next validation.
    TempDir dir;
    auto bridge = PyTfBridge::create(dir.path());
    ASSERT_TRUE(bridge.has_value());
    EXPECT_EQ(bridge->validate().issues.size(), 2u);
    dir.write("saved_model.pb", "");
    // Without metadata the report still carries the layer warnings, yet it is valid once
    // saved_model.pb exists, so warnings do not decide is_valid.
    EXPECT_TRUE(bridge->validate().is_valid());
}

TEST(Bridge, DanglingLinkCountsAsAbsent) {
    TempDir dir;
    // Both links point at an absent target, so the metadata is defaulted (version 0.1.0) and the
    // saved model counts as missing.
    fs::create_symlink(dir.path() / "gone", dir.path() / "model_metadata.json");
    fs::create_symlink(dir.path() / "gone", dir.path() / "saved_model.pb");
    auto bridge = PyTfBridge::create(dir.path());
    ASSERT_TRUE(bridge.has_value());
    EXPECT_EQ(bridge->metadata().version, "0.1.0");
    EXPECT_EQ(bridge->validate().issues.size(), 2u);
}

// The system would cut such a path short at the NUL and look at a different entry.
TEST(Bridge, PathWithNulNamesNothing) {
    TempDir dir;
    dir.write("model_metadata.json", "not json");
    dir.write("saved_model.pb", "12345");
    // The path holds an embedded NUL followed by /other; it is treated as a missing directory
    // named other, so the unparsable metadata is never read.
    std::string path = dir.path().native() + std::string("\0/other", 7);
    auto bridge = PyTfBridge::create(path);
    ASSERT_TRUE(bridge.has_value());
    EXPECT_EQ(bridge->metadata().name, "other");
    EXPECT_EQ(bridge->validate().issues.size(), 2u);
    EXPECT_EQ(dir_size(path), 0u);
    // 8 bytes of metadata plus 5 of saved_model.pb.
    EXPECT_EQ(dir_size(dir.path()), 13u);
}

TEST(Bridge, ReadsMetadataAndReportsItsEvent) {
    TempDir dir;
    dir.write("model_metadata.json", minimal_metadata);
    log::CapturingSink sink;
    // A trailing slash still finds the file.
    auto bridge = PyTfBridge::create(dir.path().native() + "/");
    ASSERT_TRUE(bridge.has_value());
    EXPECT_EQ(bridge->metadata().name, "fx-model beta");
    auto loaded = sink.with_message("Loaded model metadata");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].level, log::Level::Info);
    EXPECT_EQ(std::get<std::string>(*log::find_field(loaded[0], "name")), "fx-model beta");
    EXPECT_EQ(std::get<std::string>(*log::find_field(loaded[0], "framework")), "keras");
}

TEST(Bridge, UnreadableOrUnparsableMetadataFails) {
    {
        TempDir dir;
        // A directory in place of the file fails at the read step, and the message names its full
        // path.
        dir.mkdir("model_metadata.json");
        auto bridge = PyTfBridge::create(dir.path());
        ASSERT_FALSE(bridge.has_value());
        EXPECT_EQ(bridge.error().message(),
                  "Reading " + (dir.path() / "model_metadata.json").native());
    }
    {
        TempDir dir;
        std::string text = minimal_metadata;
        // The 0xFF byte makes the read fail rather than the parse, and the message keeps the given
        // trailing slash with a single separator.
        text.replace(text.find("keras"), 5, "ker\xFF");
        dir.write("model_metadata.json", text);
        auto bridge = PyTfBridge::create(dir.path().native() + "/");
        ASSERT_FALSE(bridge.has_value());
        EXPECT_EQ(bridge.error().message(),
                  "Reading " + dir.path().native() + "/model_metadata.json");
    }
    {
        TempDir dir;
        // A trailing comma makes the JSON unparsable; that message names only the file.
        dir.write("model_metadata.json", std::string(minimal_metadata) + ",");
        auto bridge = PyTfBridge::create(dir.path());
        ASSERT_FALSE(bridge.has_value());
        EXPECT_EQ(bridge.error().message(), "Parsing model_metadata.json");
    }
    if (geteuid() != 0) {  // root reads anything
        TempDir dir;
        fs::path file = dir.write("model_metadata.json", minimal_metadata);
        // With every permission bit cleared, opening the file fails for a non-root user.
        fs::permissions(file, fs::perms::none);
        auto bridge = PyTfBridge::create(dir.path());
        ASSERT_FALSE(bridge.has_value());
        EXPECT_EQ(bridge.error().message(), "Reading " + file.native());
    }
}

TEST(DirSize, SumsRegularFilesThroughNestedDirectoriesAndLinks) {
    TempDir dir;
    dir.write("a", std::string(10, 'a'));
    dir.write("b", std::string(20, 'b'));
    dir.write("sub/c", std::string(5, 'c'));
    dir.write("sub/deeper/d", std::string(7, 'd'));
    dir.mkdir("empty");
    // 10 + 20 + 5 + 7 = 42; the empty directory adds nothing.
    EXPECT_EQ(dir_size(dir.path()), 42u);
    EXPECT_EQ(dir_size(dir.path() / "a"), 10u);
    EXPECT_EQ(dir_size(dir.path() / "missing"), 0u);

    // A link to a file counts that file again; a link to a directory walks it, but a directory
    // reached twice (here: through a cycle back to the top) is counted once.
    fs::create_symlink(dir.path() / "a", dir.path() / "sub" / "link_to_a");
    fs::create_symlink(dir.path(), dir.path() / "sub" / "deeper" / "loop");
    fs::create_symlink("..", dir.path() / "sub" / "up");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    // link_to_a adds 10 more, loop and up lead back to the already counted top, and the dangling
    // link adds 0.
    EXPECT_EQ(dir_size(dir.path()), 52u);
    // Starting at the loop link walks the same tree, so the sum is again 52.
    EXPECT_EQ(dir_size(dir.path() / "sub" / "deeper" / "loop"), 52u);
}

TEST(DirSize, MutualLinkCyclesTerminate) {
    TempDir dir;
    dir.write("x/file", "12345");
    dir.mkdir("y");
    fs::create_symlink(dir.path() / "y", dir.path() / "x" / "to_y");
    fs::create_symlink(dir.path() / "x", dir.path() / "y" / "to_x");
    // Only the 5 bytes of x/file count: x and y each link to the other, and a directory already
    // visited is not walked again.
    EXPECT_EQ(dir_size(dir.path()), 5u);
    EXPECT_EQ(dir_size(dir.path() / "y"), 5u);
}

}  // namespace
}  // namespace tarmelix::tf
