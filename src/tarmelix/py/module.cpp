// The module's entry point and its registration table.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/object.hpp"
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {
namespace {

constexpr const char* kVersion = TARMELIX_VERSION;  // from pyproject.toml, through CMake

constexpr const char* kModuleDoc =
    "Tarmelix ML \xe2\x80\x94 High-performance ML library for finance/DeFi.\n"
    "\n"
    "This module is the Python binding of the Tarmelix toolkit's C++ libraries.\n"
    "\n"
    "Submodules:\n"
    "- `tarmelix_ml.core` \xe2\x80\x94 Financial math, time series, risk, preprocessing\n"
    "- `tarmelix_ml.nlp` \xe2\x80\x94 Sentiment analysis, NER, classification, tokenization\n"
    "- `tarmelix_ml.rl` \xe2\x80\x94 Reinforcement learning agents and trading environments\n"
    "- `tarmelix_ml.dl` \xe2\x80\x94 Deep learning model configs and inference\n"
    "- `tarmelix_ml.tf` \xe2\x80\x94 TensorFlow session management and bridges";

// Every public name after `version`, in the order it is added to the module and to __all__.
// The names are the declarations' own: a name missing here, or here but declared nowhere, fails
// the import with a message saying which.
constexpr std::string_view kPublicOrder[] = {
    "MovingAverage",
    "RiskMetrics",
    "DrawdownTracker",
    "MinMaxScaler",
    "StandardScaler",
    "py_kelly_fraction",
    "py_kelly_position",
    "py_sma",
    "py_ema",
    "py_rsi",
    "py_bollinger_bands",
    "py_volatility",
    "py_portfolio_returns",
    "py_sharpe_ratio",
    "py_max_drawdown",
    "py_normalize",
    "py_softmax",
    "py_sigmoid",
    "py_rolling_mean",
    "py_rolling_std",
    "py_log_returns",
    "FinSentimentAnalyzer",
    "FinancialNER",
    "ZeroShotClassifier",
    "py_sentiment_label",
    "TradingEnv",
    "QLearningAgent",
    "BacktestResult",
    "run_backtest",
    "LstmConfig",
    "TransformerConfig",
    "AutoencoderConfig",
    "TrainingConfig",
    "TfSession",
    "PyTfBridge",
};

constexpr std::span<const binding::Registration> (*kSurfaces[])() = {
    series_surface, core_surface, nlp_surface, rl_surface, backtest_surface, dl_surface, tf_surface,
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "tarmelix_ml",
    kModuleDoc,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module is built once per process; the type objects it holds are not per-interpreter.
constexpr std::int64_t kNoInterpreter = -1;
std::atomic<std::int64_t> first_interpreter{kNoInterpreter};
PyObject* built_module = nullptr;

bool add_name(PyObject* module, PyObject* all, const char* name, PyObject* value) {
    binding::Object owned(value);
    if (!owned) return false;
    if (PyModule_AddObjectRef(module, name, owned.get()) != 0) return false;
    binding::Object text(PyUnicode_FromString(name));
    return text && PyList_Append(all, text.get()) == 0;
}

std::vector<binding::Registration> declared_registrations() {
    std::vector<binding::Registration> declared;
    for (const auto surface : kSurfaces)
        for (const binding::Registration& registration : surface())
            declared.push_back(registration);
    return declared;
}

// The declarations in kPublicOrder; throws (an internal failure at import) when the two do not
// name the same objects, so a forgotten row shows in the first test that imports the module.
std::vector<binding::Registration> in_public_order(
    const std::vector<binding::Registration>& declared) {
    std::vector<binding::Registration> ordered;
    for (std::string_view name : kPublicOrder) {
        const auto found = std::ranges::find_if(
            declared, [&](const binding::Registration& r) { return name == r.name; });
        if (found == declared.end())
            throw std::logic_error(std::string(name) + " is in the public order but not declared");
        ordered.push_back(*found);
    }
    for (const binding::Registration& registration : declared)
        if (std::ranges::find(kPublicOrder, std::string_view(registration.name)) ==
            std::end(kPublicOrder))
            throw std::logic_error(std::string(registration.name) +
                                   " is declared but not in the public order");
    return ordered;
}

PyObject* build_module() {
    binding::Object module(PyModule_Create(&module_definition));
    binding::Object all(PyList_New(0));
    if (!module || !all) return nullptr;
    if (!add_name(module.get(), all.get(), "version", PyUnicode_FromString(kVersion)))
        return nullptr;
    const std::vector<binding::Registration> declared = declared_registrations();
    for (const binding::Registration& registration : in_public_order(declared))
        if (!add_name(module.get(), all.get(), registration.name, registration.build(module.get())))
            return nullptr;
    if (PyModule_AddObjectRef(module.get(), "__all__", all.get()) != 0) return nullptr;
    return module.release();
}

bool claim_interpreter() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        return false;
    }
    std::int64_t expected = kNoInterpreter;
    if (first_interpreter.compare_exchange_strong(expected, id) || expected == id) return true;
    PyErr_SetString(PyExc_ImportError,
                    "tarmelix_ml does not support subinterpreters: it can only be imported by the "
                    "first interpreter that loaded it");
    return false;
}

}  // namespace
}  // namespace tarmelix::py

PyMODINIT_FUNC PyInit_tarmelix_ml() {
    using namespace tarmelix::py;
    if (!claim_interpreter()) return nullptr;
    if (built_module == nullptr) {
        built_module = binding::guard([] { return build_module(); });
        if (built_module == nullptr) return nullptr;
    }
    return Py_NewRef(built_module);
}
