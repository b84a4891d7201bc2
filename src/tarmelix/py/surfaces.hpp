#pragma once

// The Python surfaces of the subsystems. Each function builds one registered object (a class's
// type object or a module function bound to `module`) and returns a new reference, or nullptr
// with an exception set. module.cpp calls them in registration order.

#include <Python.h>

namespace tarmelix::py {

// Series (series.cpp)
PyObject* moving_average_class(PyObject* module);
PyObject* py_sma_function(PyObject* module);
PyObject* py_ema_function(PyObject* module);
PyObject* py_rolling_mean_function(PyObject* module);
PyObject* py_rolling_std_function(PyObject* module);
PyObject* py_log_returns_function(PyObject* module);

// Indicators, risk, sizing and scalers (core.cpp)
PyObject* risk_metrics_class(PyObject* module);
PyObject* drawdown_tracker_class(PyObject* module);
PyObject* min_max_scaler_class(PyObject* module);
PyObject* standard_scaler_class(PyObject* module);
PyObject* py_kelly_fraction_function(PyObject* module);
PyObject* py_kelly_position_function(PyObject* module);
PyObject* py_rsi_function(PyObject* module);
PyObject* py_bollinger_bands_function(PyObject* module);
PyObject* py_volatility_function(PyObject* module);
PyObject* py_portfolio_returns_function(PyObject* module);
PyObject* py_sharpe_ratio_function(PyObject* module);
PyObject* py_max_drawdown_function(PyObject* module);
PyObject* py_normalize_function(PyObject* module);
PyObject* py_softmax_function(PyObject* module);
PyObject* py_sigmoid_function(PyObject* module);

// Financial text analysis (nlp.cpp)
PyObject* fin_sentiment_analyzer_class(PyObject* module);
PyObject* financial_ner_class(PyObject* module);
PyObject* zero_shot_classifier_class(PyObject* module);
PyObject* py_sentiment_label_function(PyObject* module);

// Trading environment and agent (rl.cpp)
PyObject* trading_env_class(PyObject* module);
PyObject* q_learning_agent_class(PyObject* module);

// Backtester (backtest.cpp)
PyObject* backtest_result_class(PyObject* module);
PyObject* run_backtest_function(PyObject* module);

// Network and training configurations (dl.cpp)
PyObject* lstm_config_class(PyObject* module);
PyObject* transformer_config_class(PyObject* module);
PyObject* autoencoder_config_class(PyObject* module);
PyObject* training_config_class(PyObject* module);

// Inference session and model bridge (tf.cpp)
PyObject* tf_session_class(PyObject* module);
PyObject* py_tf_bridge_class(PyObject* module);

}  // namespace tarmelix::py
