#include "tarmelix/tf/metadata.hpp"

#include <array>
#include <set>
#include <utility>

#include "tarmelix/tf/path_text.hpp"

namespace tarmelix::tf {
namespace {

using nlohmann::json;

template <class T>
using Parsed = std::expected<T, std::string>;

// Deeper nesting than any metadata needs is refused: copying or comparing a parsed value
// recurses once per level, and a file of a million brackets would exhaust the stack.
constexpr std::size_t kDeepestNesting = 256;

// Reads JSON text once, without building anything, and notes what the strict reading
// refuses: an object naming a member twice (the stock parser would silently keep the last
// one) and nesting deeper than kDeepestNesting. It never stops early, so a syntax error
// anywhere still reads as malformed whatever else was noted. Every event costs O(1) apart
// from the member-name sets, so the pass is linear in the text (the stock parser's callback
// mode rescans an object's parent at each closing brace, which is quadratic).
class StrictnessCheck : public nlohmann::json_sax<json> {
  public:
    bool malformed = false;
    bool duplicate = false;
    bool too_deep = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        open(true);
        return true;
    }
    bool key(string_t& name) override {
        note_depth(open_containers_);
        if (!open_objects_.back().insert(name).second) duplicate = true;
        return true;
    }
    bool end_object() override {
        open_objects_.pop_back();
        --open_containers_;
        return true;
    }
    bool start_array(std::size_t) override {
        open(false);
        return true;
    }
    bool end_array() override {
        --open_containers_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        malformed = true;
        return false;
    }

  private:
    // A value or member name inside `containers` open containers, a container opened inside
    // the ones already open: refused past the limit, counted as the stock parser counts depth.
    void note_depth(std::size_t containers) {
        if (containers > kDeepestNesting) too_deep = true;
    }
    bool value() {
        note_depth(open_containers_);
        return true;
    }
    void open(bool object) {
        note_depth(open_containers_);
        ++open_containers_;
        if (object) open_objects_.emplace_back();
    }

    std::size_t open_containers_ = 0;
    std::vector<std::set<std::string>> open_objects_;
};

// Parses JSON text as exactly one value surrounded by optional whitespace, with the refusals
// above. The value itself is built only once the text has passed, by the stock parser.
Parsed<json> parse_strict_json(std::string_view text) {
    // The stock lexer skips a byte-order mark, which is not whitespace, and takes a NUL byte
    // for the end of the input, which would let anything follow it.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark");
    if (text.find('\0') != std::string_view::npos) return std::unexpected("NUL byte");
    StrictnessCheck check;
    const bool read = json::sax_parse(text.begin(), text.end(), &check, json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
    if (!read || check.malformed) return std::unexpected("malformed JSON");
    if (check.duplicate) return std::unexpected("a member appears twice in one object");
    if (check.too_deep) return std::unexpected("nesting too deep");
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                       /*ignore_comments=*/false);
}

// The field values of a record written either as an object with the named members or as an
// array of its values in field order.
template <std::size_t N>
Parsed<std::array<const json*, N>> record_fields(const json& value,
                                                 const std::array<const char*, N>& names,
                                                 const char* what) {
    std::array<const json*, N> fields{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            auto found = value.find(names[i]);
            if (found == value.end())
                return std::unexpected(std::string(what) + ": missing member '" + names[i] + "'");
            fields[i] = &*found;
        }
        return fields;
    }
    if (value.is_array()) {
        if (value.size() != N)
            return std::unexpected(std::string(what) + ": expected " + std::to_string(N) +
                                   " values, got " + std::to_string(value.size()));
        for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
        return fields;
    }
    return std::unexpected(std::string(what) + ": expected an object or an array");
}

Parsed<std::string> read_string(const json& value, const char* member) {
    if (!value.is_string()) return std::unexpected(std::string(member) + ": expected a string");
    return value.get<std::string>();
}

Parsed<std::vector<std::uint64_t>> read_shape(const json& value) {
    if (!value.is_array()) return std::unexpected("shape: expected an array");
    std::vector<std::uint64_t> shape;
    shape.reserve(value.size());
    for (const json& extent : value) {
        if (extent.is_number_unsigned()) {
            shape.push_back(extent.get<std::uint64_t>());
        } else if (extent.is_number_integer() && extent.get<std::int64_t>() == 0) {
            shape.push_back(0);  // "-0" is still zero
        } else {
            return std::unexpected("shape: expected non-negative integers");
        }
    }
    return shape;
}

Parsed<LayerInfo> read_layer(const json& value) {
    static constexpr std::array<const char*, 3> names{"name", "dtype", "shape"};
    auto fields = record_fields(value, names, "layer");
    if (!fields) return std::unexpected(fields.error());
    LayerInfo layer;
    auto name = read_string(*(*fields)[0], "name");
    if (!name) return std::unexpected(name.error());
    auto dtype = read_string(*(*fields)[1], "dtype");
    if (!dtype) return std::unexpected(dtype.error());
    auto shape = read_shape(*(*fields)[2]);
    if (!shape) return std::unexpected(shape.error());
    return LayerInfo{std::move(*name), std::move(*dtype), std::move(*shape)};
}

Parsed<std::vector<LayerInfo>> read_layers(const json& value, const char* member) {
    if (!value.is_array()) return std::unexpected(std::string(member) + ": expected an array");
    std::vector<LayerInfo> layers;
    layers.reserve(value.size());
    for (const json& item : value) {
        auto layer = read_layer(item);
        if (!layer) return std::unexpected(std::string(member) + ": " + layer.error());
        layers.push_back(std::move(*layer));
    }
    return layers;
}

}  // namespace

std::expected<ModelMetadata, std::string> parse_metadata(std::string_view text) {
    auto document = parse_strict_json(text);
    if (!document) return std::unexpected(document.error());

    static constexpr std::array<const char*, 7> names{
        "name", "framework", "version", "inputs", "outputs", "trained_at", "hyperparams"};
    auto fields = record_fields(*document, names, "metadata");
    if (!fields) return std::unexpected(fields.error());
    const auto& f = *fields;

    ModelMetadata metadata;
    std::string* texts[] = {&metadata.name, &metadata.framework, &metadata.version};
    for (std::size_t i = 0; i < 3; ++i) {
        auto text_value = read_string(*f[i], names[i]);
        if (!text_value) return std::unexpected(text_value.error());
        *texts[i] = std::move(*text_value);
    }
    auto inputs = read_layers(*f[3], "inputs");
    if (!inputs) return std::unexpected(inputs.error());
    metadata.inputs = std::move(*inputs);
    auto outputs = read_layers(*f[4], "outputs");
    if (!outputs) return std::unexpected(outputs.error());
    metadata.outputs = std::move(*outputs);
    auto trained_at = read_string(*f[5], "trained_at");
    if (!trained_at) return std::unexpected(trained_at.error());
    metadata.trained_at = std::move(*trained_at);
    if (!f[6]->is_object()) return std::unexpected("hyperparams: expected an object");
    metadata.hyperparams = *f[6];
    return metadata;
}

ModelMetadata default_metadata(const std::filesystem::path& model_path, UtcNanos now) {
    ModelMetadata metadata;
    metadata.name = last_normal_component(model_path).value_or("");
    metadata.framework = "tensorflow";
    metadata.version = "0.1.0";
    metadata.trained_at = rfc3339_utc(now);
    return metadata;
}

}  // namespace tarmelix::tf
