// The module's entry point and its registration table.

#include <Python.h>

#include <atomic>
#include <cstdint>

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

struct Registration {
    const char* name;
    PyObject* (*build)(PyObject* module);
};

// Every public name after `version`, in the order it is added to the module and to __all__.
constexpr Registration kRegistrations[] = {
    {"MovingAverage", moving_average_class},
    {"RiskMetrics", risk_metrics_class},
    {"DrawdownTracker", drawdown_tracker_class},
    {"MinMaxScaler", min_max_scaler_class},
    {"StandardScaler", standard_scaler_class},
    {"py_kelly_fraction", py_kelly_fraction_function},
    {"py_kelly_position", py_kelly_position_function},
    {"py_sma", py_sma_function},
    {"py_ema", py_ema_function},
    {"py_rsi", py_rsi_function},
    {"py_bollinger_bands", py_bollinger_bands_function},
    {"py_volatility", py_volatility_function},
    {"py_portfolio_returns", py_portfolio_returns_function},
    {"py_sharpe_ratio", py_sharpe_ratio_function},
    {"py_max_drawdown", py_max_drawdown_function},
    {"py_normalize", py_normalize_function},
    {"py_softmax", py_softmax_function},
    {"py_sigmoid", py_sigmoid_function},
    {"py_rolling_mean", py_rolling_mean_function},
    {"py_rolling_std", py_rolling_std_function},
    {"py_log_returns", py_log_returns_function},
    {"FinSentimentAnalyzer", fin_sentiment_analyzer_class},
    {"FinancialNER", financial_ner_class},
    {"ZeroShotClassifier", zero_shot_classifier_class},
    {"py_sentiment_label", py_sentiment_label_function},
    {"TradingEnv", trading_env_class},
    {"QLearningAgent", q_learning_agent_class},
    {"BacktestResult", backtest_result_class},
    {"run_backtest", run_backtest_function},
    {"LstmConfig", lstm_config_class},
    {"TransformerConfig", transformer_config_class},
    {"AutoencoderConfig", autoencoder_config_class},
    {"TrainingConfig", training_config_class},
    {"TfSession", tf_session_class},
    {"PyTfBridge", py_tf_bridge_class},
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

PyObject* build_module() {
    binding::Object module(PyModule_Create(&module_definition));
    binding::Object all(PyList_New(0));
    if (!module || !all) return nullptr;
    if (!add_name(module.get(), all.get(), "version", PyUnicode_FromString(kVersion)))
        return nullptr;
    for (const Registration& registration : kRegistrations)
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
