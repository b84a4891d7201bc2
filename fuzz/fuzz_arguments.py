"""Fuzzes argument parsing and conversion of every callable the module registers.

The callables are enumerated from `tarmelix_ml.__all__` and the classes' members, so a new
method is fuzzed without touching this file. Each input picks one target and makes a few calls
on a freshly built object: positional and keyword arguments that are plausible for the
parameter's name or arbitrary (huge and negative ints, NaN, surrogates, bytes, NumPy arrays of
any type and layout, containers that change while being converted, conversion hooks that raise
or call back into the same object).
"""

import copy
import inspect
import math
import os
import pickle
import shutil
import sys
import tempfile

import support
from support import (
    EXPECTED,
    Reentrant,
    call,
    consume_array,
    consume_float,
    consume_float_list,
    consume_int,
    consume_text,
    consume_value,
    np,
    require,
    tm,
)

MODEL_DIR = tempfile.mkdtemp(prefix="tarmelix-fuzz-args-")
with open(os.path.join(MODEL_DIR, "saved_model.pb"), "wb") as f:
    f.write(b"pb")

PRICES = [100.0 + 5.0 * math.sin(i / 3.0) + 0.1 * i for i in range(60)]
SIGNALS = [1.0 if i % 7 == 0 else -1.0 if i % 11 == 0 else 0.0 for i in range(60)]

# A valid way to build one instance of every class; the harness refuses to start when a class
# is missing here, so a new class cannot silently go unfuzzed.
FACTORIES = {
    "MovingAverage": lambda: tm.MovingAverage(),
    "RiskMetrics": lambda: tm.RiskMetrics(),
    "DrawdownTracker": lambda: tm.DrawdownTracker(100.0, 0.2),
    "MinMaxScaler": lambda: tm.MinMaxScaler(),
    "StandardScaler": lambda: tm.StandardScaler(),
    "FinSentimentAnalyzer": lambda: tm.FinSentimentAnalyzer(),
    "FinancialNER": lambda: tm.FinancialNER(),
    "ZeroShotClassifier": lambda: tm.ZeroShotClassifier(["earnings", "crypto", "rate hike"]),
    "TradingEnv": lambda: tm.TradingEnv(PRICES, 10_000.0),
    "QLearningAgent": lambda: tm.QLearningAgent(10, 3, 0.1, 0.9, 0.1),
    "BacktestResult": lambda: tm.run_backtest(PRICES, SIGNALS),
    "LstmConfig": lambda: tm.LstmConfig(4, 8, 1),
    "TransformerConfig": lambda: tm.TransformerConfig(4, 8, 2),
    "AutoencoderConfig": lambda: tm.AutoencoderConfig(8),
    "TrainingConfig": lambda: tm.TrainingConfig(),
    "TfSession": lambda: tm.TfSession.from_saved_model(MODEL_DIR, ["input"], ["output"]),
    "PyTfBridge": lambda: tm.PyTfBridge(MODEL_DIR),
}


def parameters(callable_object):
    try:
        names = list(inspect.signature(callable_object).parameters)
    except (ValueError, TypeError):
        return None
    return [n for n in names if n not in ("self", "$self")]


# Names to leave out while a known fault awaits its fix: "py_sma,TradingEnv.step,TfSession".
SKIP = set(filter(None, os.environ.get("FUZZ_SKIP", "").split(",")))


def enumerate_targets():
    functions, classes = [], []
    for name in tm.__all__[1:]:
        obj = getattr(tm, name)
        if name in SKIP and not isinstance(obj, type):
            continue
        (classes if isinstance(obj, type) else functions).append((name, obj))
    missing = [name for name, _ in classes if name not in FACTORIES]
    if missing:
        sys.exit(f"fuzz_arguments: no factory for {missing}; add one to FACTORIES")
    members = {}
    for name, cls in classes:
        methods, statics, properties = [], [], []
        for attr, raw in sorted(vars(cls).items()):
            if attr.startswith("__") or f"{name}.{attr}" in SKIP:
                continue
            if isinstance(raw, staticmethod):
                statics.append(attr)
            elif type(raw).__name__ == "getset_descriptor":
                properties.append(attr)
            elif callable(raw):
                methods.append(attr)
        members[name] = (cls, methods, statics, properties)
    return functions, members


FUNCTIONS, MEMBERS = enumerate_targets()
CLASS_NAMES = sorted(name for name in MEMBERS if name not in SKIP)


# --- argument generation ----------------------------------------------------------------------


def rows(fdp):
    width = fdp.ConsumeIntInRange(0, 4)
    ragged = fdp.ConsumeProbability() < 0.1
    return [
        [fdp.ConsumeRegularFloat() for _ in range(width + (ragged and fdp.ConsumeBool()))]
        for _ in range(fdp.ConsumeIntInRange(0, 8))
    ]


def small_count(fdp):
    return fdp.ConsumeIntInRange(0, 80) if fdp.ConsumeProbability() < 0.85 else consume_int(fdp)


def text_list(fdp):
    return [consume_text(fdp, 3) for _ in range(fdp.ConsumeIntInRange(0, 5))]


def session_inputs(fdp):
    entries = {}
    for _ in range(fdp.ConsumeIntInRange(0, 3)):
        key = (
            fdp.PickValueInList(["input", "other", "x"])
            if fdp.ConsumeBool()
            else consume_value(fdp, 2)
        )
        value = consume_array(fdp)
        if fdp.ConsumeProbability() < 0.6 and value.dtype != object:
            value = value.astype(np.float32)
        try:
            entries[key] = value
        except TypeError:  # unhashable key
            pass
    return entries


def model_path(fdp):
    return fdp.PickValueInList(
        [
            MODEL_DIR,
            MODEL_DIR + "/",
            MODEL_DIR + "/missing",
            "/",
            ".",
            "..",
            "",
            "/proc/self/fd",
            MODEL_DIR + "/saved_model.pb",
            MODEL_DIR + "\x00/x",
            "\udcff",
        ]
    )


PLAUSIBLE = {
    "float list": lambda fdp: (
        consume_float_list(fdp, 80)
        if fdp.ConsumeBool()
        else PRICES[: fdp.ConsumeIntInRange(0, len(PRICES))]
    ),
    "rows or list": lambda fdp: rows(fdp) if fdp.ConsumeBool() else consume_float_list(fdp, 16),
    "count": small_count,
    "float": lambda fdp: consume_float(fdp) if fdp.ConsumeBool() else fdp.ConsumeRegularFloat(),
    "probability": lambda fdp: (
        fdp.ConsumeProbability() if fdp.ConsumeBool() else consume_float(fdp)
    ),
    "kind": lambda fdp: fdp.PickValueInList(["sma", "ema", "wma", "SMA", "Wma", "", "hma"]),
    "text": lambda fdp: consume_text(fdp),
    "text list": text_list,
    "count list": lambda fdp: [small_count(fdp) for _ in range(fdp.ConsumeIntInRange(0, 5))],
    "inputs": session_inputs,
    "path": model_path,
    "action": lambda fdp: (
        fdp.ConsumeIntInRange(0, 4) if fdp.ConsumeProbability() < 0.9 else consume_int(fdp)
    ),
    "bool": lambda fdp: fdp.ConsumeBool(),
}
KIND_OF_PARAMETER = {
    "prices": "float list",
    "returns": "float list",
    "values": "float list",
    "weights": "float list",
    "signals": "float list",
    "state": "float list",
    "asset_returns": "float list",
    "next_state": "float list",
    "x": "float",
    "data": "rows or list",
    "window": "count",
    "period": "count",
    "kind": "kind",
    "text": "text",
    "sector": "text",
    "texts": "text list",
    "candidate_labels": "text list",
    "input_ops": "text list",
    "output_ops": "text list",
    "inputs": "inputs",
    "model_path": "path",
    "path": "path",
    "action_idx": "action",
    "action": "action",
    "done": "bool",
    "dims": "count list",
    "n": "count",
    "bs": "count",
    "e": "count",
    "step": "count",
    "input_size": "count",
    "hidden_size": "count",
    "output_size": "count",
    "d_model": "count",
    "num_classes": "count",
    "input_dim": "count",
    "_state_size": "count",
    "_action_size": "count",
    "win_rate": "probability",
    "fraction": "probability",
    "epsilon": "probability",
    "p": "probability",
    "learning_rate": "probability",
    "discount_factor": "probability",
    "lr": "probability",
}


def argument(fdp, parameter):
    kind = KIND_OF_PARAMETER.get(parameter, "float")
    if fdp.ConsumeProbability() < 0.7:
        return PLAUSIBLE[kind](fdp)
    return consume_value(fdp)


def arguments(fdp, names):
    """A positional tuple and a keyword dict for a callable with parameters `names`."""
    if names is None:
        names = []
    if fdp.ConsumeProbability() < 0.5:
        # Well formed: every parameter once, by position up to a split and by keyword after it,
        # with values that mostly fit, so calls get past parsing into the conversions and the core.
        args, kwargs = [], {}
        split = fdp.ConsumeIntInRange(0, len(names))
        for i, name in enumerate(names):
            kind = KIND_OF_PARAMETER.get(name, "float")
            value = PLAUSIBLE[kind](fdp) if fdp.ConsumeProbability() < 0.95 else consume_value(fdp)
            if i < split:
                args.append(value)
            else:
                kwargs[name] = value
        return args, kwargs
    count = fdp.ConsumeIntInRange(0, len(names) + 1)
    if fdp.ConsumeProbability() < 0.6:
        count = min(count, len(names))
    args = [argument(fdp, names[i] if i < len(names) else "") for i in range(count)]
    kwargs = {}
    for i, name in enumerate(names):
        if i >= count and fdp.ConsumeProbability() < 0.8:
            kwargs[name] = argument(fdp, name)
    if fdp.ConsumeProbability() < 0.1:
        bogus = (
            fdp.PickValueInList(names + ["span", "self", "", "\u00e9", "prices"])
            if names
            else "span"
        )
        kwargs[bogus] = consume_value(fdp)
    return args, kwargs


# --- the test ---------------------------------------------------------------------------------


def reentry_callback(fdp, receiver, methods):
    """What a Reentrant hook does when converted: call back into the object under call."""
    if receiver is None or not methods:
        return None
    method = fdp.PickValueInList(methods)
    names = parameters(getattr(receiver, method)) or []
    args = [PLAUSIBLE[KIND_OF_PARAMETER.get(n, "float")](fdp) for n in names]

    def callback():
        Reentrant.callback = None  # one level deep is enough
        getattr(receiver, method)(*args)

    return callback


def checked_call(label, function, args, kwargs, expected=EXPECTED):
    ok, result = call(label, function, *args, expected=expected, **kwargs)
    if ok:
        for arg in list(args) + list(kwargs.values()):
            require(
                result is not arg or isinstance(arg, (bool, int, float, str, type(None))),
                f"{label} returned its argument object {support.describe(arg)}",
            )
    return ok, result


def test_one_input(data):
    fdp = support.provider(data)
    Reentrant.callback = None
    choice = fdp.ConsumeIntInRange(0, 9)
    if choice <= 2:
        name, function = fdp.PickValueInList(FUNCTIONS)
        args, kwargs = arguments(fdp, parameters(function))
        checked_call(f"{name}()", function, args, kwargs)
        return

    class_name = fdp.PickValueInList(CLASS_NAMES)
    cls, methods, statics, properties = MEMBERS[class_name]
    if choice == 3:  # the constructor (or its refusal for classes built elsewhere)
        args, kwargs = arguments(fdp, parameters(cls))
        checked_call(f"{class_name}()", cls, args, kwargs)
        return
    if choice == 4 and statics:
        static = fdp.PickValueInList(statics)
        function = getattr(cls, static)
        args, kwargs = arguments(fdp, parameters(function))
        checked_call(f"{class_name}.{static}()", function, args, kwargs)
        return

    ok, receiver = call(f"building {class_name}", FACTORIES[class_name], expected=())
    for _ in range(fdp.ConsumeIntInRange(1, 4)):
        action = fdp.ConsumeIntInRange(0, 9)
        if action <= 5 and methods:
            method = fdp.PickValueInList(methods)
            bound = getattr(receiver, method)
            Reentrant.callback = reentry_callback(fdp, receiver, methods)
            args, kwargs = arguments(fdp, parameters(bound))
            checked_call(f"{class_name}.{method}()", bound, args, kwargs)
        elif action == 6 and properties:
            prop = fdp.PickValueInList(properties)
            call(f"{class_name}.{prop}", getattr, receiver, prop, expected=())
            call(
                f"setting {class_name}.{prop}",
                setattr,
                receiver,
                prop,
                consume_value(fdp),
                expected=(AttributeError,),
            )
        elif action == 7 and methods:
            # An unbound method handed a receiver of another type.
            method = fdp.PickValueInList(methods)
            other = (
                FACTORIES[fdp.PickValueInList(CLASS_NAMES)]()
                if fdp.ConsumeBool()
                else consume_value(fdp)
            )
            args, kwargs = arguments(fdp, parameters(getattr(receiver, method)))
            call(
                f"{class_name}.{method}(foreign)",
                getattr(cls, method),
                other,
                *args,
                expected=EXPECTED,
                **kwargs,
            )
        elif action == 8:
            ok, text = call(f"repr({class_name})", repr, receiver, expected=())
            require(isinstance(text, str), f"repr of {class_name} is {type(text)}")
        else:
            call(f"copy({class_name})", copy.copy, receiver, expected=(TypeError,))
            call(f"pickle({class_name})", pickle.dumps, receiver, expected=(TypeError,))
            call(
                f"attribute on {class_name}",
                setattr,
                receiver,
                "extra",
                1,
                expected=(AttributeError,),
            )
            call(f"subclassing {class_name}", type, "Sub", (cls,), {}, expected=(TypeError,))
    Reentrant.callback = None


if __name__ == "__main__":
    try:
        support.run(test_one_input)
    finally:
        shutil.rmtree(MODEL_DIR, ignore_errors=True)
