// Python surface of the backtester: one entry point and the read-only record it returns.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/backtest/engine.hpp"
#include "tarmelix/backtest/summary.hpp"
#include "tarmelix/common/number_text.hpp"
#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {
namespace {

using backtest::BacktestSummary;
using binding::Param;

// One getter template serves every double field of the summary: the member pointer is fixed at
// compile time, so each property gets its own static get, which the binding calls with the core
// borrowed shared.
template <double BacktestSummary::*Field>
struct SummaryField {
    static double get(const BacktestSummary& summary) { return summary.*Field; }
};

// Each property struct pairs one summary field with its Python attribute name; none declares a
// doc, so each attribute has no docstring and cannot be set.
struct TotalReturn : SummaryField<&BacktestSummary::total_return> {
    static constexpr const char* name = "total_return";
};
struct SharpeRatio : SummaryField<&BacktestSummary::sharpe_ratio> {
    static constexpr const char* name = "sharpe_ratio";
};
struct MaxDrawdown : SummaryField<&BacktestSummary::max_drawdown> {
    static constexpr const char* name = "max_drawdown";
};
struct WinRate : SummaryField<&BacktestSummary::win_rate> {
    static constexpr const char* name = "win_rate";
};
// total_trades is a double like the other fields, so repr writes it with shortest_text instead of
// a fixed count of decimals.
struct TotalTrades : SummaryField<&BacktestSummary::total_trades> {
    static constexpr const char* name = "total_trades";
};
struct FinalValue : SummaryField<&BacktestSummary::final_value> {
    static constexpr const char* name = "final_value";
};

// No construct is declared, so calling the class raises "No constructor defined for
// BacktestResult" and its docstring is doc alone, with no signature line; instances come only from
// run_backtest's New result.
struct BacktestResultClass {
    using Core = BacktestSummary;
    static constexpr const char* name = "BacktestResult";
    static constexpr const char* doc =
        "Summary of a backtest run exposed to Python.\n\n"
        "A thin, read-only data class: instances are obtained from `run_backtest`, never built "
        "directly.";
    using properties =
        binding::List<TotalReturn, SharpeRatio, MaxDrawdown, WinRate, TotalTrades, FinalValue>;

    // The four rates and ratios are passed to fixed_text with 4 and final_value with 2, in the
    // same order as the properties list.
    static std::string repr(const BacktestSummary& s) {
        using common::fixed_text;
        return "BacktestResult(total_return=" + fixed_text(s.total_return, 4) +
               ", sharpe_ratio=" + fixed_text(s.sharpe_ratio, 4) +
               ", max_drawdown=" + fixed_text(s.max_drawdown, 4) +
               ", win_rate=" + fixed_text(s.win_rate, 4) +
               ", total_trades=" + common::shortest_text(s.total_trades) +
               ", final_value=" + fixed_text(s.final_value, 2) + ")";
    }
};

struct RunBacktest {
    static constexpr const char* name = "run_backtest";
    static constexpr const char* doc =
        "Run a signal-based backtest on historical price data.\n\n"
        "# Arguments\n"
        "* `prices` \xe2\x80\x94 Historical close prices.\n"
        "* `signals` \xe2\x80\x94 Trading signals per bar.  Positive (>0.1) \xe2\x86\x92 buy, "
        "negative (<-0.1) \xe2\x86\x92 sell, else hold.\n"
        "* `initial_capital` \xe2\x80\x94 Starting cash balance (default 100 000).\n\n"
        "# Returns\n"
        "Summary of the backtest performance.";
    // Only initial_capital has a default, backtest::kDefaultInitialCapital, so a call may pass
    // just prices and signals; the list's order follows call's parameter order.
    static constexpr std::array params = {
        Param{"prices"}, Param{"signals"},
        Param{"initial_capital", backtest::kDefaultInitialCapital}};
    // Returning New hands the summary to make_instance, which moves it into a fresh BacktestResult
    // instance beside a new borrow flag.
    static binding::New<BacktestResultClass> call(std::vector<double> prices,
                                                  std::vector<double> signals,
                                                  double initial_capital) {
        // The default settings are this entry point's fixed costs and calendar.
        const backtest::BacktestEngine engine(initial_capital);
        // A fresh engine is built for each call from initial_capital alone, and summarize reduces
        // the run's output to the record that is returned.
        return {backtest::summarize(engine.run(prices, signals))};
    }
};

}  // namespace

// The registration table is a static built once from both declarations, so the returned span stays
// valid for the whole process.
std::span<const binding::Registration> backtest_surface() {
    static constexpr auto surface = binding::registrations<BacktestResultClass, RunBacktest>();
    return surface;
}

}  // namespace tarmelix::py
