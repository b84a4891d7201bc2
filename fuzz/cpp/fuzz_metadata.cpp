// The metadata reader against a second, simple reading of the same bytes: the stock JSON parser
// and plain member access. Where the bytes are valid JSON the two must agree, except that ours
// also refuses a byte-order mark, a NUL byte, a member named twice in one object and nesting
// deeper than it keeps (each checked here independently, by a SAX pass). Reading must also
// stay linear: a large input that takes far longer than the stock parser is reported, so a
// quadratic path (once, every closing brace rescanned its parent) shows as a broken invariant.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "tarmelix/tf/metadata.hpp"

namespace {

using nlohmann::json;
using tarmelix::tf::LayerInfo;
using tarmelix::tf::ModelMetadata;

// Counts the deepest nesting and notices a member named twice in one object.
struct StructureScan : nlohmann::json_sax<json> {
    std::vector<std::set<std::string>> open_objects;
    std::size_t open = 0;
    std::size_t deepest = 0;
    bool duplicate = false;

    bool enter() {
        deepest = std::max(deepest, ++open);
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open_objects.emplace_back();
        return enter();
    }
    bool key(string_t& name) override {
        if (!open_objects.back().insert(name).second) duplicate = true;
        return true;
    }
    bool end_object() override {
        open_objects.pop_back();
        --open;
        return true;
    }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override {
        --open;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

// A record is an object with the named members or an array of exactly that many values.
const json& field(const json& record, std::size_t count, std::size_t index, const char* name) {
    if (record.is_array() && record.size() == count) return record.at(index);
    return record.at(name);  // throws unless an object with that member
}

std::uint64_t extent(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;  // "-0"
    throw std::invalid_argument("not a shape extent");
}

std::vector<LayerInfo> layers(const json& value) {
    std::vector<LayerInfo> out;
    for (const json& layer : value.get_ref<const json::array_t&>()) {
        LayerInfo info{field(layer, 3, 0, "name").get<std::string>(),
                       field(layer, 3, 1, "dtype").get<std::string>(),
                       {}};
        for (const json& e : field(layer, 3, 2, "shape").get_ref<const json::array_t&>())
            info.shape.push_back(extent(e));
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<ModelMetadata> simple_reading(const json& document) {
    try {
        const auto member = [&](std::size_t index, const char* name) -> const json& {
            return field(document, 7, index, name);
        };
        ModelMetadata m;
        m.name = member(0, "name").get<std::string>();
        m.framework = member(1, "framework").get<std::string>();
        m.version = member(2, "version").get<std::string>();
        m.inputs = layers(member(3, "inputs"));
        m.outputs = layers(member(4, "outputs"));
        m.trained_at = member(5, "trained_at").get<std::string>();
        if (!member(6, "hyperparams").is_object()) return std::nullopt;
        m.hyperparams = member(6, "hyperparams");
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarmelix::fuzz::as_text(data, size);
    const auto ours = tarmelix::tf::parse_metadata(text);
    if (!ours) FUZZ_EXPECT(!ours.error().empty(), "a refusal without a reason");

    // Judged on inputs of 16 KB and more against the stock parser reading the same bytes, in
    // this thread's processor time: both pay the sanitizers' allocator alike. A linear reading
    // takes two or three times the stock parse; a quadratic one (once, every closing brace
    // rescanned its parent) takes hundreds of times. A pause (the allocator's, the machine's)
    // can land in one reading, so an input over the bound is timed again, best of three.
    if (size >= 16384) {
        const auto read = [&] { (void)tarmelix::tf::parse_metadata(text); };
        const auto read_stock = [&] {
            (void)json::parse(text.begin(), text.end(), nullptr, false);
        };
        const auto linear = [&](int tries) {
            return tarmelix::fuzz::best_cpu_time(read, tries) <
                   10 * tarmelix::fuzz::best_cpu_time(read_stock, tries) +
                       std::chrono::milliseconds(5);
        };
        FUZZ_EXPECT(linear(1) || linear(3),
                    "reading took far longer than the stock parser: not linear");
    }

    StructureScan scan;
    if (!json::sax_parse(text.begin(), text.end(), &scan)) {
        FUZZ_EXPECT(!ours, "accepted text that is not JSON");
        return 0;
    }
    const bool refused_by_design = text.starts_with("\xEF\xBB\xBF") ||
                                   text.find('\0') != std::string_view::npos || scan.duplicate ||
                                   scan.deepest > 257;
    if (refused_by_design) {
        FUZZ_EXPECT(!ours, "accepted a BOM, a NUL, a repeated member or runaway nesting");
        return 0;
    }
    if (scan.deepest == 257) return 0;  // at the limit: either answer is sound

    const auto reference = simple_reading(json::parse(text.begin(), text.end()));
    FUZZ_EXPECT(ours.has_value() == reference.has_value(),
                "the reader and the simple reading disagree on acceptance");
    if (ours) FUZZ_EXPECT(*ours == *reference, "the reader and the simple reading disagree");
    return 0;
}
