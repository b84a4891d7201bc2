"""Arguments of the companion's functions: counts, reals, thread counts, number arrays and the
room their outputs need, refused with the same texts everywhere.

The number rule, for every array argument: numbers of any integer or floating type, in either
byte order; or an object array of real numbers (Python's, NumPy's scalars) and missing values
(None, NaN, pd.NA: all read as NaN). True/False are flags, not numbers, and are refused like
strings, complex numbers and everything else.
"""

from __future__ import annotations

import decimal
import numbers
import operator
import os
import sys
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from typing import TypeAlias

    FloatArray: TypeAlias = npt.NDArray[np.float64]

_COUNT_LIMIT = 2**64  # counts are unsigned 64-bit, as in tarmelix_ml


def count(name: str, value: object) -> int:
    """A window or period: an unsigned 64-bit integer, refused with tarmelix_ml's texts."""
    if not hasattr(type(value), "__index__"):
        raise TypeError(f"argument '{name}': '{type(value).__name__}' object cannot be interpreted as an integer")
    result = operator.index(value)  # type: ignore[arg-type]
    if result < 0:
        raise OverflowError("can't convert negative int to unsigned")
    if result >= _COUNT_LIMIT:
        raise OverflowError("int too big to convert")
    return result


def real(name: str, value: object) -> float:
    """A float parameter, refused with tarmelix_ml's text when it is not a real number."""
    if not hasattr(type(value), "__float__") and not hasattr(type(value), "__index__"):
        raise TypeError(f"argument '{name}': must be real number, not {type(value).__name__}")
    try:
        return float(value)  # type: ignore[arg-type]
    except OverflowError as error:  # an int beyond float64's range
        raise OverflowError(f"argument '{name}': {error}") from None


def thread_count(threads: int | None) -> int:
    """`threads=` as the compiled functions take it: 0 for every core."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError(f"threads must be a positive integer or None, got {threads!r}")
    if threads >= _COUNT_LIMIT:
        raise ValueError(f"threads must be at most 2**64 - 1, got {threads}")
    return int(threads)


def is_integer(value: object) -> bool:
    """An int or NumPy integer, True and False excluded (they are flags)."""
    return isinstance(value, (int, np.integer)) and not isinstance(value, bool)


def not_numbers(array: npt.NDArray[Any]) -> tuple[str, bool] | None:
    """How `array` breaks the number rule ("an array of dtype bool", "an object array holding
    str") and whether True/False are among what breaks it; None when it keeps the rule."""
    kind = array.dtype.kind
    if kind in "iuf":
        return None
    if kind != "O":
        return f"an array of dtype {array.dtype}", kind == "b"
    # One pass over the objects in C (no Python code per element) gives the types present.
    refused = sorted({t.__name__ for t in set(map(type, array.flat)) if not _number_or_missing(t)})
    if not refused:
        return None
    return f"an object array holding {', '.join(refused)}", "bool" in refused


def _number_or_missing(value_type: type) -> bool:
    if issubclass(value_type, (bool, np.bool_)):
        return False
    return (issubclass(value_type, (numbers.Real, decimal.Decimal)) or value_type is type(None)
            or value_type is _missing_type())


def _missing_type() -> type | None:
    pandas = sys.modules.get("pandas")  # without pandas loaded no pd.NA can be in an array
    return type(pandas.NA) if pandas is not None else None


def as_float64(values: npt.ArrayLike, name: str, *, flags_rule: str | None = None) -> FloatArray:
    """Numbers as an aligned float64 array: read in place when they already are one.

    Values the number rule refuses raise TypeError "{name} must hold numbers, got ...", except
    True/False where the argument's numbers have a rule of their own to state (`flags_rule`):
    ValueError "{flags_rule}, got ..."."""
    array = np.asarray(values)
    if array.dtype.kind in "iuf":
        array = array.astype(np.float64, copy=False)  # another byte order is converted here too
    else:
        broken = not_numbers(array)
        if broken is not None:
            found, flags = broken
            if flags and flags_rule is not None:
                raise ValueError(f"{flags_rule}, got {found}")
            raise TypeError(f"{name} must hold numbers, got {found}")
        array = object_as_float64(array, name)
    if not array.flags.aligned:  # the kernels read whole doubles
        array = array.copy()
    return array


def object_as_float64(array: npt.NDArray[Any], name: str) -> FloatArray:
    """An object array of numbers and missing values (known to be only those: `not_numbers`
    found nothing) as float64."""
    pandas = sys.modules.get("pandas")
    if pandas is not None:  # NumPy reads None as NaN, but not pd.NA
        missing = pandas.isna(array)
        if missing.any():
            array = array.copy()
            array[missing] = np.nan
    try:
        return array.astype(np.float64)
    except OverflowError:
        raise OverflowError(f"{name} holds an integer too large for a float64") from None


def ensure_allocatable(size: int, what: str, advice: str) -> None:
    """Refuses, before any work is done, outputs that would need `size` bytes at most when they
    cannot be had: more than the machine's memory, or more than the allocator gives (a block of
    that size is asked of it the way NumPy asks for any array, so the system's own limit decides,
    as it does for an array made directly, and given back at once, untouched). MemoryError
    "{what} would need up to N GiB, more than can be allocated here; {advice}"."""
    try:
        if size > min(sys.maxsize, _memory_bytes()):
            raise MemoryError
        np.empty(size, dtype=np.uint8)
    except MemoryError:
        raise MemoryError(f"{what} would need up to {_bytes_text(size)}, more than can be allocated here; "
                          f"{advice}") from None


def _memory_bytes() -> int:
    """The machine's physical memory (unbounded where the system does not say)."""
    try:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, ValueError, OSError):
        return sys.maxsize


def _bytes_text(size: int) -> str:
    if size < 1024:
        return f"{size} bytes"
    amount = float(size)
    for unit in ("KiB", "MiB", "GiB", "TiB", "PiB"):
        amount /= 1024
        if amount < 1024:
            return f"{amount:.1f} {unit}"
    return f"{amount / 1024:.1f} EiB"


def pandas_or_none() -> Any:
    """The pandas module, or None where it is not installed (the tables are then dicts)."""
    try:
        import pandas
    except ImportError:
        return None
    return pandas
