// Python surface of the financial text analysis: sentiment, entity extraction and zero-shot
// classification.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarmelix/nlp/classifier.hpp"
#include "tarmelix/nlp/ner.hpp"
#include "tarmelix/nlp/sentiment.hpp"
#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {
namespace {

using binding::check;
using binding::Object;
using binding::Param;

// One interned str per name of a library table, indexed as the table is.
template <std::size_t N>
std::array<PyObject*, N> interned_names(const std::array<std::string_view, N>& names) {
    // Every slot starts null, then slot i gets the interned str of names[i], so a library enum
    // cast to size_t picks the str of its own name.
    std::array<PyObject*, N> texts{};
    for (std::size_t i = 0; i < N; ++i) texts[i] = binding::interned(names[i].data());
    return texts;
}

// The texts that recur as values in every result, made once; each indexed by its enum.
struct Texts {
    // interned_names returns an array sized by the library table. This initializer therefore
    // compiles only while that table holds exactly kSentimentLabelCount names, and the same holds
    // for the entity types below.
    std::array<PyObject*, nlp::kSentimentLabelCount> labels =
        interned_names(nlp::kSentimentLabelNames);
    std::array<PyObject*, nlp::kEntityTypeCount> entity_types =
        interned_names(nlp::kEntityTypeNames);
    // Sized from the table itself, so the market labels have no separate count to keep in step.
    std::array<PyObject*, nlp::kMarketLabelNames.size()> market_labels =
        interned_names(nlp::kMarketLabelNames);
};

// A function-local static: the strs are made on the first call, once per process, and the raw
// pointers are kept for the rest of the process.
const Texts& texts() {
    static const Texts instance;
    return instance;
}

// Adds a reference before wrapping, so the returned Object owns a reference of its own while the
// table keeps the one it was made with.
Object shared(PyObject* text) { return Object(Py_NewRef(text)); }

Object share_label(const nlp::SentimentScore& s) {
    // label_of derives the label from the whole score, and its enum value is the index into the
    // interned label names.
    return shared(texts().labels[static_cast<std::size_t>(nlp::label_of(s))]);
}

// The add calls fill the shape's keys in turn, so their order must follow the key order of
// kSentimentKeys, with the shared label str last.
binding::ResultDict sentiment_dict(const nlp::SentimentScore& s) {
    // Static, so the key set is built on the first result and reused by every later call.
    static const binding::DictShape shape{std::span(nlp::kSentimentKeys)};
    return binding::ResultDict(shape)
        .add(s.positive)
        .add(s.negative)
        .add(s.neutral)
        .add(s.compound)
        .add(s.confidence)
        .add(share_label(s));
}

// The entity's type enum indexes the interned type names; the entity text is converted per entity,
// as it differs each time.
binding::ResultDict entity_dict(const nlp::NEREntity& e) {
    static const binding::DictShape shape{"text", "entity_type", "start", "end"};
    return binding::ResultDict(shape)
        .add(e.text)
        .add(shared(texts().entity_types[static_cast<std::size_t>(e.entity_type)]))
        .add(e.start)
        .add(e.end);
}

// ---- FinSentimentAnalyzer -------------------------------------------------------------------

struct Analyze {
    static constexpr const char* name = "analyze";
    static constexpr const char* doc =
        "Analyze a single text and return a dict with keys:\n"
        "positive, negative, neutral, compound, confidence, label.";
    static constexpr std::array params = {Param{"text"}};
    // Returns one fresh dict per call; its label value is the shared interned str, not a new one.
    static binding::ResultDict call(const nlp::FinSentimentAnalyzer& analyzer, std::string text) {
        return sentiment_dict(analyzer.analyze(text));
    }
};

struct AnalyzeBatch {
    static constexpr const char* name = "analyze_batch";
    static constexpr const char* doc = "Analyze a batch of texts and return a list of dicts.";
    static constexpr std::array params = {Param{"texts"}};
    static Object call(const nlp::FinSentimentAnalyzer& analyzer, std::vector<std::string> texts) {
        // list_of maps sentiment_dict over the batch result, giving one dict per score in the
        // order analyze_batch returns them.
        return binding::list_of(analyzer.analyze_batch(texts), sentiment_dict);
    }
};

struct AnalyzeWithSector {
    static constexpr const char* name = "analyze_with_sector";
    static constexpr const char* doc =
        "Analyze text with sector-specific weighting (e.g. \"earnings\", \"crypto\", \"fed\").";
    static constexpr std::array params = {Param{"text"}, Param{"sector"}};
    static binding::ResultDict call(const nlp::FinSentimentAnalyzer& analyzer, std::string text,
                                    std::string sector) {
        // The sector text goes to the core untouched; this layer does not check it against the
        // names in the docstring.
        return sentiment_dict(analyzer.analyze_with_sector(text, sector));
    }
};

struct FinSentimentAnalyzerClass {
    using Core = nlp::FinSentimentAnalyzer;
    static constexpr const char* name = "FinSentimentAnalyzer";
    static constexpr const char* doc =
        "Financial sentiment analyzer with sector-aware lexicon scoring.\n\n"
        "Wraps the core `FinSentimentAnalyzer`, which owns its own sector lexicon.";
    static constexpr std::array<Param, 0> params{};
    // Each Python instance holds its own analyzer, built with no arguments.
    static Core construct() { return Core(); }
    using methods = binding::List<Analyze, AnalyzeBatch, AnalyzeWithSector>;
};

struct PySentimentLabel {
    static constexpr const char* name = "py_sentiment_label";
    static constexpr const char* doc =
        "Map a compound sentiment score to a simple bullish / bearish / neutral label.";
    static constexpr std::array params = {Param{"compound"}};
    static Object call(double compound) {
        // market_label_of turns the compound score into an enum whose value indexes the interned
        // market label names; the caller gets a new reference to the shared str.
        return shared(
            texts().market_labels[static_cast<std::size_t>(nlp::market_label_of(compound))]);
    }
};

// ---- FinancialNER ---------------------------------------------------------------------------

struct Extract {
    static constexpr const char* name = "extract";
    static constexpr const char* doc =
        "Extract named entities from text.\n\n"
        "Returns a list of dicts, each with keys: text, entity_type, start, end.";
    static constexpr std::array params = {Param{"text"}};
    static Object call(const nlp::FinancialNER& ner, std::string text) {
        // The lambda touches only the C++ recognizer and text. The Python list is built only after
        // unlocked_for_long_text has returned the entities.
        auto entities = binding::unlocked_for_long_text(text, [&] { return ner.extract(text); });
        return binding::list_of(entities, entity_dict);
    }
};

struct ExtractAmounts {
    static constexpr const char* name = "extract_amounts";
    static constexpr const char* doc =
        "Extract monetary amounts from text and return them as floats.";
    static constexpr std::array params = {Param{"text"}};
    static std::vector<double> call(const nlp::FinancialNER& ner, std::string text) {
        // The returned vector of amounts becomes the list of floats the docstring names.
        return binding::unlocked_for_long_text(text, [&] { return ner.extract_amounts(text); });
    }
};

struct FinancialNERClass {
    using Core = nlp::FinancialNER;
    static constexpr const char* name = "FinancialNER";
    static constexpr const char* doc =
        "Financial named-entity recognizer using rule-based extraction.\n\n"
        "Wraps the core `FinancialNER`, whose rules are compiled once per process.";
    static constexpr std::array<Param, 0> params{};
    static Core construct() { return Core(); }
    using methods = binding::List<Extract, ExtractAmounts>;
};

// ---- ZeroShotClassifier ---------------------------------------------------------------------

// The classifier together with one str object per candidate label, made once: every result
// dict uses them as keys, so no label is re-encoded or re-hashed per call.
struct ZeroShotHolder {
    // Owns the candidate labels after construction; the classify results refer to them by index.
    nlp::ZeroShotClassifier classifier;
    // One str per candidate label, in the order the labels were given, so a candidate index from
    // the classifier picks its label here.
    std::vector<Object> label_objects;
};

struct Classify {
    static constexpr const char* name = "classify";
    static constexpr const char* doc =
        "Classify text against the candidate labels.\n\n"
        "Returns a dict with keys: label, score, and a \"scores\" dict mapping\n"
        "every candidate label to its probability.";
    static constexpr std::array params = {Param{"text"}};
    static binding::ResultDict call(const ZeroShotHolder& holder, std::string text) {
        static const binding::DictShape shape{"label", "score", "scores"};
        const auto result = holder.classifier.classify_zero_shot(text);
        // Entry i of the result's scores belongs to the candidate at candidate_indices[i], and
        // this looks up that candidate's prebuilt str. Example: labels {"up", "down"} with
        // candidate_indices {1, 0} give "down" first.
        const auto label_object = [&](std::size_t i) {
            return holder.label_objects[result.candidate_indices[i]].get();
        };
        binding::OpenDict scores;
        // Keys are the prebuilt strs and values are the probabilities, taken in the order of
        // result.scores.
        for (std::size_t i = 0; i < result.scores.size(); ++i)
            scores.set(label_object(i), result.scores[i].second);
        binding::ResultDict dict(shape);
        // With no candidate indices, the label falls back to the result's own label text;
        // otherwise it is the str of the first scored candidate.
        if (result.candidate_indices.empty())
            dict.add(result.label);
        else
            dict.add(shared(label_object(0)));
        // dict is a named local, so the chained result is moved out explicitly.
        return std::move(dict.add(result.score).add(std::move(scores)));
    }
};

struct ZeroShotClassifierClass {
    using Core = ZeroShotHolder;
    static constexpr const char* name = "ZeroShotClassifier";
    static constexpr const char* doc =
        "Zero-shot text classifier that categorises text into arbitrary labels.\n\n"
        "Wraps the core `ZeroShotClassifier`, which keeps the candidate labels in the given "
        "order.";
    static constexpr std::array params = {Param{"candidate_labels"}};
    // The label strs are made from candidate_labels before that vector is moved into the
    // classifier; reversing the two steps would convert moved-from strings.
    static Core construct(std::vector<std::string> candidate_labels) {
        std::vector<Object> label_objects;
        label_objects.reserve(candidate_labels.size());
        for (const std::string& label : candidate_labels)
            label_objects.emplace_back(check(binding::to_python(label)));
        return Core{nlp::ZeroShotClassifier(std::move(candidate_labels)), std::move(label_objects)};
    }
    using methods = binding::List<Classify>;
};

}  // namespace

// The order here does not set the module's order. The module entry point reorders every surface's
// registrations by its own fixed public list and rejects any name missing from either side.
std::span<const binding::Registration> nlp_surface() {
    static constexpr auto surface =
        binding::registrations<FinSentimentAnalyzerClass, FinancialNERClass,
                               ZeroShotClassifierClass, PySentimentLabel>();
    return surface;
}

}  // namespace tarmelix::py
