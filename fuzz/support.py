"""Shared pieces of the fuzz harnesses: outcome checking, value generation, campaign start-up.

A call may end in a value or in one of the exceptions a caller is told to expect; anything else
(SystemError from a NULL without an exception, the module's InternalError, which derives from
BaseException, a KeyError leaking out of a conversion, ...) is a fault. Crashes and sanitizer
reports end the process by themselves and are caught by libFuzzer.
"""

import hashlib
import math
import sys
import warnings

import atheris
import numpy as np
import tarmelix_ml as tm  # noqa: F401 (the harnesses import it from here)

warnings.simplefilter("ignore")  # NumPy's overflow warnings on purposely extreme casts

# What the surface may raise at all; each harness narrows it where it knows more.
EXPECTED = (TypeError, ValueError, OverflowError, UnicodeEncodeError, RuntimeError, MemoryError)
REENTRANCY_MESSAGES = ("Already borrowed", "Already mutably borrowed")


class Fault(AssertionError):
    """A behaviour the harness treats as a finding; raising it makes atheris keep the input."""


class HookError(Exception):
    """Raised by the conversion hooks below; must pass through the module unchanged."""


def describe(value, limit=200):
    try:
        text = repr(value)
    except BaseException as exc:  # a value whose repr fails must not hide the finding
        text = f"<{type(value).__name__} with failing repr: {type(exc).__name__}>"
    return text if len(text) <= limit else text[:limit] + "..."


def call(label, function, *args, expected=EXPECTED, **kwargs):
    """Calls `function`; returns (True, result) or (False, exception) for an expected exception
    and raises Fault for anything else."""
    try:
        return True, function(*args, **kwargs)
    except expected as exc:
        if type(exc) is RuntimeError and str(exc) not in REENTRANCY_MESSAGES:
            raise Fault(f"{label}: RuntimeError {exc!r} is not a re-entrancy refusal") from exc
        check_message(label, exc)
        return False, exc
    except HookError as exc:
        return False, exc
    except KeyboardInterrupt:
        raise
    except BaseException as exc:
        name = f"{type(exc).__module__}.{type(exc).__qualname__}"
        raise Fault(
            f"{label} raised {name}: {describe(exc)}\n"
            f"  args={describe(args)} kwargs={describe(kwargs)}"
        ) from exc


def check_message(label, exc):
    # An exception whose message cannot be rendered is as bad as a crash for a caller.
    try:
        text = str(exc)
    except BaseException as failure:
        raise Fault(f"{label}: str() of {type(exc).__name__} failed") from failure
    if not isinstance(text, str):
        raise Fault(f"{label}: message of {type(exc).__name__} is not a str")


def require(condition, message):
    if not condition:
        raise Fault(message)


def is_probability(value):
    return isinstance(value, float) and 0.0 <= value <= 1.0


# ---------------------------------------------------------------------------------------------
# Hostile values: objects whose conversion hooks raise, return nonsense or change the container
# being converted.


class RaisingFloat:
    def __float__(self):
        raise HookError("__float__")


class RaisingIndex:
    def __index__(self):
        raise HookError("__index__")


class WrongFloat:
    def __float__(self):
        return "not a float"


class WrongIndex:
    def __index__(self):
        return 1.5


class HugeIndex:
    def __index__(self):
        return 2**200


class FloatSubclass(float):
    pass


class IntSubclass(int):
    pass


class StrSubclass(str):
    pass


class ListSubclass(list):
    pass


class DictSubclass(dict):
    pass


class FailingLength:
    """A sequence whose length query fails; the length is only a hint and must be ignored."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise HookError("__len__")

    def __getitem__(self, index):
        return self.items[index]


class LyingLength(FailingLength):
    """Claims far more items than it yields; the length is a hint and must not fail the call."""

    lengths = [10**5, 10**9, 10**12, 2**62]

    def __init__(self, items, claimed=10**9):
        super().__init__(items)
        self.claimed = claimed

    def __len__(self):
        return self.claimed


class FailingItem(FailingLength):
    def __len__(self):
        return len(self.items) + 1

    def __getitem__(self, index):
        if index >= len(self.items):
            raise HookError("__getitem__")
        return self.items[index]


class Mutator:
    """An element whose conversion changes the list that holds it (clear, shrink, grow)."""

    def __init__(self, container, action, value):
        self.container, self.action, self.value = container, action, value

    def _mutate(self):
        if self.action == 0:
            self.container.clear()
        elif self.action == 1:
            del self.container[: len(self.container) // 2]
        else:
            self.container.extend([1.0] * 64)
        return self.value

    def __float__(self):
        return float(self._mutate())

    def __index__(self):
        return int(self._mutate())


class Reentrant:
    """An element whose conversion calls back into the module (usually on the same object)."""

    callback = None

    def __init__(self, value):
        self.value = value

    def _call(self):
        if Reentrant.callback is not None:
            Reentrant.callback()
        return self.value

    def __float__(self):
        return float(self._call())

    def __index__(self):
        return int(self._call())


WORDS = [
    "strong",
    "earnings",
    "beat",
    "miss",
    "not",
    "very",
    "bullish",
    "bearish",
    "rate",
    "hike",
    "crypto",
    "fed",
    "sma",
    "ema",
    "wma",
    "SMA",
    "input",
    "output",
    "$",
    "$1,000",
    "$1.2.3",
    "$.",
    "5%",
    "3.5 percent",
    "12 bps",
    "(AAPL)",
    "$TSLA",
    "USD",
    "EUR",
    "March 3, 2024",
    "million",
    "billion",
    "K",
    "\u0663\u0664",
    "\u00a0",
    "\u2028",
    "\u3000",
    "\u0130",
    "\u1e9e",
    "\u03a3",
    "e\u0301",
    "\U0001f680",
    "\ud800",
    "\x00",
    "",
    " ",
    "\t\n",
    "surge",
    "plunge",
    "profit",
    "loss",
    "growth",
    "decline",
    "upgrade",
    "downgrade",
    "record",
    "bankruptcy",
    "weak",
    "no",
    "never",
    "extremely",
    "slightly",
    "hawkish",
    "dovish",
    "moon",
    "rug pull",
    "guidance raised",
    "rate cut",
    "STRONG",
    "Beat",
    "rally",
    "crash",
    "default",
]


SPECIAL_FLOATS = [
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    1e-300,
    5e-324,
    1e300,
    -1e300,
    1.7976931348623157e308,
    math.inf,
    -math.inf,
    math.nan,
    0.05,
    -0.05,
    1e-15,
    252.0,
]
SPECIAL_INTS = [
    0,
    1,
    2,
    3,
    -1,
    -2,
    2**31,
    2**32,
    2**53 + 1,
    2**63 - 1,
    2**63,
    2**64 - 1,
    2**64,
    -(2**63),
    10**30,
    -(10**30),
]


def consume_text(fdp, max_tokens=24):
    parts = []
    for _ in range(fdp.ConsumeIntInRange(0, max_tokens)):
        choice = fdp.ConsumeIntInRange(0, 3)
        if choice == 0:
            length = fdp.ConsumeIntInRange(0, 16)
            # Lone surrogates only now and then: they end the call at UTF-8 encoding.
            parts.append(
                fdp.ConsumeUnicode(length)
                if fdp.ConsumeProbability() < 0.1
                else fdp.ConsumeUnicodeNoSurrogates(length)
            )
        else:
            parts.append(fdp.PickValueInList(WORDS))
        parts.append(fdp.PickValueInList([" ", "", "  ", "\n", ",", "-", "\u00a0"]))
    return "".join(parts)


def consume_float(fdp):
    if fdp.ConsumeBool():
        return fdp.PickValueInList(SPECIAL_FLOATS)
    return fdp.ConsumeFloat()


def consume_int(fdp):
    choice = fdp.ConsumeIntInRange(0, 2)
    if choice == 0:
        return fdp.PickValueInList(SPECIAL_INTS)
    if choice == 1:
        return fdp.ConsumeIntInRange(-3, 300)
    return fdp.ConsumeInt(9)


def consume_float_list(fdp, max_len=64):
    return [
        consume_float(fdp) if fdp.ConsumeProbability() < 0.2 else fdp.ConsumeRegularFloat()
        for _ in range(fdp.ConsumeIntInRange(0, max_len))
    ]


def consume_array(fdp):
    data = np.array(consume_float_list(fdp), dtype=np.float64)
    kind = fdp.ConsumeIntInRange(0, 9)
    if kind == 0:
        return data
    if kind == 1:
        return data.astype(np.float32)
    if kind == 2:
        return data[::2]  # not contiguous
    if kind == 3:
        return data[::-1]
    if kind == 4:
        return np.resize(data, (fdp.ConsumeIntInRange(0, 4), fdp.ConsumeIntInRange(0, 4)))
    if kind == 5:
        return np.array(fdp.ConsumeRegularFloat())  # zero dimensions
    if kind == 6:
        return np.array([fdp.ConsumeInt(4) for _ in range(fdp.ConsumeIntInRange(0, 8))])
    if kind == 7:
        return np.array(
            [consume_text(fdp, 3) for _ in range(fdp.ConsumeIntInRange(0, 4))], dtype=object
        )
    if kind == 8:
        return np.zeros(fdp.ConsumeIntInRange(0, 8), dtype=bool)
    return np.asfortranarray(np.resize(data, (3, 2)).astype(np.float32))


def consume_value(fdp, depth=0):
    """Any Python value, from harmless to hostile."""
    kind = fdp.ConsumeIntInRange(0, 31 if depth < 2 else 14)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeBool()
    if kind == 2:
        return consume_int(fdp)
    if kind == 3:
        return consume_float(fdp)
    if kind == 4:
        return consume_text(fdp)
    if kind == 5:
        return fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 32))
    if kind == 6:
        return consume_float_list(fdp)
    if kind == 7:
        return np.float64(consume_float(fdp))
    if kind == 8:
        return np.bool_(fdp.ConsumeBool())
    if kind == 9:
        return np.int64(fdp.ConsumeInt(8))
    if kind == 10:
        return fdp.PickValueInList(
            [
                RaisingFloat(),
                RaisingIndex(),
                WrongFloat(),
                WrongIndex(),
                HugeIndex(),
                object(),
                sys,
                len,
                ...,
            ]
        )
    if kind == 11:
        return FloatSubclass(consume_float(fdp))
    if kind == 12:
        return IntSubclass(consume_int(fdp))
    if kind == 13:
        return StrSubclass(consume_text(fdp, 4))
    if kind == 14:
        return range(fdp.ConsumeIntInRange(-2, 40))
    if kind == 15:
        return consume_array(fdp)
    if kind == 16:
        return [consume_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 6))]
    if kind == 17:
        return tuple(consume_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 6)))
    if kind == 18:
        result = {}
        for _ in range(fdp.ConsumeIntInRange(0, 4)):
            key = consume_value(fdp, 2) if fdp.ConsumeBool() else consume_text(fdp, 2)
            value = consume_value(fdp, depth + 1)
            try:
                result[key] = value
            except TypeError:  # unhashable key
                result[repr(key)] = value
        return result
    if kind == 19:
        return [
            [fdp.ConsumeRegularFloat() for _ in range(fdp.ConsumeIntInRange(0, 4))]
            for _ in range(fdp.ConsumeIntInRange(0, 6))
        ]
    if kind == 20:
        return [consume_text(fdp, 3) for _ in range(fdp.ConsumeIntInRange(0, 6))]
    if kind == 21:
        return {fdp.ConsumeBool()}
    if kind == 22:
        return (x for x in consume_float_list(fdp, 4))
    if kind == 23:
        items = [consume_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 4))]
        if fdp.ConsumeBool():
            return LyingLength(items, fdp.PickValueInList(LyingLength.lengths))
        return fdp.PickValueInList([FailingLength, FailingItem])(items)
    if kind == 24:
        container = consume_float_list(fdp, 8)
        position = fdp.ConsumeIntInRange(0, len(container))
        container.insert(
            position, Mutator(container, fdp.ConsumeIntInRange(0, 2), fdp.ConsumeIntInRange(0, 9))
        )
        return container
    if kind == 25:
        container = [fdp.ConsumeIntInRange(0, 9) for _ in range(fdp.ConsumeIntInRange(0, 8))]
        container.append(Mutator(container, fdp.ConsumeIntInRange(0, 2), 3))
        return container
    if kind == 26:
        return Reentrant(fdp.ConsumeIntInRange(0, 5))
    if kind == 27:
        return [fdp.ConsumeRegularFloat(), Reentrant(1), fdp.ConsumeRegularFloat()]
    if kind == 28:
        return ListSubclass(consume_float_list(fdp, 8))
    if kind == 29:
        return DictSubclass({consume_text(fdp, 2): consume_array(fdp)})
    if kind == 30:
        return bytearray(fdp.ConsumeBytes(8))
    return memoryview(np.array(consume_float_list(fdp, 8)))


STREAM_BYTES = 8192


def provider(data):
    """The value stream for one input. libFuzzer gets no coverage feedback from this setup (the
    GCC sanitizer runtime owns the coverage hooks), so its mutations of a tiny corpus add little;
    each input is stretched into a long pseudo-random stream instead. Every execution is then an
    independent structured sample, and a saved crash input still reproduces exactly."""
    return atheris.FuzzedDataProvider(hashlib.shake_256(data).digest(STREAM_BYTES))


def run(test_one_input, argv=None):
    """Starts a campaign: libFuzzer drives `test_one_input`, options come from the command line."""
    atheris.Setup(sys.argv if argv is None else argv, test_one_input)
    atheris.Fuzz()
