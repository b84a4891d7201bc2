"""Warnings that point at the caller's line, from wherever in the package they are raised."""

from __future__ import annotations

import os
import sys
import warnings

_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def warn(message: str, category: type[Warning]) -> None:
    """`warnings.warn` attributed to the first frame outside this package: the user's own line,
    however many of the package's layers (tarmelix.array, the `.tm` accessor, ...) lie between
    it and here."""
    frame = sys._getframe(1)
    level = 2  # the frame calling this function
    while frame.f_back is not None and os.path.abspath(frame.f_code.co_filename).startswith(_PACKAGE):
        frame = frame.f_back
        level += 1
    warnings.warn(message, category, stacklevel=level)
