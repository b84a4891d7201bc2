# Type information for the tarmelix_ml extension module.
#
# The module is compiled, so type checkers cannot read its signatures; this file states them.
# Parameter names and defaults mirror the module exactly (every parameter may be passed by
# position or by keyword). Result dicts with a fixed set of keys are described by TypedDicts
# that exist only for type checkers: import them under `if TYPE_CHECKING:`.

from collections.abc import Sequence
from typing import (
    Any,
    Literal,
    SupportsFloat,
    SupportsIndex,
    TypeAlias,
    TypedDict,
    final,
    type_check_only,
)

import numpy as np
import numpy.typing as npt
from typing_extensions import Self

__all__ = [
    "version",
    "MovingAverage",
    "RiskMetrics",
    "DrawdownTracker",
    "MinMaxScaler",
    "StandardScaler",
    "py_kelly_fraction",
    "py_kelly_position",
    "py_sma",
    "py_ema",
    "py_rsi",
    "py_bollinger_bands",
    "py_volatility",
    "py_portfolio_returns",
    "py_sharpe_ratio",
    "py_max_drawdown",
    "py_normalize",
    "py_softmax",
    "py_sigmoid",
    "py_rolling_mean",
    "py_rolling_std",
    "py_log_returns",
    "FinSentimentAnalyzer",
    "FinancialNER",
    "ZeroShotClassifier",
    "py_sentiment_label",
    "TradingEnv",
    "QLearningAgent",
    "BacktestResult",
    "run_backtest",
    "LstmConfig",
    "TransformerConfig",
    "AutoencoderConfig",
    "TrainingConfig",
    "TfSession",
    "PyTfBridge",
]

version: str

# ---- Argument kinds --------------------------------------------------------------------------

# A number: a float, or anything the interpreter converts to one (int, bool, NumPy scalars,
# objects with __float__ or __index__).
_Float: TypeAlias = SupportsFloat | SupportsIndex
# A non-negative integer: an int or an object with __index__ (a float is refused; a negative
# value raises OverflowError).
_Count: TypeAlias = SupportsIndex
# Series are read through the sequence protocol, element by element, so lists, tuples, ranges
# and NumPy arrays of numbers all work; a str is refused, and so are dicts, sets and generators.
_NumericArray: TypeAlias = npt.NDArray[np.floating[Any] | np.integer[Any] | np.bool_]
_FloatSeries: TypeAlias = Sequence[_Float] | _NumericArray
# Rows of equal length: a sequence of float series, or a 2-D NumPy array.
_FloatRows: TypeAlias = Sequence[_FloatSeries] | _NumericArray
_CountSeries: TypeAlias = Sequence[_Count] | npt.NDArray[np.integer[Any]]
_Float32Array: TypeAlias = npt.NDArray[np.float32]

# ---- Result dicts ----------------------------------------------------------------------------

@type_check_only
class KellyPosition(TypedDict):
    shares: float
    dollar_amount: float
    fraction: float
    risk_amount: float
    method: Literal["kelly_criterion"]

@type_check_only
class RiskReport(TypedDict):
    sharpe: float
    sortino: float
    max_dd: float
    annualized_return: float
    annualized_vol: float
    var: float
    cvar: float
    calmar: float
    skewness: float
    kurtosis: float

@type_check_only
class SentimentScores(TypedDict):
    positive: float
    negative: float
    neutral: float
    compound: float
    confidence: float
    label: Literal["positive", "negative", "neutral"]

@type_check_only
class Entity(TypedDict):
    text: str
    entity_type: Literal["MONEY", "PERCENT", "TICKER", "DATE", "CURRENCY"]
    start: int  # byte offset into the UTF-8 text
    end: int

@type_check_only
class Classification(TypedDict):
    label: str  # "" when there are no candidate labels
    score: float
    scores: dict[str, float]

@type_check_only
class EnvReset(TypedDict):
    features: list[float]
    terminal: bool

@type_check_only
class EnvStep(TypedDict):
    features: list[float]
    reward: float
    terminal: bool
    position: float
    cash: float
    portfolio_value: float

@type_check_only
class SessionStats(TypedDict):
    inference_count: int
    total_time_ms: float
    avg_time_ms: float

@type_check_only
class ModelMetadata(TypedDict):
    framework: str
    name: str
    version: str
    trained_at: str
    input_ops: list[str]
    output_ops: list[str]
    model_size: int

@type_check_only
class ValidationReport(TypedDict):
    is_valid: bool
    issues: list[str]
    warnings: list[str]

# ---- Series, risk, sizing and scalers --------------------------------------------------------

@final
class MovingAverage:
    def __new__(cls) -> Self: ...
    # kind: "sma", "ema" or "wma", in any letter case.
    def compute(self, prices: _FloatSeries, window: _Count, kind: str) -> list[float]: ...

@final
class RiskMetrics:
    def __new__(cls) -> Self: ...
    def compute(self, returns: _FloatSeries, risk_free: _Float) -> RiskReport: ...

@final
class DrawdownTracker:
    def __new__(cls, initial_value: _Float, limit: _Float) -> Self: ...
    def update(self, value: _Float) -> None: ...
    def recovery_needed(self) -> float: ...
    @property
    def max_drawdown(self) -> float: ...
    @property
    def current_drawdown(self) -> float: ...

@final
class MinMaxScaler:
    def __new__(cls) -> Self: ...
    def fit(self, data: _FloatRows) -> None: ...
    def transform(self, data: _FloatRows) -> list[list[float]]: ...
    def fit_transform(self, data: _FloatRows) -> list[list[float]]: ...

@final
class StandardScaler:
    def __new__(cls) -> Self: ...
    def fit(self, data: _FloatRows) -> None: ...
    def transform(self, data: _FloatRows) -> list[list[float]]: ...
    def fit_transform(self, data: _FloatRows) -> list[list[float]]: ...

def py_kelly_fraction(win_rate: _Float, payoff_ratio: _Float) -> float: ...
def py_kelly_position(
    capital: _Float,
    price: _Float,
    win_rate: _Float,
    avg_win: _Float,
    avg_loss: _Float,
    fraction: _Float,
) -> KellyPosition: ...
def py_sma(prices: _FloatSeries, window: _Count) -> list[float]: ...
def py_ema(prices: _FloatSeries, window: _Count) -> list[float]: ...
def py_rsi(prices: _FloatSeries, period: _Count) -> list[float]: ...

# (upper, middle, lower)
def py_bollinger_bands(
    prices: _FloatSeries, window: _Count, num_std: _Float
) -> tuple[list[float], list[float], list[float]]: ...
def py_volatility(prices: _FloatSeries, annual_factor: _Float = 252.0) -> float: ...
def py_portfolio_returns(weights: _FloatSeries, asset_returns: _FloatSeries) -> float: ...
def py_sharpe_ratio(returns: _FloatSeries, risk_free: _Float) -> float: ...
def py_max_drawdown(prices: _FloatSeries) -> float: ...
def py_normalize(data: _FloatSeries) -> list[float]: ...
def py_softmax(values: _FloatSeries) -> list[float]: ...
def py_sigmoid(x: _Float) -> float: ...
def py_rolling_mean(prices: _FloatSeries, window: _Count) -> list[float]: ...
def py_rolling_std(prices: _FloatSeries, window: _Count) -> list[float]: ...
def py_log_returns(prices: _FloatSeries) -> list[float]: ...

# ---- Financial text --------------------------------------------------------------------------

@final
class FinSentimentAnalyzer:
    def __new__(cls) -> Self: ...
    def analyze(self, text: str) -> SentimentScores: ...
    def analyze_batch(self, texts: Sequence[str]) -> list[SentimentScores]: ...
    def analyze_with_sector(self, text: str, sector: str) -> SentimentScores: ...

@final
class FinancialNER:
    def __new__(cls) -> Self: ...
    def extract(self, text: str) -> list[Entity]: ...
    def extract_amounts(self, text: str) -> list[float]: ...

@final
class ZeroShotClassifier:
    def __new__(cls, candidate_labels: Sequence[str]) -> Self: ...
    def classify(self, text: str) -> Classification: ...

def py_sentiment_label(compound: _Float) -> Literal["bullish", "bearish", "neutral"]: ...

# ---- Trading simulation ----------------------------------------------------------------------

@final
class TradingEnv:
    def __new__(cls, prices: _FloatSeries, initial_cash: _Float) -> Self: ...
    def reset(self) -> EnvReset: ...
    # action_idx: 0 Hold, 1 Buy, 2 Sell, 3 Close.
    def step(self, action_idx: _Count) -> EnvStep: ...
    def render(self) -> str: ...
    def cash(self) -> float: ...
    def position(self) -> float: ...
    def current_price(self) -> float: ...
    def portfolio_value(self) -> float: ...
    def is_terminal(self) -> bool: ...
    def observation_dim(self) -> int: ...

@final
class QLearningAgent:
    def __new__(
        cls,
        _state_size: _Count,
        _action_size: _Count,
        learning_rate: _Float,
        discount_factor: _Float,
        epsilon: _Float,
    ) -> Self: ...
    # Returns 0 (Hold), 1 (Buy) or 2 (Sell).
    def select_action(self, state: _FloatSeries) -> int: ...
    def update(
        self,
        state: _FloatSeries,
        action: _Count,
        reward: _Float,
        next_state: _FloatSeries,
        done: bool | np.bool_,
    ) -> None: ...
    def q_table_size(self) -> int: ...

@final
class BacktestResult:
    # No constructor: instances come from run_backtest (calling the class raises TypeError).
    @property
    def total_return(self) -> float: ...
    @property
    def sharpe_ratio(self) -> float: ...
    @property
    def max_drawdown(self) -> float: ...
    @property
    def win_rate(self) -> float: ...
    @property
    def total_trades(self) -> float: ...
    @property
    def final_value(self) -> float: ...

def run_backtest(
    prices: _FloatSeries, signals: _FloatSeries, initial_capital: _Float = 100000.0
) -> BacktestResult: ...

# ---- Network and training configurations -----------------------------------------------------

@final
class LstmConfig:
    def __new__(cls, input_size: _Count, hidden_size: _Count, output_size: _Count) -> Self: ...
    def num_layers(self, n: _Count) -> Self: ...
    def dropout(self, p: _Float) -> Self: ...
    def param_count(self) -> int: ...

@final
class TransformerConfig:
    def __new__(cls, input_size: _Count, d_model: _Count, num_classes: _Count) -> Self: ...
    def num_heads(self, n: _Count) -> Self: ...
    def num_layers(self, n: _Count) -> Self: ...
    def param_count(self) -> int: ...

@final
class AutoencoderConfig:
    def __new__(cls, input_dim: _Count) -> Self: ...
    def encoder_dims(self, dims: _CountSeries) -> Self: ...
    def latent_dim(self) -> int: ...
    def param_count(self) -> int: ...

@final
class TrainingConfig:
    def __new__(cls) -> Self: ...
    def learning_rate(self, lr: _Float) -> Self: ...
    def batch_size(self, bs: _Count) -> Self: ...
    def epochs(self, e: _Count) -> Self: ...
    def effective_batch_size(self) -> int: ...
    def current_learning_rate(self, step: _Count) -> float: ...
    def validate(self) -> list[str]: ...

# ---- Model bridge and inference session ------------------------------------------------------

@final
class TfSession:
    # No constructor: instances come from the two static methods (calling the class raises
    # TypeError).
    @staticmethod
    def from_saved_model(
        path: str, input_ops: Sequence[str], output_ops: Sequence[str]
    ) -> TfSession: ...
    @staticmethod
    def from_saved_model_gpu(
        path: str, input_ops: Sequence[str], output_ops: Sequence[str]
    ) -> TfSession: ...
    # The inputs must be a dict (not any mapping) of float32 arrays.
    def run(self, inputs: dict[str, _Float32Array]) -> dict[str, _Float32Array]: ...
    def stats(self) -> SessionStats: ...
    def close(self) -> None: ...

@final
class PyTfBridge:
    def __new__(cls, model_path: str) -> Self: ...
    def metadata(self) -> ModelMetadata: ...
    def is_valid(self) -> bool: ...
    def validate(self) -> ValidationReport: ...
    def generate_wrapper(self) -> str: ...
