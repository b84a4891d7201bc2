// Many backtests in one call: the backtest engine over the columns of a signal table (and of a
// price table, or one price series shared by every column), with the interpreter lock released
// and the columns spread over a few threads. The Python side (tarmelix.array.backtest) shapes
// the arrays: prices and signals arrive as float64 (bars, columns) views of the same shape
// (a shared series has a column stride of 0), the figures and equity arrays to fill are
// allocated there.

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarmelix/backtest/engine.hpp"
#include "tarmelix/backtest/summary.hpp"
#include "tarmelix/native/columns.hpp"
#include "tarmelix/native/ndarrays.hpp"
#include "tarmelix/native/surfaces.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tarmelix::native {
namespace {

// The closed trades of one block of columns, in column order then exit order: the bar and
// column numbers apart from the prices, so each part becomes one array of its own type.
struct TradeRows {
    static constexpr std::size_t kIndexFields = 3;   // column, entry bar, exit bar
    static constexpr std::size_t kNumberFields = 5;  // entry and exit price, quantity, pnl,
                                                     // commission
    std::vector<std::int64_t> indices;
    std::vector<double> numbers;

    void add(std::size_t column, const backtest::Trade& t) {
        indices.insert(indices.end(),
                       {static_cast<std::int64_t>(column), static_cast<std::int64_t>(t.entry_bar),
                        static_cast<std::int64_t>(t.exit_bar)});
        numbers.insert(numbers.end(),
                       {t.entry_price, t.exit_price, t.quantity, t.pnl, t.commission});
    }
};

// Columns replayed before their reports are made side by side (see from_equity_curves).
constexpr std::size_t kGroup = 2;

// What one thread keeps between columns: copies of strided columns, the equity curves and the
// trade logs of a group, allocated once per call and thread.
struct Scratch {
    bool ready = false;
    std::unique_ptr<double[]> prices;
    std::unique_ptr<double[]> signals;
    std::vector<double> equity;  // kGroup curves of bars + 1 points
    std::array<backtest::TradeLog, kGroup> logs;
};

struct Tables {
    Matrix<const double> prices;
    Matrix<const double> signals;
    Matrix<double> figures;
    std::optional<Matrix<double>> equity;
};

// One column's figures, equity curve (the points after each bar) and trades.
void write_column(const Tables& t, std::size_t column, const backtest::PerformanceReport& report,
                  std::span<const double> curve, const backtest::TradeLog& log, TradeRows* trades) {
    const auto figures = backtest::summary_figures(backtest::summarize(report, curve.back()));
    for (std::size_t k = 0; k < figures.size(); ++k) t.figures.at(k, column) = figures[k];
    if (t.equity) {
        const auto after_bars = curve.subspan(1);
        if (t.equity->column_contiguous()) {
            std::ranges::copy(after_bars, t.equity->column(column).begin());
        } else {
            for (std::size_t r = 0; r < after_bars.size(); ++r)
                t.equity->at(r, column) = after_bars[r];
        }
    }
    if (trades != nullptr) {
        for (const backtest::Trade& trade : log.trades()) trades->add(column, trade);
    }
}

// Runs columns [first, first + width): reads them (in place or through the thread's copies),
// replays each, reports on them a group at a time, and writes their figures, curves and trades.
void run_block(const backtest::BacktestEngine& engine, const Tables& t, std::size_t first,
               std::size_t width, std::size_t block_width, Scratch& mine, TradeRows* trades) {
    const std::size_t bars = t.prices.rows;
    if (!mine.ready) {
        mine.ready = true;
        if (!t.prices.column_contiguous()) mine.prices.reset(new double[block_width * bars]);
        if (!t.signals.column_contiguous()) mine.signals.reset(new double[block_width * bars]);
        mine.equity.resize(kGroup * (bars + 1));
        mine.logs.fill(backtest::TradeLog(/*keep_trades=*/trades != nullptr));
    }
    if (mine.prices) gather_columns(t.prices, first, width, mine.prices.get());
    if (mine.signals) gather_columns(t.signals, first, width, mine.signals.get());
    auto column_of = [bars](const std::unique_ptr<double[]>& copy, Matrix<const double> m,
                            std::size_t j, std::size_t column) {
        return copy ? std::span<const double>(copy.get() + j * bars, bars) : m.column(column);
    };

    for (std::size_t group = 0; group < width; group += kGroup) {
        const std::size_t size = std::min(kGroup, width - group);
        std::array<std::span<const double>, kGroup> curves;
        for (std::size_t g = 0; g < size; ++g) {
            const std::size_t j = group + g;
            const std::span<double> curve =
                std::span(mine.equity).subspan(g * (bars + 1), bars + 1);
            engine.replay(column_of(mine.prices, t.prices, j, first + j),
                          column_of(mine.signals, t.signals, j, first + j), curve, mine.logs[g]);
            curves[g] = curve;
        }
        std::array<backtest::PerformanceReport, kGroup> reports;
        backtest::PerformanceReport::from_equity_curves(std::span(curves).first(size),
                                                        engine.calendar(), reports);
        for (std::size_t g = 0; g < size; ++g) {
            const std::size_t column = first + group + g;
            backtest::BacktestEngine::add_trade_statistics(reports[g], mine.logs[g]);
            write_column(t, column, reports[g], curves[g], mine.logs[g], trades);
        }
    }
}

nb::object backtest_columns(const In& prices, const In& signals, const Out& figures,
                            std::optional<Out> equity, bool want_trades, double initial_capital,
                            double commission_per_unit, double commission_rate,
                            double commission_minimum, double spread_bps, double impact,
                            double slippage_cap, double periods_per_year, double risk_free,
                            std::uint64_t lag, std::size_t threads) {
    const backtest::BacktestSettings settings{
        .commission = {.per_unit = commission_per_unit,
                       .minimum = commission_minimum,
                       .rate = commission_rate},
        .slippage = {.spread_bps = spread_bps, .impact = impact, .cap = slippage_cap},
        .calendar = {.periods_per_year = periods_per_year, .risk_free_rate = risk_free},
        .signal_lag = static_cast<std::size_t>(lag)};
    if (auto valid = backtest::check_settings(initial_capital, settings); !valid)
        throw nb::value_error(valid.error().c_str());

    // Every array is checked against the others before anything runs, so no column is read or
    // written past its end.
    const std::size_t bars = prices.shape(0);
    const std::size_t columns = prices.shape(1);
    require_shape("signals", signals.shape(0), signals.shape(1), bars, columns);
    require_shape("figures", figures.shape(0), figures.shape(1),
                  backtest::kSummaryFigureNames.size(), columns);
    if (equity) require_shape("equity", equity->shape(0), equity->shape(1), bars, columns);

    const Tables tables{matrix_view<const double>(prices), matrix_view<const double>(signals),
                        matrix_view<double>(figures),
                        equity ? std::optional(matrix_view<double>(*equity)) : std::nullopt};
    const backtest::BacktestEngine engine(initial_capital, settings);

    const ColumnBlocks blocks(bars, columns, threads);
    std::vector<Scratch> scratch(blocks.threads);
    std::vector<TradeRows> trades(want_trades ? blocks.count : 0);
    {
        nb::gil_scoped_release unlocked;
        parallel_for(blocks.count, blocks.threads, [&](std::size_t worker, std::size_t block) {
            run_block(engine, tables, blocks.first(block), blocks.width_of(block), blocks.width,
                      scratch[worker], want_trades ? &trades[block] : nullptr);
        });
    }
    if (!want_trades) return nb::none();

    // Sized once: growing the joined rows part by part would also leave up to as much again in
    // unused capacity.
    TradeRows all;
    std::size_t index_count = 0, number_count = 0;
    for (const TradeRows& part : trades) {
        index_count += part.indices.size();
        number_count += part.numbers.size();
    }
    all.indices.reserve(index_count);
    all.numbers.reserve(number_count);
    for (TradeRows& part : trades) {
        all.indices.insert(all.indices.end(), part.indices.begin(), part.indices.end());
        all.numbers.insert(all.numbers.end(), part.numbers.begin(), part.numbers.end());
        part = {};
    }
    return nb::make_tuple(
        owning_array<std::int64_t, TradeRows::kIndexFields>(std::move(all.indices)),
        owning_array<double, TradeRows::kNumberFields>(std::move(all.numbers)));
}

// run_backtest's settings, by the names of backtest_columns' parameters.
nb::typed<nb::dict, nb::str, nb::object> backtest_defaults() {
    const backtest::BacktestSettings s{};
    nb::typed<nb::dict, nb::str, nb::object> d;
    d["initial_capital"] = backtest::kDefaultInitialCapital;
    d["commission_per_unit"] = s.commission.per_unit;
    d["commission_rate"] = s.commission.rate;
    d["commission_minimum"] = s.commission.minimum;
    d["spread_bps"] = s.slippage.spread_bps;
    d["impact"] = s.slippage.impact;
    d["slippage_cap"] = s.slippage.cap;
    d["periods_per_year"] = s.calendar.periods_per_year;
    d["risk_free"] = s.calendar.risk_free_rate;
    d["lag"] = s.signal_lag;
    return d;
}

}  // namespace

void define_backtest(nb::module_& m) {
    m.def("backtest", &backtest_columns, "prices"_a, "signals"_a, "figures"_a.noconvert(),
          "equity"_a.noconvert().none(), "trades"_a, "initial_capital"_a, "commission_per_unit"_a,
          "commission_rate"_a, "commission_minimum"_a, "spread_bps"_a, "impact"_a, "slippage_cap"_a,
          "periods_per_year"_a, "risk_free"_a, "lag"_a, "threads"_a);
    m.def("backtest_defaults", &backtest_defaults);
    m.def("backtest_figure_names", [] {
        return std::vector<std::string_view>(backtest::kSummaryFigureNames.begin(),
                                             backtest::kSummaryFigureNames.end());
    });
}

}  // namespace tarmelix::native
