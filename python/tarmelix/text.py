"""Corpora as columns: the sentiment and the entities of many texts in one call.

    from tarmelix import text
    text.sentiment(news["headline"])          # a DataFrame, one row per headline
    text.entities(filings["body"])            # a DataFrame, one row per entity found

Every row is what `tarmelix_ml.FinSentimentAnalyzer().analyze(t)` (or `analyze_with_sector`)
and `FinancialNER().extract(t)` give for that text, bit for bit. The texts are scanned by the
compiled module with the interpreter lock released, spread over `threads` threads (None: every
core); results do not depend on the thread count.

Input: a list or tuple of str, a NumPy array of str, or a pandas Series of strings. A Series
keeps its index (the sentiment frame's index; the entities' "doc" column), and its missing
values are rows of NaN (sentiment) or rows with no entities, never an error. A Series whose
strings are held by Arrow (pandas' string dtypes with pyarrow) is read through the Arrow C
stream interface, without a Python str per text. Any other element is a TypeError naming its
position. Without pandas the results are dicts of NumPy arrays.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Union

import numpy as np
import numpy.typing as npt

from tarmelix import _native
from tarmelix._arguments import pandas_or_none as _pandas, thread_count

if TYPE_CHECKING:
    from typing import TypeAlias

    import pandas as _pd

    _Table: TypeAlias = Union["_pd.DataFrame", dict[str, npt.NDArray[Any]]]

__all__ = ["sentiment", "entities", "SENTIMENT_COLUMNS", "SENTIMENT_LABELS", "ENTITY_TYPES"]

# The categories of the "label" and "entity_type" columns, as the text library names them.
SENTIMENT_LABELS: tuple[str, ...] = tuple(_native.sentiment_labels())
ENTITY_TYPES: tuple[str, ...] = tuple(_native.entity_types())
# The sentiment table's columns: the keys of analyze's dicts, in their order.
SENTIMENT_COLUMNS: tuple[str, ...] = tuple(_native.sentiment_columns())


def sentiment(texts: Any, *, sector: str | None = None, threads: int | None = None) -> _Table:
    """One row per text: "positive", "negative", "neutral", "compound", "confidence" (float64)
    and "label" (categorical: positive, negative, neutral), in input order. With `sector`, the
    sector-weighted analysis (`analyze_with_sector`)."""
    if sector is not None and not isinstance(sector, str):
        raise TypeError(f"sector must be a str or None, got {type(sector).__name__}")
    source = _Source(texts)
    shares, codes = _native.sentiment(source.texts, source.missing, sector, thread_count(threads))
    shares = shares.reshape(5, -1)  # share by share, each one contiguous
    pd = _pandas()
    if pd is None:
        labels = np.array(SENTIMENT_LABELS + (None,), dtype=object)[codes]  # code -1: missing
        return {**dict(zip(SENTIMENT_COLUMNS[:5], shares)), "label": labels}
    # The transposed table is the frame's own block layout: taken as it is, not copied.
    frame = pd.DataFrame(shares.T, columns=list(SENTIMENT_COLUMNS[:5]), index=source.index, copy=False)
    frame["label"] = pd.Categorical.from_codes(codes, dtype=_categories(pd, SENTIMENT_LABELS), validate=False)
    return frame


def entities(texts: Any, *, threads: int | None = None, text: bool = True) -> _Table:
    """One row per entity of every text: "doc" (the text's position, or its index label for a
    Series), "entity_type" (categorical), "start" and "end" (byte offsets, int64) and, unless
    `text=False`, "text". Rows in text order, then in the order `extract` gives them."""
    source = _Source(texts)
    doc, types, start, end, found = _native.entities(source.texts, source.missing, bool(text),
                                                     thread_count(threads))
    pd = _pandas()
    if pd is None:
        table: dict[str, npt.NDArray[Any]] = {
            "doc": doc, "entity_type": np.array(ENTITY_TYPES, dtype=object)[types], "start": start, "end": end}
        if found is not None:
            table["text"] = np.array(_native.strings_of(*found), dtype=object)
        return table
    frame = pd.DataFrame({
        "doc": doc if source.index is None else source.index.take(doc),
        "entity_type": pd.Categorical.from_codes(types, dtype=_categories(pd, ENTITY_TYPES), validate=False),
        "start": start,
        "end": end,
    })
    if found is not None:
        frame["text"] = _text_column(pd, *found)
    return frame


class _Source:
    """The texts as the compiled functions take them: a list of str (with the flags of a
    Series' missing rows) or an Arrow stream, and the Series' index."""

    def __init__(self, texts: Any) -> None:
        self.index: Any = None
        self.missing: npt.NDArray[np.bool_] | None = None
        pd = _pandas()
        if pd is not None and isinstance(texts, pd.Series):
            self.index = texts.index
            if _held_by_arrow(pd, texts):
                # The pyarrow (chunked) array pandas holds, by pyarrow's own protocol (a Series'
                # __arrow_c_stream__ needs pandas 2.2 or later), as an Arrow C stream.
                self.texts: Any = texts.array.__arrow_array__().__arrow_c_stream__()
                return
            missing = texts.isna().to_numpy()
            self.missing = missing if missing.any() else None
            self.texts = texts.tolist()
        elif isinstance(texts, (list, tuple)):
            self.texts = list(texts)
        elif isinstance(texts, np.ndarray) and texts.ndim == 1 and texts.dtype.kind in "UO":
            self.texts = texts.tolist()
        else:
            raise TypeError("texts must be a list, tuple, 1-D NumPy array or pandas Series of str, "
                            f"got {type(texts).__name__}")


def _held_by_arrow(pd: Any, series: Any) -> bool:
    dtype: Any = series.dtype
    if isinstance(dtype, pd.StringDtype):
        return dtype.storage in ("pyarrow", "pyarrow_numpy")
    arrow_dtype = getattr(pd, "ArrowDtype", None)
    if arrow_dtype is not None and isinstance(dtype, arrow_dtype):
        return str(dtype.pyarrow_dtype) in ("string", "large_string", "string_view")
    return False


def _text_column(pd: Any, offsets: npt.NDArray[np.int64], data: npt.NDArray[np.uint8]) -> Any:
    """The entities' texts as pandas' own string column: wrapped as an Arrow string array
    without a copy where pyarrow is installed (pandas' "str" columns are Arrow's), else as str
    objects."""
    try:
        import pyarrow as pa  # type: ignore[import-untyped]
    except ImportError:
        return pd.array(_native.strings_of(offsets, data), dtype=object)
    strings = pa.LargeStringArray.from_buffers(len(offsets) - 1, pa.py_buffer(offsets), pa.py_buffer(data))
    return strings.to_pandas().array


def _categories(pd: Any, names: tuple[str, ...]) -> Any:
    """The categorical dtype of a column whose codes the compiled module wrote (so they need
    no checking)."""
    return pd.CategoricalDtype(list(names))
