"""Typed tour of the tarmelix_ml API.

Checked with `mypy --strict` against the module's type stub, and also run as a script, so every
call written here is known to work as typed. `assert_type` pins the result types the stub
promises; a stub that widened one of them to Any or to a looser type would fail the check.
"""

from __future__ import annotations

import json
import pathlib
import sys
import tempfile
from typing import TYPE_CHECKING, Literal, TypeAlias

import numpy as np
import numpy.typing as npt
from typing_extensions import assert_type

import tarmelix_ml as tm

if TYPE_CHECKING:
    from tarmelix_ml import (
        Classification,
        Entity,
        EnvReset,
        EnvStep,
        KellyPosition,
        ModelMetadata,
        RiskReport,
        SentimentScores,
        SessionStats,
        ValidationReport,
    )

EntityKind: TypeAlias = Literal["MONEY", "PERCENT", "TICKER", "DATE", "CURRENCY"]

PRICES = [100.0, 101.5, 99.8, 102.3, 103.1, 101.9, 104.2, 105.0, 103.7, 106.1, 107.4, 106.8]


def series_and_indicators() -> None:
    # Any sequence of numbers is accepted: lists (of ints too), tuples, ranges, NumPy arrays.
    assert_type(tm.py_sma(PRICES, 3), list[float])
    assert_type(tm.py_sma((1, 2, 3, 4), 2), list[float])
    assert_type(tm.py_ema(range(1, 20), 5), list[float])
    assert_type(tm.py_rolling_mean(np.asarray(PRICES), 4), list[float])
    assert_type(tm.py_rolling_std(np.arange(10, dtype=np.int64), 4), list[float])
    assert_type(tm.py_log_returns(np.asarray(PRICES, dtype=np.float32)), list[float])
    assert_type(tm.py_rsi(PRICES, period=5), list[float])
    upper, middle, lower = tm.py_bollinger_bands(PRICES, 5, 2.0)
    assert_type(upper, list[float])
    assert_type(middle, list[float])
    assert_type(lower, list[float])
    assert_type(tm.py_volatility(PRICES), float)
    assert_type(tm.py_volatility(PRICES, annual_factor=365), float)
    assert_type(tm.py_portfolio_returns([0.6, 0.4], [0.01, -0.02]), float)
    assert_type(tm.py_sharpe_ratio([0.01, -0.02, 0.015], risk_free=0.0), float)
    assert_type(tm.py_max_drawdown(PRICES), float)
    assert_type(tm.py_normalize(PRICES), list[float])
    assert_type(tm.py_softmax([1.0, 2.0, 3.0]), list[float])
    assert_type(tm.py_sigmoid(0.5), float)
    # NumPy scalars work wherever a number or a count is expected.
    assert_type(tm.py_sigmoid(np.float32(0.5)), float)
    assert_type(tm.py_sma([np.float32(1.5), np.float64(2.5), 3], np.int64(2)), list[float])
    assert_type(tm.MovingAverage().compute(PRICES, 3, "wma"), list[float])


def risk_and_sizing() -> None:
    returns = tm.py_log_returns(PRICES)
    report = tm.RiskMetrics().compute(returns, risk_free=0.0)
    assert_type(report, "RiskReport")
    assert_type(report["sharpe"], float)
    assert_type(report["kurtosis"], float)

    position = tm.py_kelly_position(10_000, 50.0, 0.6, 2.0, 1.0, 0.5)
    assert_type(position, "KellyPosition")
    assert_type(position["shares"], float)
    assert_type(position["method"], Literal["kelly_criterion"])
    assert_type(tm.py_kelly_fraction(0.55, payoff_ratio=1.5), float)

    tracker = tm.DrawdownTracker(initial_value=100.0, limit=0.5)
    assert_type(tracker.update(95.0), None)
    assert_type(tracker.recovery_needed(), float)
    assert_type(tracker.max_drawdown, float)
    assert_type(tracker.current_drawdown, float)


def scalers() -> None:
    rows = [[1.0, 10.0], [2.0, 20.0], [3.0, 30.0]]
    minmax = tm.MinMaxScaler()
    assert_type(minmax.fit(rows), None)
    assert_type(minmax.transform(rows), list[list[float]])
    standard = tm.StandardScaler()
    assert_type(standard.fit_transform(np.asarray(rows)), list[list[float]])
    assert_type(standard.transform(((1, 2), (3, 4), (5, 6))), list[list[float]])


def text_analysis() -> None:
    analyzer = tm.FinSentimentAnalyzer()
    scores = analyzer.analyze("Earnings beat estimates; shares rally")
    assert_type(scores, "SentimentScores")
    assert_type(scores["compound"], float)
    assert_type(scores["label"], Literal["positive", "negative", "neutral"])
    batch = analyzer.analyze_batch(["Profit warning", "Record revenue"])
    assert_type(batch, "list[SentimentScores]")
    assert_type(analyzer.analyze_with_sector("Bitcoin halving ahead", "crypto"), "SentimentScores")
    label = tm.py_sentiment_label(scores["compound"])
    assert_type(label, Literal["bullish", "bearish", "neutral"])

    ner = tm.FinancialNER()
    entities = ner.extract("AAPL rose 5% to $190.50 on 2024-01-15, lifting USD flows")
    assert_type(entities, "list[Entity]")
    for entity in entities:
        assert_type(entity["entity_type"], EntityKind)
        assert_type(entity["start"], int)
    assert_type(ner.extract_amounts("raised $2.5 million"), list[float])

    classifier = tm.ZeroShotClassifier(("earnings", "merger", "crypto"))
    result = classifier.classify("Quarterly earnings beat estimates")
    assert_type(result, "Classification")
    assert_type(result["scores"], dict[str, float])


def trading() -> None:
    env = tm.TradingEnv(PRICES * 4, initial_cash=10_000.0)
    agent = tm.QLearningAgent(
        _state_size=env.observation_dim(),
        _action_size=3,
        learning_rate=0.1,
        discount_factor=0.95,
        epsilon=0.2,
    )
    first = env.reset()
    assert_type(first, "EnvReset")
    state = first["features"]
    terminal = first["terminal"]
    while not terminal:
        action = agent.select_action(state)
        assert_type(action, int)
        step = env.step(action)
        assert_type(step, "EnvStep")
        reward, done = step["reward"], np.bool_(step["terminal"])
        assert_type(agent.update(state, action, reward, step["features"], done), None)
        state, terminal = step["features"], step["terminal"]
    assert_type(env.is_terminal(), bool)
    assert_type(env.render(), str)
    assert_type(env.cash() + env.position() * env.current_price(), float)
    assert_type(env.portfolio_value(), float)
    assert_type(agent.q_table_size(), int)

    signals = np.sign(np.diff(np.asarray(PRICES), prepend=PRICES[0]))
    backtest = tm.run_backtest(PRICES, signals, initial_capital=50_000.0)
    assert_type(backtest, tm.BacktestResult)
    summary: tuple[float, ...] = (
        backtest.total_return,
        backtest.sharpe_ratio,
        backtest.max_drawdown,
        backtest.win_rate,
        backtest.total_trades,
        backtest.final_value,
    )
    assert len(summary) == 6


def configurations() -> None:
    lstm = tm.LstmConfig(10, 128, 1).num_layers(3).dropout(0.2)
    assert_type(lstm, tm.LstmConfig)
    assert_type(lstm.param_count(), int)
    transformer = tm.TransformerConfig(input_size=10, d_model=64, num_classes=2)
    assert_type(transformer.num_heads(4).num_layers(2), tm.TransformerConfig)
    assert_type(transformer.param_count(), int)
    autoencoder = tm.AutoencoderConfig(32).encoder_dims([16, 8, 4])
    assert_type(autoencoder, tm.AutoencoderConfig)
    assert_type(autoencoder.latent_dim(), int)
    assert_type(autoencoder.param_count(), int)
    training = tm.TrainingConfig().learning_rate(1e-3).batch_size(64).epochs(50)
    assert_type(training, tm.TrainingConfig)
    assert_type(training.effective_batch_size(), int)
    assert_type(training.current_learning_rate(step=100), float)
    assert_type(training.validate(), list[str])


def model_directory(root: pathlib.Path) -> None:
    model = root / "pricer"
    (model / "variables").mkdir(parents=True)
    (model / "saved_model.pb").write_bytes(b"\0")
    metadata = {
        "name": "pricer",
        "framework": "tensorflow",
        "version": "1.0",
        "inputs": [{"name": "features", "dtype": "float32", "shape": [1, 4]}],
        "outputs": [{"name": "price", "dtype": "float32", "shape": [1, 1]}],
        "trained_at": "2026-01-01T00:00:00+00:00",
        "hyperparams": {},
    }
    (model / "model_metadata.json").write_text(json.dumps(metadata))

    bridge = tm.PyTfBridge(str(model))
    info = bridge.metadata()
    assert_type(info, "ModelMetadata")
    assert_type(info["input_ops"], list[str])
    assert_type(info["model_size"], int)
    assert_type(bridge.is_valid(), bool)
    report = bridge.validate()
    assert_type(report, "ValidationReport")
    assert_type(report["issues"], list[str])
    assert_type(bridge.generate_wrapper(), str)

    session = tm.TfSession.from_saved_model(str(model), info["input_ops"], info["output_ops"])
    assert_type(session, tm.TfSession)
    inputs: dict[str, npt.NDArray[np.float32]] = {"features": np.zeros((2, 4), dtype=np.float32)}
    outputs = session.run(inputs)
    assert_type(outputs, dict[str, npt.NDArray[np.float32]])
    stats = session.stats()
    assert_type(stats, "SessionStats")
    assert_type(stats["inference_count"], int)
    assert_type(session.close(), None)
    gpu = tm.TfSession.from_saved_model_gpu(str(model), ["features"], ["price"])
    assert_type(gpu, tm.TfSession)


def module_attributes() -> None:
    assert_type(tm.version, str)
    assert_type(tm.__all__, list[str])


def arrays() -> None:
    from tarmelix import array as ta

    prices = np.linspace(100.0, 110.0, 50)
    table = np.column_stack([prices, prices[::-1]])
    assert_type(ta.sma(prices, 5), npt.NDArray[np.float64])
    assert_type(ta.rolling_std(table, 5, axis=0, threads=2), npt.NDArray[np.float64])
    upper, middle, lower = ta.bollinger_bands(prices, 20, 2.0)
    assert_type(middle, npt.NDArray[np.float64])
    assert_type(ta.returns(prices, log=True), npt.NDArray[np.float64])
    figure = ta.sharpe_ratio(ta.returns(prices), 0.0)
    assert isinstance(figure, float)
    assert_type(ta.risk_metrics(ta.returns(table), 0.0), dict[str, "float | npt.NDArray[np.float64]"])
    results = ta.backtest(prices, np.sign(table - 105.0), commission_per_unit=0.0, lag=1, equity=True)
    assert_type(results, ta.BacktestResults)
    assert_type(results.final_value, npt.NDArray[np.float64])
    assert results.equity is not None and results.equity.shape == (50, 2)
    assert len(results.to_frame()) == 2


def corpora() -> None:
    from tarmelix import text

    frame = text.sentiment(["Strong earnings beat", "stock crashes"], sector="earnings", threads=1)
    assert len(frame) == 2
    assert len(text.entities(np.array(["$5 billion", "USD"]), text=False)) == 2


def main() -> int:
    series_and_indicators()
    risk_and_sizing()
    scalers()
    text_analysis()
    trading()
    configurations()
    with tempfile.TemporaryDirectory() as root:
        model_directory(pathlib.Path(root))
    module_attributes()
    arrays()
    corpora()
    return 0


if __name__ == "__main__":
    sys.exit(main())
