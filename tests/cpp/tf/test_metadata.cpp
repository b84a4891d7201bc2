/*
 * Checks the metadata reader against one fixture record. The same record in object form, in
 * positional array form and in a mixed form (reordered members, unknown members added) must each
 * parse to the ModelMetadata built by expected_full. A table of small edits to the fixture, plus a
 * few hand-written texts, must each be refused. default_metadata is checked for the name it takes
 * from a directory path and for the fixed values it fills in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarmelix/tf/metadata.hpp"

namespace tarmelix::tf {
namespace {

// Fixture for the parsing tests. edited() rewrites it by exact substring, so its spacing must
// match the search strings in RefusesEveryRuleBreak. The last extent is the largest 64-bit
// unsigned value, the top of the accepted range.
const std::string full_object = R"({
  "name": "fx", "framework": "tensorflow", "version": "1.2",
  "inputs": [{"name": "prices", "dtype": "float32", "shape": [0, 32, 18446744073709551615]}],
  "outputs": [{"name": "signal", "dtype": "float32", "shape": []}],
  "trained_at": "2024-01-01", "hyperparams": {"lr": 0.001, "layers": [64, {"a": null}]}
})";

// The record that every accepted form of full_object must produce. hyperparams is held as a JSON
// value and compared as one, nested null and mixed array included.
ModelMetadata expected_full() {
    ModelMetadata m;
    m.name = "fx";
    m.framework = "tensorflow";
    m.version = "1.2";
    // The ull suffix keeps the extent at its full unsigned 64-bit value.
    m.inputs = {{"prices", "float32", {0, 32, 18446744073709551615ull}}};
    m.outputs = {{"signal", "float32", {}}};
    m.trained_at = "2024-01-01";
    m.hyperparams = nlohmann::json::parse(R"({"lr": 0.001, "layers": [64, {"a": null}]})");
    return m;
}

// Array form lists values in the order name, framework, version, inputs, outputs, trained_at,
// hyperparams, and a layer array is name, dtype, shape. The third text also shows that surrounding
// whitespace is accepted and that an unknown member such as units inside a layer is ignored.
TEST(MetadataReader, ObjectArrayAndMixedFormsReadTheSameRecord) {
    const std::vector<std::string> texts = {
        full_object,
        // Whole record as arrays of values in field order.
        R"(["fx", "tensorflow", "1.2", [["prices", "float32", [0, 32, 18446744073709551615]]],
           [["signal", "float32", []]], "2024-01-01", {"lr": 0.001, "layers": [64, {"a": null}]}])",
        // Members shuffled, unknown members at both levels, layers in array form.
        R"(  {"hyperparams": {"layers": [64, {"a": null}], "lr": 0.001}, "extra": [1, 2],
           "outputs": [{"shape": [], "dtype": "float32", "name": "signal", "units": 3}],
           "trained_at": "2024-01-01", "version": "1.2", "framework": "tensorflow",
           "inputs": [["prices", "float32", [0, 32, 18446744073709551615]]], "name": "fx"}
        )",
    };
    for (const std::string& text : texts) {
        auto parsed = parse_metadata(text);
        // ASSERT returns from the test on failure, so *parsed below is only reached when a value
        // is present. The message shows both the text and the reader's error.
        ASSERT_TRUE(parsed.has_value()) << text << "\n" << parsed.error();
        EXPECT_EQ(*parsed, expected_full()) << text;
    }
}

// Replaces the first occurrence of `from` in the full object.
std::string edited(std::string_view from, std::string_view to) {
    std::string text = full_object;
    std::size_t at = text.find(from);
    // A search string missing from the fixture marks the test failed but still returns the
    // unchanged text. That case then feeds a valid record, and its EXPECT_FALSE fails as well.
    if (at == std::string::npos)
        ADD_FAILURE() << "fixture lacks " << from;
    else
        text.replace(at, from.size(), to);
    return text;
}

// Each case breaks exactly one rule. Duplicate names are refused at every level, even for ignored
// members and inside free-form hyperparams. Extents must be plain non-negative integer literals
// within 64 bits, so 1.0 and 1e2 are refused although they are whole numbers. Array forms need
// exactly seven values, and layer arrays exactly three. The text must be a single JSON value, with
// nothing else before or after it.
TEST(MetadataReader, RefusesEveryRuleBreak) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Removal cases take the member together with its neighbouring comma or space, so the rest
    // stays valid JSON and the missing member is the only fault.
    const std::vector<Case> cases = {
        {"missing name", edited(R"("name": "fx", )", "")},
        {"missing framework", edited(R"("framework": "tensorflow", )", "")},
        {"missing version", edited(R"("version": "1.2",)", "")},
        {"missing inputs",
         edited(
             R"("inputs": [{"name": "prices", "dtype": "float32", "shape": [0, 32, 18446744073709551615]}],)",
             "")},
        {"missing outputs",
         edited(R"("outputs": [{"name": "signal", "dtype": "float32", "shape": []}],)", "")},
        {"missing trained_at", edited(R"("trained_at": "2024-01-01", )", "")},
        {"missing hyperparams",
         edited(R"(, "hyperparams": {"lr": 0.001, "layers": [64, {"a": null}]})", "")},
        {"missing layer member",
         edited(R"("dtype": "float32", "shape": [])", R"("dtype": "float32")")},
        {"duplicate member",
         edited(R"("version": "1.2")", R"("version": "1.2", "version": "1.3")")},
        {"duplicate ignored member", edited(R"("name": "fx")", R"("x": 1, "name": "fx", "x": 1)")},
        {"duplicate layer member", edited(R"("dtype": "float32", "shape": [])",
                                          R"("dtype": "float32", "dtype": "int8", "shape": [])")},
        {"duplicate inside hyperparams", edited(R"({"a": null})", R"({"a": null, "a": 1})")},
        {"negative extent", edited("[0, 32,", "[-1, 32,")},
        {"fractional extent", edited("[0, 32,", "[1.5, 32,")},
        {"integral float extent", edited("[0, 32,", "[1.0, 32,")},
        {"exponent extent", edited("[0, 32,", "[1e2, 32,")},
        {"null extent", edited("[0, 32,", "[null, 32,")},
        {"extent above 64 bits", edited("18446744073709551615", "18446744073709551616")},
        {"shape not an array", edited(R"("shape": [])", R"("shape": 3)")},
        {"name not a string", edited(R"("name": "fx")", R"("name": 7)")},
        {"trained_at null", edited(R"("trained_at": "2024-01-01")", R"("trained_at": null)")},
        {"inputs an object",
         edited(R"("outputs": [{"name": "signal", "dtype": "float32", "shape": []}])",
                R"("outputs": {})")},
        {"layer a string",
         edited(R"([{"name": "signal", "dtype": "float32", "shape": []}])", R"(["signal"])")},
        {"hyperparams an array", edited(R"({"lr": 0.001, "layers": [64, {"a": null}]})", "[1]")},
        {"array form with six values", R"(["fx", "tf", "1", [], [], "t"])"},
        {"array form with eight values", R"(["fx", "tf", "1", [], [], "t", {}, 1])"},
        {"layer array with two values", R"(["fx", "tf", "1", [["x", "f"]], [], "t", {}])"},
        {"layer array with four values", R"(["fx", "tf", "1", [["x", "f", [], 1]], [], "t", {}])"},
        {"trailing garbage", full_object + " x"},
        {"second value", full_object + "{}"},
        {"comment", "/* c */" + full_object},
        {"byte-order mark", "\xEF\xBB\xBF" + full_object},
        {"truncated", full_object.substr(0, full_object.size() - 2)},
        {"empty", ""},
        {"only whitespace", " \n\t "},
        {"top level a string", R"("fx")"},
        {"lone surrogate escape", edited(R"("fx")", R"("\ud800")")},
    };
    for (const Case& c : cases) {
        // Only has_value is checked, so which error is returned is not tested here.
        EXPECT_FALSE(parse_metadata(c.text).has_value()) << c.what << ":\n" << c.text;
    }
}

// The name comes from the last normal path component: a trailing separator is skipped, and a path
// ending in .. gives an empty name. trained_at is the given time in RFC 3339 with a +00:00 offset.
// 2024-02-29 exercises a leap day.
TEST(DefaultMetadata, IsNamedAfterTheLastNormalComponent) {
    UtcNanos noon =
        std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{12};
    ModelMetadata m = default_metadata("/tmp/models/m1/", noon);
    EXPECT_EQ(m.name, "m1");
    EXPECT_EQ(m.framework, "tensorflow");
    EXPECT_EQ(m.version, "0.1.0");
    EXPECT_TRUE(m.inputs.empty());
    EXPECT_TRUE(m.outputs.empty());
    EXPECT_EQ(m.trained_at, "2024-02-29T12:00:00+00:00");
    EXPECT_TRUE(m.hyperparams.is_object() && m.hyperparams.empty());
    EXPECT_EQ(default_metadata("/tmp/..", noon).name, "");
}

}  // namespace
}  // namespace tarmelix::tf
