"""Companion package of the `tarmelix_ml` extension: what lives outside the module's own names.

- `tarmelix.array`: the series and risk functions over NumPy arrays, many series at once, with
  the interpreter lock released (its compiled module `tarmelix._native` comes with the package).
- `tarmelix.text`: sentiment and entities of a whole column of texts in one call, as DataFrames
  (or dicts of arrays without pandas).
- `tarmelix.pandas`: importing it registers the `.tm` accessor on Series and DataFrames
  (`pip install "tarmelix-ml[pandas]"`).
- `tarmelix.dask`: backtest sweeps, text corpora and training runs, in this process or on a
  Dask cluster (`pip install "tarmelix-ml[dask]"`).
- `tarmelix.gym`: the trading environment as Gymnasium environments, one at a time or a batch
  stepped in one call (`pip install "tarmelix-ml[gym]"`).

Each submodule imports its optional dependencies itself; importing `tarmelix` needs none.
"""

import tarmelix_ml

__version__ = tarmelix_ml.version
__all__ = ["__version__"]
