"""Imports for the examples' optional packages, with a readable stop when one is missing."""

import importlib
import sys


def require(module_name, package=None):
    """Import `module_name`, or stop with a message that names the missing package and the
    command that installs it, instead of a traceback."""
    try:
        return importlib.import_module(module_name)
    except ModuleNotFoundError as missing:
        if missing.name is None or missing.name.split(".")[0] != module_name.split(".")[0]:
            raise
        package = package or module_name.split(".")[0]
        sys.exit(f"this example needs the package '{package}', which is not installed: "
                 f"`make demo` installs it (or: pip install {package})")


def pyplot():
    """matplotlib's pyplot drawing to files only (no display needed)."""
    matplotlib = require("matplotlib")
    matplotlib.use("Agg")
    return require("matplotlib.pyplot", "matplotlib")
