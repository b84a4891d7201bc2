"""An "rgb_array" frame of an episode so far, drawn with NumPy alone: the prices on top, the
portfolio's value relative to its start below (the zero line in grey), and a strip along the
bottom edge in the colour of the position held now (green long, red short, grey flat)."""

from __future__ import annotations

import numpy as np

HEIGHT, WIDTH = 240, 320
_STRIP = 6  # the position's strip
_PANEL = (HEIGHT - _STRIP - 12) // 2  # two panels with a margin around each
_BACKGROUND = (255, 255, 255)
_PRICE = (31, 119, 180)
_GAIN, _LOSS = (44, 160, 44), (214, 39, 40)
_ZERO = (190, 190, 190)


def _rows(values: np.ndarray, top: int, low: float, high: float) -> np.ndarray:
    """The pixel row of each value in a panel starting at row `top` (high values on top)."""
    span = high - low if high > low else 1.0
    scaled = np.nan_to_num((values - low) / span, nan=0.0, posinf=1.0, neginf=0.0)
    return top + (_PANEL - 1) - np.round(np.clip(scaled, 0.0, 1.0) * (_PANEL - 1)).astype(np.int64)


def _draw_line(frame: np.ndarray, values: np.ndarray, top: int, color, low: float, high: float) -> None:
    """The values left to right across the frame, each pixel column joined to the next."""
    if len(values) == 0:
        return
    columns = np.arange(4, WIDTH - 4)
    rows = _rows(values, top, low, high)
    if len(values) > 1:  # one row per pixel column, read off the line through the values
        rows = np.round(np.interp(columns, np.linspace(4, WIDTH - 5, num=len(values)), rows)).astype(np.int64)
    else:
        rows = np.repeat(rows, len(columns))
    following = np.append(rows[1:], rows[-1])
    for column, row, to in zip(columns, rows, following):
        first, last = (row, to) if row <= to else (to, row)
        frame[first:last + 1, column] = color


def _bounds(values: np.ndarray) -> tuple[float, float]:
    finite = values[np.isfinite(values)]
    return (float(finite.min()), float(finite.max())) if len(finite) else (0.0, 1.0)


def episode_frame(prices: np.ndarray, relative_values: np.ndarray, position: float) -> np.ndarray:
    """A (HEIGHT, WIDTH, 3) uint8 picture of the prices, the relative portfolio value and the
    position."""
    frame = np.empty((HEIGHT, WIDTH, 3), dtype=np.uint8)
    frame[:] = _BACKGROUND
    _draw_line(frame, prices, 4, _PRICE, *_bounds(prices))
    low, high = _bounds(relative_values)
    low, high = min(low, 0.0), max(high, 0.0)
    lower = 8 + _PANEL
    frame[_rows(np.zeros(1), lower, low, high)[0], 4:WIDTH - 4] = _ZERO
    last = relative_values[-1] if len(relative_values) else 0.0
    _draw_line(frame, relative_values, lower, _GAIN if last >= 0 else _LOSS, low, high)
    frame[HEIGHT - _STRIP:] = _GAIN if position > 0 else _LOSS if position < 0 else _ZERO
    return frame
