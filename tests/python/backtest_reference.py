"""The backtester's rules written out longhand, with every cost and calendar setting, as a
reference for the compiled engine (the defaults are run_backtest's fixed settings)."""

import math

import numpy as np

DEFAULTS = dict(commission_per_unit=0.005, commission_rate=0.001, commission_minimum=0.0,
                spread_bps=1.0, impact=0.001, slippage_cap=0.01, periods_per_year=252.0,
                risk_free=0.05, lag=0)


def reference(prices, signals, capital=100000.0, **settings):
    """(figures, equity curve after each bar, closed trades) of one backtest."""
    s = {**DEFAULTS, **settings}

    def slippage(price, held):
        return min(s["spread_bps"] * price / 10000 + min(held / 1000, 1) * s["impact"] * price,
                   s["slippage_cap"] * price)

    def commission(units, fill):
        return max(s["commission_per_unit"] * units + units * fill * s["commission_rate"],
                   s["commission_minimum"])

    cash, held, paid, bought = capital, 0.0, 0.0, 0
    curve, trades = [capital], []
    for i, price in enumerate(prices):
        k = i - s["lag"]
        signal = signals[k] if 0 <= k < len(signals) else 0.0
        if held <= 0 and signal > 0.1:
            fill = price + slippage(price, held)
            units = cash / fill
            if not units < 0:
                cash -= fill * units + commission(units, fill)
                held, paid, bought = units, fill, i
        elif held > 0 and signal < -0.1:
            exit_price = price - slippage(price, held)
            fee = commission(held, exit_price)
            trades.append(dict(entry_bar=bought, exit_bar=i, entry_price=paid, exit_price=exit_price,
                               quantity=held, pnl=(exit_price - paid) * held, commission=fee))
            cash += held * exit_price - fee
            held = 0.0
        curve.append(price * held + cash)
    pnls = [t["pnl"] for t in trades]
    figures = dict(total_return=0.0, sharpe_ratio=0.0, max_drawdown=0.0,
                   win_rate=sum(p > 0 for p in pnls) / len(pnls) if pnls else 0.0,
                   total_trades=float(len(pnls)), final_value=curve[-1])
    equity = np.array(curve)
    if len(equity) >= 2:
        returns = np.diff(equity) / equity[:-1]
        volatility = returns.std() * math.sqrt(s["periods_per_year"])
        excess = returns.mean() * s["periods_per_year"] - s["risk_free"]
        peaks = np.maximum.accumulate(equity)
        figures.update(total_return=(equity[-1] - equity[0]) / equity[0],
                       sharpe_ratio=excess / volatility if volatility > 0 or math.isnan(volatility) else 0.0,
                       max_drawdown=max(0.0, ((peaks - equity) / peaks).max()))
    return figures, curve[1:], trades
