"""Arguments of the array functions: counts, reals, thread counts and number arrays, refused
with the same texts everywhere."""

from __future__ import annotations

import operator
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
    return float(value)  # type: ignore[arg-type]


def thread_count(threads: int | None) -> int:
    """`threads=` as the compiled functions take it: 0 for every core."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError(f"threads must be a positive integer or None, got {threads!r}")
    return int(threads)


def as_float64(values: npt.ArrayLike, name: str) -> FloatArray:
    """Numbers as an aligned float64 array: read in place when they already are one."""
    array = np.asarray(values)
    if array.dtype.kind == "O":
        try:
            return array.astype(np.float64)
        except (TypeError, ValueError):
            raise TypeError(f"{name} must hold numbers; its object array holds other values") from None
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold numbers, got an array of dtype {array.dtype}")
    array = array.astype(np.float64, copy=False)
    if not array.flags.aligned:  # the kernels read whole doubles
        array = array.copy()
    return array


def pandas_or_none() -> Any:
    """The pandas module, or None where it is not installed (the tables are then dicts)."""
    try:
        import pandas
    except ImportError:
        return None
    return pandas
