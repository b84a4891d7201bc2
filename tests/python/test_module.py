"""The module object, its registration order and the properties every class shares."""

import importlib
import inspect

import pytest

import tarmelix_ml as t

REGISTRATION_ORDER = [
    "version", "MovingAverage", "RiskMetrics", "DrawdownTracker", "MinMaxScaler",
    "StandardScaler", "py_kelly_fraction", "py_kelly_position", "py_sma", "py_ema", "py_rsi",
    "py_bollinger_bands", "py_volatility", "py_portfolio_returns", "py_sharpe_ratio",
    "py_max_drawdown", "py_normalize", "py_softmax", "py_sigmoid", "py_rolling_mean",
    "py_rolling_std", "py_log_returns", "FinSentimentAnalyzer", "FinancialNER",
    "ZeroShotClassifier", "py_sentiment_label", "TradingEnv", "QLearningAgent", "BacktestResult",
    "run_backtest", "LstmConfig", "TransformerConfig", "AutoencoderConfig", "TrainingConfig",
    "TfSession", "PyTfBridge",
]
CLASSES = [name for name in REGISTRATION_ORDER[1:] if name[0].isupper()]
FUNCTIONS = [name for name in REGISTRATION_ORDER[1:] if not name[0].isupper()]
EMPTY_DOC_CLASSES = ["MovingAverage", "RiskMetrics", "DrawdownTracker", "MinMaxScaler", "StandardScaler"]


def test_module_attributes():
    assert t.version == "0.1.0"
    assert not hasattr(t, "__version__")
    assert t.__all__ == REGISTRATION_ORDER
    assert len(CLASSES) == 17 and len(FUNCTIONS) == 18
    doc = t.__doc__.split("\n\n")
    assert doc[0] == "Tarmelix ML \u2014 High-performance ML library for finance/DeFi."
    assert doc[2].splitlines() == [
        "Submodules:",
        "- `tarmelix_ml.core` \u2014 Financial math, time series, risk, preprocessing",
        "- `tarmelix_ml.nlp` \u2014 Sentiment analysis, NER, classification, tokenization",
        "- `tarmelix_ml.rl` \u2014 Reinforcement learning agents and trading environments",
        "- `tarmelix_ml.dl` \u2014 Deep learning model configs and inference",
        "- `tarmelix_ml.tf` \u2014 TensorFlow session management and bridges",
    ]


def test_reimport_and_reload_return_the_same_module():
    assert importlib.import_module("tarmelix_ml") is t
    assert importlib.reload(t) is t
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("tarmelix_ml.core")


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_are_builtins_bound_to_the_module(name):
    function = getattr(t, name)
    assert inspect.isbuiltin(function)
    assert function.__self__ is t
    assert function.__module__ == "tarmelix_ml"
    assert function.__name__ == name
    assert function.__text_signature__ is not None


@pytest.mark.parametrize("name", CLASSES)
def test_class_properties(name):
    cls = getattr(t, name)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert "__dict__" not in dir(cls) and cls.__weakrefoffset__ == 0
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    for slot in ("__eq__", "__hash__", "__iter__", "__getitem__", "__len__", "__reduce__"):
        assert getattr(cls, slot, None) is getattr(object, slot, None), slot


@pytest.mark.parametrize("name", EMPTY_DOC_CLASSES)
def test_classes_with_empty_doc(name):
    assert getattr(t, name).__doc__ == ""


@pytest.mark.parametrize("name", ["BacktestResult", "TfSession"])
def test_classes_without_constructor(name):
    cls = getattr(t, name)
    with pytest.raises(TypeError) as raised:
        cls()
    assert str(raised.value) == f"No constructor defined for {name}"
    assert cls.__text_signature__ is None


def test_text_signatures():
    assert t.MinMaxScaler.__text_signature__ == "()"
    assert t.DrawdownTracker.__text_signature__ == "(initial_value, limit)"
    assert t.py_volatility.__text_signature__ == "(prices, annual_factor=252.0)"


def test_instances_have_no_attribute_dict():
    average = t.MovingAverage()
    with pytest.raises(AttributeError):
        average.anything = 1
    assert repr(average).startswith("<builtins.MovingAverage object at ")
