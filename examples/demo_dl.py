"""Deep-learning configurations: size a few networks for price features and plan training.

Run on its own with `python examples/demo_dl.py`; the quickstart calls `run(prices, out_dir)`.
"""

from __future__ import annotations

import json
import math
import pathlib
import sys

import tarmelix_ml as tm

# Features the networks would read at each bar; their count sizes every input layer.
FEATURES = ("log_return", "mean_return_5", "volatility_5", "distance_from_mean_10")
# Bars of history fed to the autoencoder at once.
WINDOW = 8


def _feature_rows(prices: list[float]) -> list[list[float]]:
    """One row of FEATURES per bar once ten bars of history exist."""
    returns = [math.log(b / a) for a, b in zip(prices, prices[1:])]
    rows = []
    for t in range(10, len(prices)):
        recent = returns[t - 5 : t]
        mean = sum(recent) / 5
        vol = math.sqrt(sum((r - mean) ** 2 for r in recent) / 4)
        level = sum(prices[t - 10 : t]) / 10
        rows.append([returns[t - 1], mean, vol, prices[t] / level - 1.0])
    return rows


def run(prices: list[float], out_dir: pathlib.Path) -> None:
    rows = _feature_rows(prices)
    n_features = len(FEATURES)
    print(f"== Deep-learning configurations ({len(rows)} samples x {n_features} features) ==")

    lstm = tm.LstmConfig(n_features, 32, 1).num_layers(2).dropout(0.1)
    transformer = tm.TransformerConfig(n_features, 32, 3).num_heads(4).num_layers(2)
    autoencoder = tm.AutoencoderConfig(n_features * WINDOW)
    for cfg in (lstm, transformer, autoencoder):
        print(" ", cfg)
    try:
        transformer.num_heads(5)
    except ValueError as err:
        print(f"  num_heads(5) refused: {err}")

    batch = max(1, min(64, len(rows)))
    training = tm.TrainingConfig().learning_rate(0.001).batch_size(batch).epochs(20)
    print(" ", training)
    print(f"  effective batch size: {training.effective_batch_size()}")
    print(f"  warnings: {training.validate() or 'none'}")
    steps = (0, 25, 50, 75, 100, 150)
    rates = {step: training.current_learning_rate(step) for step in steps}
    print("  learning rate by step: " + ", ".join(f"{s}: {r:.7g}" for s, r in rates.items()))

    careless = tm.TrainingConfig().learning_rate(1.5).batch_size(0).epochs(0)
    print("  a careless config warns:")
    for warning in careless.validate():
        print(f"    - {warning}")

    out_dir.mkdir(parents=True, exist_ok=True)
    summary = {
        "features": list(FEATURES),
        "samples": len(rows),
        "lstm_params": lstm.param_count(),
        "transformer_params": transformer.param_count(),
        "autoencoder_params": autoencoder.param_count(),
        "autoencoder_latent_dim": autoencoder.latent_dim(),
        "learning_rate_by_step": {str(s): r for s, r in rates.items()},
    }
    path = out_dir / "dl_configs.json"
    path.write_text(json.dumps(summary, indent=2) + "\n")
    print(f"  wrote {path}")


if __name__ == "__main__":
    demo_prices = [100.0 * math.exp(0.01 * math.sin(k / 7.0) + 0.0005 * k) for k in range(120)]
    run(demo_prices, pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_out"))
