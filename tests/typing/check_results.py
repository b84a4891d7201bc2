"""Checks the result types written in the tarmelix_ml stub against what the module returns.

stubtest compares names, parameters and defaults, but it cannot see what a compiled callable
returns. This script reads the return annotation of every function, method and property in the
stub, calls each of them on sample arguments (a few edge cases included) and checks the value
against the annotation: exact scalar types, list and tuple shapes, Literal members, NumPy dtypes
and, for TypedDicts, the exact keys in the order the module inserts them. Every callable in the
stub must have a sample, so a new method cannot slip through unchecked.

usage: python tests/typing/check_results.py [path/to/tarmelix_ml.pyi]
"""

from __future__ import annotations

import ast
import functools
import json
import math
import pathlib
import sys
import tempfile
from collections.abc import Callable, Iterator
from typing import Any

import numpy as np

import tarmelix_ml as tm

DEFAULT_STUB = pathlib.Path(__file__).resolve().parents[2] / "src" / "tarmelix_ml.pyi"

# (callable as "name" or "Class.member", receiver or None, thunk producing the result)
Sample = tuple[str, Any, Callable[[], Any]]


class Stub:
    def __init__(self, source: str) -> None:
        self.aliases: dict[str, ast.expr] = {}
        self.typed_dicts: dict[str, list[tuple[str, ast.expr]]] = {}
        self.returns: dict[str, ast.expr] = {}  # "name" or "Class.member" -> annotation
        for node in ast.parse(source).body:
            if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                if node.value is not None:  # `X: TypeAlias = ...`
                    self.aliases[node.target.id] = node.value
            elif isinstance(node, ast.FunctionDef):
                self.returns[node.name] = _returns(node)
            elif isinstance(node, ast.ClassDef):
                if any(_name_of(base) == "TypedDict" for base in node.bases):
                    self.typed_dicts[node.name] = [
                        (item.target.id, item.annotation)
                        for item in node.body
                        if isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name)
                    ]
                    continue
                for item in node.body:
                    if isinstance(item, ast.FunctionDef) and item.name != "__new__":
                        self.returns[f"{node.name}.{item.name}"] = _returns(item)


def _returns(node: ast.FunctionDef) -> ast.expr:
    assert node.returns is not None, f"{node.name} has no return annotation"
    return node.returns


def _name_of(node: ast.expr) -> str:
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        return f"{_name_of(node.value)}.{node.attr}"
    return ""


def mismatch(stub: Stub, value: Any, annotation: ast.expr, receiver: Any) -> str | None:
    """Why `value` does not fit `annotation`, or None when it does."""
    if isinstance(annotation, ast.Constant) and annotation.value is None:
        return None if value is None else f"expected None, got {value!r}"
    if isinstance(annotation, ast.Subscript):
        return _mismatch_generic(stub, value, annotation, receiver)
    name = _name_of(annotation)
    if name in stub.aliases:
        return mismatch(stub, value, stub.aliases[name], receiver)
    if name in stub.typed_dicts:
        fields = stub.typed_dicts[name]
        if type(value) is not dict:
            return f"expected a dict for {name}, got {type(value).__name__}"
        if list(value) != [field for field, _ in fields]:
            return f"{name} keys {[f for f, _ in fields]} != runtime keys {list(value)}"
        for field, field_annotation in fields:
            problem = mismatch(stub, value[field], field_annotation, receiver)
            if problem:
                return f"{name}[{field!r}]: {problem}"
        return None
    if name == "Self":
        return None if value is receiver else "expected the receiver itself"
    scalar = {"float": float, "int": int, "bool": bool, "str": str}.get(name)
    if scalar is None:
        scalar = getattr(tm, name, None)
    if not isinstance(scalar, type):
        return f"checker cannot read annotation {ast.unparse(annotation)}"
    return None if type(value) is scalar else f"expected {name}, got {type(value).__name__}"


def _mismatch_generic(stub: Stub, value: Any, node: ast.Subscript, receiver: Any) -> str | None:
    origin = _name_of(node.value)
    args = list(node.slice.elts) if isinstance(node.slice, ast.Tuple) else [node.slice]
    if origin == "Literal":
        allowed = [arg.value for arg in args if isinstance(arg, ast.Constant)]
        ok = any(type(value) is type(a) and value == a for a in allowed)
        return None if ok else f"{value!r} is not one of {allowed}"
    if origin == "list":
        if type(value) is not list:
            return f"expected list, got {type(value).__name__}"
        for index, item in enumerate(value):
            problem = mismatch(stub, item, args[0], receiver)
            if problem:
                return f"[{index}]: {problem}"
        return None
    if origin == "tuple":
        if type(value) is not tuple:
            return f"expected tuple, got {type(value).__name__}"
        if len(args) == 2 and isinstance(args[1], ast.Constant) and args[1].value is Ellipsis:
            args = [args[0]] * len(value)
        if len(value) != len(args):
            return f"expected a tuple of {len(args)}, got {len(value)} items"
        for index, (item, arg) in enumerate(zip(value, args)):
            problem = mismatch(stub, item, arg, receiver)
            if problem:
                return f"[{index}]: {problem}"
        return None
    if origin == "dict":
        if type(value) is not dict:
            return f"expected dict, got {type(value).__name__}"
        for key, item in value.items():
            problem = mismatch(stub, key, args[0], receiver) or mismatch(
                stub, item, args[1], receiver
            )
            if problem:
                return f"[{key!r}]: {problem}"
        return None
    if origin == "npt.NDArray":
        dtype = getattr(np, _name_of(args[0]).removeprefix("np."))
        if type(value) is not np.ndarray:
            return f"expected a NumPy array, got {type(value).__name__}"
        return None if value.dtype == dtype else f"expected dtype {dtype}, got {value.dtype}"
    return f"checker cannot read annotation {ast.unparse(node)}"


# ---- Samples ------------------------------------------------------------------------------------

PRICES = [100.0, 101.5, 99.8, 102.3, 103.1, 101.9, 104.2, 105.0, 103.7, 106.1, 107.4, 106.8]
ROWS = [[1.0, 10.0], [2.0, 20.0], [3.0, 30.0]]


def _function_samples() -> Iterator[Sample]:
    def call(name: str, *args: Any) -> Sample:
        return name, None, lambda: getattr(tm, name)(*args)

    for series in (PRICES, [1.0], []):  # short series give NaN-padded or empty results
        yield call("py_sma", series, 3)
        yield call("py_ema", series, 3)
        yield call("py_rolling_mean", series, 3)
        yield call("py_rolling_std", series, 3)
        yield call("py_normalize", series)
        yield call("py_softmax", series)
    yield call("py_rsi", PRICES, 3)
    yield call("py_log_returns", PRICES)
    yield call("py_bollinger_bands", PRICES, 5, 2.0)
    yield call("py_volatility", PRICES)
    yield call("py_portfolio_returns", [0.6, 0.4], [0.01, -0.02])
    yield call("py_sharpe_ratio", [0.01, -0.02, 0.015], 0.0)
    yield call("py_max_drawdown", PRICES)
    yield call("py_max_drawdown", [])
    yield call("py_sigmoid", 0.5)
    yield call("py_sigmoid", math.nan)
    yield call("py_kelly_fraction", 0.55, 1.5)
    yield call("py_kelly_position", 10_000, 50, 0.6, 2, 1, 0.5)  # ints in, floats out
    yield call("py_kelly_position", 10_000.0, 0.0, 0.6, 2.0, 1.0, 0.5)
    for compound in (0.5, -0.5, 0.0, math.nan):
        yield call("py_sentiment_label", compound)
    yield call("run_backtest", PRICES, [1.0, 0.0, -1.0] * 4)
    yield call("run_backtest", [], [], 1000.0)


def _method_samples(model: pathlib.Path) -> Iterator[Sample]:
    def method(receiver: Any, member: str, *args: Any) -> Sample:
        qualified = f"{type(receiver).__name__}.{member}"
        return qualified, receiver, lambda: getattr(receiver, member)(*args)

    def prop(receiver: Any, member: str) -> Sample:
        return f"{type(receiver).__name__}.{member}", receiver, lambda: getattr(receiver, member)

    yield method(tm.MovingAverage(), "compute", PRICES, 3, "EMA")
    yield method(tm.RiskMetrics(), "compute", tm.py_log_returns(PRICES), 0.0)

    tracker = tm.DrawdownTracker(100.0, 0.5)
    yield method(tracker, "update", 90.0)
    yield method(tracker, "recovery_needed")
    yield prop(tracker, "max_drawdown")
    yield prop(tracker, "current_drawdown")

    for scaler in (tm.MinMaxScaler(), tm.StandardScaler()):
        yield method(scaler, "fit", ROWS)
        yield method(scaler, "transform", ROWS)
        yield method(scaler, "fit_transform", ROWS)

    analyzer = tm.FinSentimentAnalyzer()
    for text in ("Earnings beat estimates; shares rally", "Profit warning, stock plunges", ""):
        yield method(analyzer, "analyze", text)
    yield method(analyzer, "analyze_batch", ["Record revenue", "Bankruptcy filing"])
    yield method(analyzer, "analyze_with_sector", "Bitcoin rally on ETF approval", "crypto")

    ner = tm.FinancialNER()
    entity_text = "AAPL rose 5% to $190.50 on 2024-01-15 as EUR weakened; $2.5 million raised"
    yield method(ner, "extract", entity_text)
    yield method(ner, "extract_amounts", entity_text)

    for labels in (["earnings", "merger", "crypto"], []):
        yield method(tm.ZeroShotClassifier(labels), "classify", "Quarterly earnings beat")

    env = tm.TradingEnv(PRICES, 10_000.0)
    yield method(env, "reset")
    for action in (1, 0, 2, 3):
        yield method(env, "step", action)
    for member in ("render", "cash", "position", "current_price", "portfolio_value"):
        yield method(env, member)
    yield method(env, "is_terminal")
    yield method(env, "observation_dim")

    agent = tm.QLearningAgent(8, 3, 0.1, 0.95, 0.5)
    features = [0.1] * 8
    yield method(agent, "select_action", features)
    yield method(agent, "update", features, 1, 0.5, features, False)
    yield method(agent, "q_table_size")

    result = tm.run_backtest(PRICES, [1.0, 0.0, -1.0] * 4)
    for member in ("total_return", "sharpe_ratio", "max_drawdown", "win_rate"):
        yield prop(result, member)
    yield prop(result, "total_trades")
    yield prop(result, "final_value")

    lstm = tm.LstmConfig(10, 32, 1)
    yield method(lstm, "num_layers", 3)
    yield method(lstm, "dropout", 0.1)
    yield method(lstm, "param_count")
    transformer = tm.TransformerConfig(10, 64, 2)
    yield method(transformer, "num_heads", 4)
    yield method(transformer, "num_layers", 2)
    yield method(transformer, "param_count")
    autoencoder = tm.AutoencoderConfig(32)
    yield method(autoencoder, "latent_dim")
    yield method(autoencoder, "encoder_dims", [16, 8])
    yield method(autoencoder, "param_count")
    training = tm.TrainingConfig()
    yield method(training, "learning_rate", 0.5)  # out of range: validate() then warns
    yield method(training, "batch_size", 16)
    yield method(training, "epochs", 10)
    yield method(training, "effective_batch_size")
    yield method(training, "current_learning_rate", 5)
    yield method(training, "validate")

    for path in (model, model.parent / "missing-model"):
        bridge = tm.PyTfBridge(str(path))
        for member in ("metadata", "is_valid", "validate", "generate_wrapper"):
            yield method(bridge, member)

    for opener in ("from_saved_model", "from_saved_model_gpu"):
        open_session = functools.partial(
            getattr(tm.TfSession, opener), str(model), ["features"], ["price", "risk"]
        )
        yield f"TfSession.{opener}", None, open_session
    session = tm.TfSession.from_saved_model(str(model), ["features"], ["price", "risk"])
    yield method(session, "stats")
    yield method(session, "run", {"features": np.zeros((3, 4), dtype=np.float32)})
    yield method(session, "run", {})
    yield method(session, "stats")
    yield method(session, "close")


def _write_model(root: pathlib.Path) -> pathlib.Path:
    model = root / "pricer"
    (model / "variables").mkdir(parents=True)
    (model / "saved_model.pb").write_bytes(b"\0" * 16)
    layer = {"dtype": "float32", "shape": [1, 4]}
    metadata = {
        "name": "pricer",
        "framework": "tensorflow",
        "version": "1.0",
        "inputs": [{"name": "features", **layer}],
        "outputs": [{"name": "price", **layer}, {"name": "risk", **layer}],
        "trained_at": "2026-01-01T00:00:00+00:00",
        "hyperparams": {"lr": 0.001},
    }
    (model / "model_metadata.json").write_text(json.dumps(metadata))
    return model


def main(argv: list[str]) -> int:
    stub = Stub(pathlib.Path(argv[1] if len(argv) > 1 else DEFAULT_STUB).read_text())
    failures: list[str] = []
    seen: set[str] = set()
    with tempfile.TemporaryDirectory() as root:
        model = _write_model(pathlib.Path(root))
        samples = [*_function_samples(), *_method_samples(model)]
        for name, receiver, thunk in samples:
            seen.add(name)
            if name not in stub.returns:
                failures.append(f"{name}: sampled but missing from the stub")
                continue
            try:
                result = thunk()
            except Exception as error:  # a sample that fails checks nothing: report it
                failures.append(f"{name}: sample raised {type(error).__name__}: {error}")
                continue
            problem = mismatch(stub, result, stub.returns[name], receiver)
            if problem:
                failures.append(f"{name}: {problem}")
    unchecked = sorted(set(stub.returns) - seen)
    failures += [f"{name}: no sample checks its result" for name in unchecked]

    # Every class of the module has at least one member checked.
    for name in tm.__all__:
        cls = getattr(tm, name)
        if isinstance(cls, type) and not any(s.startswith(f"{name}.") for s in seen):
            failures.append(f"{name}: class without samples")

    for failure in failures:
        print(f"check_results: {failure}", file=sys.stderr)
    print(f"check_results: {len(samples)} results checked against the stub, "
          f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
