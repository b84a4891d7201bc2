// Python surface of the financial text analysis: sentiment, entity extraction and zero-shot
// classification.

#include <array>
#include <cstdint>
#include <initializer_list>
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

// Result dicts are built for every text, so their keys and fixed values are made once per
// process and shared (str objects are immutable).
PyObject* interned(const char* text) {
    PyObject* object = check(PyUnicode_InternFromString(text));
    return object;
}

struct Keys {
    PyObject* positive = interned("positive");
    PyObject* negative = interned("negative");
    PyObject* neutral = interned("neutral");
    PyObject* compound = interned("compound");
    PyObject* confidence = interned("confidence");
    PyObject* label = interned("label");
    PyObject* text = interned("text");
    PyObject* entity_type = interned("entity_type");
    PyObject* start = interned("start");
    PyObject* end = interned("end");
    PyObject* score = interned("score");
    PyObject* scores = interned("scores");
    PyObject* bullish = interned("bullish");
    PyObject* bearish = interned("bearish");
    PyObject* entity_types[5] = {interned("MONEY"), interned("PERCENT"), interned("TICKER"),
                                 interned("DATE"), interned("CURRENCY")};
};

const Keys& keys() {
    static const Keys instance;
    return instance;
}

// Stores `value` (a new reference, or NULL after a failed conversion) under `key`.
void put(PyObject* dict, PyObject* key, PyObject* value) {
    Object owned(check(value));
    if (PyDict_SetItem(dict, key, owned.get()) != 0) throw binding::PythonError{};
}

// A dict holding `keys` in order, every value None. Copying it and replacing the values is
// cheaper than inserting each key into an empty dict, and gives the same dict.
PyObject* template_dict(std::initializer_list<PyObject*> keys) {
    Object dict(check(PyDict_New()));
    for (PyObject* key : keys) put(dict.get(), key, Py_NewRef(Py_None));
    return dict.release();
}

Object copy_of(PyObject* dict_template) { return Object(check(PyDict_Copy(dict_template))); }

PyObject* sentiment_template() {
    const Keys& k = keys();
    static PyObject* dict =
        template_dict({k.positive, k.negative, k.neutral, k.compound, k.confidence, k.label});
    return dict;
}

PyObject* entity_template() {
    const Keys& k = keys();
    static PyObject* dict = template_dict({k.text, k.entity_type, k.start, k.end});
    return dict;
}

PyObject* classification_template() {
    const Keys& k = keys();
    static PyObject* dict = template_dict({k.label, k.score, k.scores});
    return dict;
}

// The three-way label of a score; ties go to "positive", then to "negative".
PyObject* share_label(const nlp::SentimentScore& s) {
    const Keys& k = keys();
    if (s.positive >= s.negative && s.positive >= s.neutral) return Py_NewRef(k.positive);
    if (s.negative >= s.neutral) return Py_NewRef(k.negative);
    return Py_NewRef(k.neutral);
}

Object sentiment_dict(const nlp::SentimentScore& s) {
    const Keys& k = keys();
    Object dict = copy_of(sentiment_template());
    put(dict.get(), k.positive, PyFloat_FromDouble(s.positive));
    put(dict.get(), k.negative, PyFloat_FromDouble(s.negative));
    put(dict.get(), k.neutral, PyFloat_FromDouble(s.neutral));
    put(dict.get(), k.compound, PyFloat_FromDouble(s.compound));
    put(dict.get(), k.confidence, PyFloat_FromDouble(s.confidence));
    put(dict.get(), k.label, share_label(s));
    return dict;
}

PyObject* entity_type_text(nlp::EntityType type) {
    return Py_NewRef(keys().entity_types[static_cast<std::size_t>(type)]);
}

Object entity_dict(const nlp::NEREntity& e) {
    const Keys& k = keys();
    Object dict = copy_of(entity_template());
    put(dict.get(), k.text, binding::to_python(e.text));
    put(dict.get(), k.entity_type, entity_type_text(e.entity_type));
    put(dict.get(), k.start, PyLong_FromUnsignedLongLong(e.start));
    put(dict.get(), k.end, PyLong_FromUnsignedLongLong(e.end));
    return dict;
}

template <class T, class Build>
Object list_of(const std::vector<T>& items, Build build) {
    Object list(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), build(items[i]).release());
    return list;
}

using binding::value_or_raise;

// ---- FinSentimentAnalyzer -------------------------------------------------------------------

struct Analyze {
    static constexpr const char* name = "analyze";
    static constexpr const char* doc =
        "analyze($self, text)\n--\n\nAnalyze a single text and return a dict with keys:\n"
        "positive, negative, neutral, compound, confidence, label.";
    static constexpr binding::Borrow borrow = binding::Borrow::Shared;
    static constexpr std::array params = {Param{"text"}};
    static Object call(const nlp::FinSentimentAnalyzer& analyzer, std::string text) {
        return sentiment_dict(value_or_raise(analyzer.analyze(text)));
    }
};

struct AnalyzeBatch {
    static constexpr const char* name = "analyze_batch";
    static constexpr const char* doc =
        "analyze_batch($self, texts)\n--\n\nAnalyze a batch of texts and return a list of dicts.";
    static constexpr binding::Borrow borrow = binding::Borrow::Shared;
    static constexpr std::array params = {Param{"texts"}};
    static Object call(const nlp::FinSentimentAnalyzer& analyzer, std::vector<std::string> texts) {
        return list_of(value_or_raise(analyzer.analyze_batch(texts)), sentiment_dict);
    }
};

struct AnalyzeWithSector {
    static constexpr const char* name = "analyze_with_sector";
    static constexpr const char* doc =
        "analyze_with_sector($self, text, sector)\n--\n\n"
        "Analyze text with sector-specific weighting (e.g. \"earnings\", \"crypto\", \"fed\").";
    static constexpr binding::Borrow borrow = binding::Borrow::Shared;
    static constexpr std::array params = {Param{"text"}, Param{"sector"}};
    static Object call(const nlp::FinSentimentAnalyzer& analyzer, std::string text,
                       std::string sector) {
        return sentiment_dict(value_or_raise(analyzer.analyze_with_sector(text, sector)));
    }
};

struct FinSentimentAnalyzerClass {
    using Core = nlp::FinSentimentAnalyzer;
    static constexpr const char* name = "FinSentimentAnalyzer";
    static constexpr const char* doc =
        "FinSentimentAnalyzer()\n--\n\n"
        "Financial sentiment analyzer with sector-aware lexicon scoring.\n\n"
        "Wraps the core `FinSentimentAnalyzer`, which owns its own sector lexicon.";
    static constexpr std::array<Param, 0> params{};
    static Core construct() { return Core(); }
    using methods = binding::List<Analyze, AnalyzeBatch, AnalyzeWithSector>;
};

struct PySentimentLabel {
    static constexpr const char* name = "py_sentiment_label";
    static constexpr const char* doc =
        "py_sentiment_label(compound)\n--\n\n"
        "Map a compound sentiment score to a simple bullish / bearish / neutral label.";
    static constexpr std::array params = {Param{"compound"}};
    static Object call(double compound) {
        const Keys& k = keys();
        // NaN fails both comparisons and reads as neutral.
        if (compound > 0.05) return Object(Py_NewRef(k.bullish));
        if (compound < -0.05) return Object(Py_NewRef(k.bearish));
        return Object(Py_NewRef(k.neutral));
    }
};

// ---- FinancialNER ---------------------------------------------------------------------------

struct Extract {
    static constexpr const char* name = "extract";
    static constexpr const char* doc =
        "extract($self, text)\n--\n\nExtract named entities from text.\n\n"
        "Returns a list of dicts, each with keys: text, entity_type, start, end.";
    static constexpr binding::Borrow borrow = binding::Borrow::Shared;
    static constexpr std::array params = {Param{"text"}};
    static Object call(const nlp::FinancialNER& ner, std::string text) {
        return list_of(ner.extract(text), entity_dict);
    }
};

struct ExtractAmounts {
    static constexpr const char* name = "extract_amounts";
    static constexpr const char* doc =
        "extract_amounts($self, text)\n--\n\n"
        "Extract monetary amounts from text and return them as floats.";
    static constexpr binding::Borrow borrow = binding::Borrow::Shared;
    static constexpr std::array params = {Param{"text"}};
    static std::vector<double> call(const nlp::FinancialNER& ner, std::string text) {
        return ner.extract_amounts(text);
    }
};

struct FinancialNERClass {
    using Core = nlp::FinancialNER;
    static constexpr const char* name = "FinancialNER";
    static constexpr const char* doc =
        "FinancialNER()\n--\n\n"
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
    nlp::ZeroShotClassifier classifier;
    std::vector<Object> label_objects;
};

struct Classify {
    static constexpr const char* name = "classify";
    static constexpr const char* doc =
        "classify($self, text)\n--\n\nClassify text against the candidate labels.\n\n"
        "Returns a dict with keys: label, score, and a \"scores\" dict mapping\n"
        "every candidate label to its probability.";
    static constexpr binding::Borrow borrow = binding::Borrow::Shared;
    static constexpr std::array params = {Param{"text"}};
    static Object call(const ZeroShotHolder& holder, std::string text) {
        const auto result = binding::value_or_raise(holder.classifier.classify_zero_shot(text));
        const Keys& k = keys();
        Object scores(check(PyDict_New()));
        for (std::size_t i = 0; i < result.scores.size(); ++i) {
            PyObject* label = holder.label_objects[result.candidate_indices[i]].get();
            put(scores.get(), label, PyFloat_FromDouble(result.scores[i].second));
        }
        Object dict = copy_of(classification_template());
        if (result.candidate_indices.empty())
            put(dict.get(), k.label, binding::to_python(result.label));
        else
            put(dict.get(), k.label,
                Py_NewRef(holder.label_objects[result.candidate_indices.front()].get()));
        put(dict.get(), k.score, PyFloat_FromDouble(result.score));
        put(dict.get(), k.scores, scores.release());
        return dict;
    }
};

struct ZeroShotClassifierClass {
    using Core = ZeroShotHolder;
    static constexpr const char* name = "ZeroShotClassifier";
    static constexpr const char* doc =
        "ZeroShotClassifier(candidate_labels)\n--\n\n"
        "Zero-shot text classifier that categorises text into arbitrary labels.\n\n"
        "Wraps the core `ZeroShotClassifier`, which keeps the candidate labels in the given "
        "order.";
    static constexpr std::array params = {Param{"candidate_labels"}};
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

PyObject* fin_sentiment_analyzer_class(PyObject* module) {
    return binding::class_type<FinSentimentAnalyzerClass>(module);
}
PyObject* financial_ner_class(PyObject* module) {
    return binding::class_type<FinancialNERClass>(module);
}
PyObject* zero_shot_classifier_class(PyObject* module) {
    return binding::class_type<ZeroShotClassifierClass>(module);
}
PyObject* py_sentiment_label_function(PyObject* module) {
    return binding::function<PySentimentLabel>(module);
}

}  // namespace tarmelix::py
