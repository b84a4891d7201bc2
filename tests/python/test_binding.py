"""Argument parsing, conversion and error conventions shared by every callable."""

import array
import ast
import decimal
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import tarmelix_ml as t
from leakcheck import assert_no_leak


def raises(exception_type, call):
    with pytest.raises(BaseException) as raised:
        call()
    assert type(raised.value) is exception_type, raised.value
    return str(raised.value)


PARSING_CASES = [
    # function
    (lambda: t.py_sma([1.0]), "py_sma() missing 1 required positional argument: 'window'"),
    (lambda: t.py_sma(), "py_sma() missing 2 required positional arguments: 'prices' and 'window'"),
    (lambda: t.py_kelly_position(),
     "py_kelly_position() missing 6 required positional arguments: 'capital', 'price', "
     "'win_rate', 'avg_win', 'avg_loss', and 'fraction'"),
    (lambda: t.py_sma([1.0], 1, 3), "py_sma() takes 2 positional arguments but 3 were given"),
    (lambda: t.py_log_returns([1.0], 2), "py_log_returns() takes 1 positional arguments but 2 were given"),
    (lambda: t.py_volatility([1.0], 2, 3),
     "py_volatility() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: t.py_sma([1.0], 2, span=3), "py_sma() got an unexpected keyword argument 'span'"),
    (lambda: t.py_sma([1.0], prices=[2.0]), "py_sma() got multiple values for argument 'prices'"),
    # method
    (lambda: t.RiskMetrics().compute([0.1]),
     "RiskMetrics.compute() missing 1 required positional argument: 'risk_free'"),
    (lambda: t.MovingAverage().compute([1.0], 2, "sma", 4),
     "MovingAverage.compute() takes 3 positional arguments but 4 were given"),
    (lambda: t.MovingAverage().compute([1.0], 2, kinds="sma"),
     "MovingAverage.compute() got an unexpected keyword argument 'kinds'"),
    # constructor
    (lambda: t.DrawdownTracker(1.0),
     "DrawdownTracker.__new__() missing 1 required positional argument: 'limit'"),
    (lambda: t.MovingAverage(1), "MovingAverage.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: t.MovingAverage(x=1), "MovingAverage.__new__() got an unexpected keyword argument 'x'"),
    (lambda: t.DrawdownTracker(1.0, initial_value=2.0),
     "DrawdownTracker.__new__() got multiple values for argument 'initial_value'"),
]


@pytest.mark.parametrize("call, message", PARSING_CASES)
def test_parsing_messages(call, message):
    assert raises(TypeError, call) == message


CONVERSION_CASES = [
    (lambda: t.py_sma("abc", 2), TypeError, "argument 'prices': Can't extract `str` to `Vec`"),
    (lambda: t.py_sma({1: 2}, 2), TypeError, "argument 'prices': 'dict' object cannot be converted to 'Sequence'"),
    (lambda: t.py_sma({1.0}, 2), TypeError, "argument 'prices': 'set' object cannot be converted to 'Sequence'"),
    (lambda: t.py_sma((x for x in [1.0]), 2), TypeError,
     "argument 'prices': 'generator' object cannot be converted to 'Sequence'"),
    (lambda: t.py_sma(None, 2), TypeError, "argument 'prices': 'NoneType' object cannot be converted to 'Sequence'"),
    (lambda: t.py_sma([1.0, "x"], 2), TypeError, "argument 'prices': must be real number, not str"),
    (lambda: t.py_sma([1.0], 1.5), TypeError, "argument 'window': 'float' object cannot be interpreted as an integer"),
    (lambda: t.py_sma([1.0], -1), OverflowError, "can't convert negative int to unsigned"),
    (lambda: t.py_sma([1.0], 2**64), OverflowError, "int too big to convert"),
    (lambda: t.py_volatility([1.0, 2.0], None), TypeError, "argument 'annual_factor': must be real number, not NoneType"),
    (lambda: t.MovingAverage().compute([1.0], 1, 3), TypeError, "argument 'kind': 'int' object cannot be converted to 'PyString'"),
    (lambda: t.MovingAverage().compute([1.0], 1, b"sma"), TypeError, "argument 'kind': 'bytes' object cannot be converted to 'PyString'"),
]


@pytest.mark.parametrize("call, exception_type, message", CONVERSION_CASES)
def test_conversion_messages(call, exception_type, message):
    assert raises(exception_type, call) == message


def test_first_failing_argument_wins():
    message = raises(TypeError, lambda: t.py_sma("abc", 1.5))
    assert message.startswith("argument 'prices'")


def test_wrapping_keeps_the_cause_and_spares_other_exceptions():
    cause = KeyError("inner")

    class Bad:
        def __float__(self):
            error = TypeError("no float here")
            error.__cause__ = cause
            raise error

    with pytest.raises(TypeError) as raised:
        t.py_sma([Bad()], 1)
    assert str(raised.value) == "argument 'prices': no float here"
    assert raised.value.__cause__ is cause

    class Subclass(TypeError):
        pass

    class Worse:
        def __float__(self):
            raise Subclass("not wrapped")

    with pytest.raises(Subclass, match="^not wrapped$"):
        t.py_sma([Worse()], 1)


def test_lone_surrogate_text_raises_the_encoding_error_unwrapped():
    with pytest.raises(UnicodeEncodeError):
        t.MovingAverage().compute([1.0], 1, "\ud800")


@pytest.mark.parametrize(
    "prices",
    [
        [1, 2.5, True, np.float64(4.0), np.float32(0.5), np.int64(3)],
        (1.0, 2.5, 1.0, 4.0, 0.5, 3.0),
        np.array([1.0, 2.5, 1.0, 4.0, 0.5, 3.0]),
        np.array([1.0, 2.5, 1.0, 4.0, 0.5, 3.0], dtype=np.float32),
        np.array([[1.0, 0.0], [2.5, 0.0], [1.0, 0], [4.0, 0], [0.5, 0], [3.0, 0]])[:, 0],
        array.array("d", [1.0, 2.5, 1.0, 4.0, 0.5, 3.0]),
        memoryview(array.array("d", [1.0, 2.5, 1.0, 4.0, 0.5, 3.0])),
    ],
)
def test_float_list_sources_agree(prices):
    assert t.py_rolling_mean(prices, 2)[1:] == t.py_rolling_mean([1.0, 2.5, 1.0, 4.0, 0.5, 3.0], 2)[1:]


def test_range_and_bytes_are_sequences():
    assert t.py_rolling_mean(range(3), 1) == [0.0, 1.0, 2.0]
    assert t.py_rolling_mean(b"\x01\x02", 1) == [1.0, 2.0]


def test_window_accepts_index_objects():
    class Index:
        def __index__(self):
            return 2

    assert t.py_sma([1.0, 3.0], Index())[1] == 2.0
    assert t.py_sma([1.0, 3.0], np.uint8(2))[1] == 2.0


def test_list_changed_by_a_conversion_hook_is_read_safely():
    prices = [1.0, 2.0, 3.0]

    class Shrinks:
        def __float__(self):
            prices.clear()
            return 5.0

    prices.insert(1, Shrinks())
    # Iteration stops where the shortened list ends; nothing is read past it.
    assert t.py_rolling_mean(prices, 1) == [1.0, 5.0]


def test_parsing_errors_do_not_leak():
    assert_no_leak(t.py_sma, [1.0], 2, span=3)
    assert_no_leak(t.py_sma, [1.0, "x"], 2)
    assert_no_leak(t.MovingAverage, 1)


def test_bool_kind_takes_only_bools_and_numpy_bools():
    agent = t.QLearningAgent(3, 3, 0.5, 0.9, 0.0)
    state = [0.1, 0.2, 0.3]
    for done in (True, False, np.bool_(True), np.False_):
        agent.update(state, 1, 1.0, state, done)
    for value, type_name in ((1, "int"), (None, "NoneType"), ("yes", "str"), (np.int64(1), "int64")):
        message = raises(TypeError, lambda: agent.update(state, 1, 1.0, state, value))
        assert message == f"argument 'done': '{type_name}' object cannot be converted to 'PyBool'"


def test_list_kinds_share_the_sequence_rules():
    assert raises(TypeError, lambda: t.ZeroShotClassifier("abc")) == (
        "argument 'candidate_labels': Can't extract `str` to `Vec`")
    assert raises(TypeError, lambda: t.ZeroShotClassifier(["a", 1])) == (
        "argument 'candidate_labels': 'int' object cannot be converted to 'PyString'")
    assert t.AutoencoderConfig(8).encoder_dims((4, np.uint8(2))).latent_dim() == 2
    assert raises(OverflowError, lambda: t.AutoencoderConfig(8).encoder_dims([4, -2])) == (
        "can't convert negative int to unsigned")
    assert raises(TypeError, lambda: t.MinMaxScaler().fit_transform([[1.0], "ab"])) == (
        "argument 'data': Can't extract `str` to `Vec`")
    assert raises(TypeError, lambda: t.MinMaxScaler().fit_transform([[1.0], 5])) == (
        "argument 'data': 'int' object cannot be converted to 'Sequence'")


def python_number_text(value):
    """The message text of a finite float: Python's shortest repr, written out without exponent."""
    text = format(decimal.Decimal(repr(value)), "f")
    return text[:-2] if text.endswith(".0") else text


@settings(max_examples=3000, deadline=None)
@given(st.floats(allow_nan=False, allow_infinity=False))
@example(1e23)  # "100000000000000000000000", not the binary value 99999999999999991611392
@example(6.460426342741633e16)
@example(1e300)
@example(5e-324)
@example(-0.0)
def test_floats_in_text_are_the_shortest_decimal_without_exponent(value):
    expected = python_number_text(value)
    # A representation quotes any value; Kelly's message quotes a win rate outside [0, 1].
    assert repr(t.TrainingConfig().learning_rate(value)).startswith(
        f"TrainingConfig(learning_rate={expected}, ")
    if not 0.0 <= value <= 1.0:
        message = raises(ValueError, lambda: t.py_kelly_fraction(value, 1.0))
        assert message == f"win_rate must be in [0, 1], got {expected}"



# Every parameter that takes a list of floats (or rows of them), by callable and name, with the
# call that hands it the buffer `b` and valid values elsewhere.
LIST_PARAMETERS = {
    ("py_sma", "prices"): "t.py_sma(b, 3)",
    ("py_ema", "prices"): "t.py_ema(b, 3)",
    ("py_rsi", "prices"): "t.py_rsi(b, 3)",
    ("py_bollinger_bands", "prices"): "t.py_bollinger_bands(b, 3, 2.0)",
    ("py_volatility", "prices"): "t.py_volatility(b)",
    ("py_portfolio_returns", "weights"): "t.py_portfolio_returns(b, [1.0])",
    ("py_portfolio_returns", "asset_returns"): "t.py_portfolio_returns([1.0], b)",
    ("py_sharpe_ratio", "returns"): "t.py_sharpe_ratio(b, 0.0)",
    ("py_max_drawdown", "prices"): "t.py_max_drawdown(b)",
    ("py_normalize", "data"): "t.py_normalize(b)",
    ("py_softmax", "values"): "t.py_softmax(b)",
    ("py_rolling_mean", "prices"): "t.py_rolling_mean(b, 3)",
    ("py_rolling_std", "prices"): "t.py_rolling_std(b, 3)",
    ("py_log_returns", "prices"): "t.py_log_returns(b)",
    ("run_backtest", "prices"): "t.run_backtest(b, [1.0])",
    ("run_backtest", "signals"): "t.run_backtest([100.0], b)",
    ("MovingAverage.compute", "prices"): "t.MovingAverage().compute(b, 3, 'sma')",
    ("RiskMetrics.compute", "returns"): "t.RiskMetrics().compute(b, 0.0)",
    ("MinMaxScaler.fit", "data"): "t.MinMaxScaler().fit([b])",
    ("MinMaxScaler.transform", "data"): "t.MinMaxScaler().transform([b])",
    ("MinMaxScaler.fit_transform", "data"): "t.MinMaxScaler().fit_transform([b])",
    ("StandardScaler.fit", "data"): "t.StandardScaler().fit([b])",
    ("StandardScaler.transform", "data"): "t.StandardScaler().transform([b])",
    ("StandardScaler.fit_transform", "data"): "t.StandardScaler().fit_transform([b])",
    ("TradingEnv.__new__", "prices"): "t.TradingEnv(b, 1000.0)",
    ("QLearningAgent.select_action", "state"): "t.QLearningAgent(3, 3, 0.1, 0.9, 0.1).select_action(b)",
    ("QLearningAgent.update", "state"): "t.QLearningAgent(3, 3, 0.1, 0.9, 0.1).update(b, 0, 0.0, [0.0], False)",
    ("QLearningAgent.update", "next_state"):
        "t.QLearningAgent(3, 3, 0.1, 0.9, 0.1).update([0.0], 0, 0.0, b, False)",
}

BUFFERS_RELEASED_AFTER_MEMORY_ERRORS = r"""
import array, json, resource, sys, tarmelix_ml as t
b = array.array("d", bytes(320 * 2**20))  # no copy of it fits under the limit below
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
outcomes = {}
for label, call in json.loads(sys.argv[1]):
    resource.setrlimit(resource.RLIMIT_AS, (used + 150 * 2**20, hard))
    try:
        eval(call)
        raised = None
    except BaseException as error:
        raised = type(error).__name__
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    try:  # an array.array refuses to grow while a buffer of it is held
        b.append(0.0)
        b.pop()
        released = True
    except BufferError:
        released = False
    outcomes[label] = [raised, released]
print(json.dumps(outcomes))
"""


def stub_list_parameters():
    """(callable, parameter) of every list-of-floats parameter the module's stub declares."""
    stub = ast.parse((pathlib.Path(__file__).parents[2] / "src" / "tarmelix_ml.pyi").read_text())
    found = set()
    for node in ast.walk(stub):
        for item in getattr(node, "body", []) if isinstance(node, (ast.Module, ast.ClassDef)) else []:
            if isinstance(item, ast.FunctionDef):
                owner = f"{node.name}." if isinstance(node, ast.ClassDef) else ""
                for argument in item.args.args:
                    if argument.annotation is not None and ast.unparse(argument.annotation) in (
                            "_FloatSeries", "_FloatRows"):
                        found.add((owner + item.name, argument.arg))
    return found


@pytest.mark.skipif(bool(os.environ.get("TARMELIX_SANITIZED")),
                    reason="the sanitizers reserve more address space than the limit leaves")
def test_every_list_parameter_releases_its_buffer_when_the_copy_runs_out_of_memory():
    assert set(LIST_PARAMETERS) == stub_list_parameters()  # a new one belongs in the table
    calls = [(f"{name}({parameter})", call) for (name, parameter), call in LIST_PARAMETERS.items()]
    done = subprocess.run([sys.executable, "-c", BUFFERS_RELEASED_AFTER_MEMORY_ERRORS, json.dumps(calls)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    outcomes = json.loads(done.stdout)
    assert outcomes == {label: ["MemoryError", True] for label, _ in calls}
