/*
 * Checks building a row-major Matrix from nested rows, and the fit/transform behaviour of the
 * min-max and standard scalers. Each scaler must be fitted before transform. A failed fit leaves
 * the previous fit in use, and a later successful fit may change the column count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarmelix/core/matrix.hpp"
#include "tarmelix/core/scalers.hpp"

namespace tarmelix::core {
namespace {

// The result is dereferenced unchecked, so this is used only with valid rectangular rows.
Matrix rows_of(std::vector<std::vector<double>> rows) { return *matrix_from_rows(rows); }

TEST(MatrixFromRows, RefusesEmptyAndRaggedInput) {
    struct Case {
        std::vector<std::vector<double>> rows;
        const char* message;
    };
    // Only an empty first row gives "empty rows"; a later empty row is a column mismatch. Each row
    // is compared with row 0 and the first mismatch is reported, so {{1,2},{3,4,5},{6}} names row
    // 1.
    const Case refused[] = {
        {{}, "empty data"},
        {{{}}, "empty rows"},
        {{{}, {1}}, "empty rows"},
        {{{1, 2}, {3}}, "row 0 has 2 columns but row 1 has 1 columns"},
        {{{1, 2}, {3, 4}, {}}, "row 0 has 2 columns but row 2 has 0 columns"},
        {{{1, 2}, {3, 4, 5}, {6}}, "row 0 has 2 columns but row 1 has 3 columns"},
    };
    for (const auto& c : refused) {
        auto m = matrix_from_rows(c.rows);
        ASSERT_FALSE(m) << c.message;
        EXPECT_EQ(m.error().message(), c.message);
    }
    const Matrix m = rows_of({{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(m.rows, 3u);
    EXPECT_EQ(m.cols, 2u);
    // Values are stored row by row.
    EXPECT_EQ(m.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(MinMaxScaler, MapsToFeatureRangeWithoutClipping) {
    MinMaxScaler scaler({-1.0, 1.0});
    // Column 0 spans 0 to 10, and column 1 is constant at 7.
    ASSERT_TRUE(scaler.fit(rows_of({{0, 7}, {10, 7}})));
    // On [-1,1], 5 maps to -1 + 2 * (5 - 0) / 10 = 0, and 20 maps to 3, outside the range, since
    // nothing is clipped.
    auto out = scaler.transform(rows_of({{5, 7}, {20, 1}}));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->values, (std::vector<double>{0.0, 0.0, 3.0, 0.0}));  // constant column -> middle
}

TEST(MinMaxScaler, SkipsNaNWhenFittingAndKeepsStateOnFailedFit) {
    MinMaxScaler scaler;
    EXPECT_EQ(scaler.transform(rows_of({{1}})).error().message(),
              "not fitted: call fit() before transform()");
    // NaN is skipped per column: column 0 sees {2,4} and column 1 sees {1,3}.
    ASSERT_TRUE(scaler.fit(rows_of({{NAN, 1}, {2, 3}, {4, NAN}})));
    EXPECT_EQ(scaler.min(), (std::vector<double>{2, 1}));
    EXPECT_EQ(scaler.max(), (std::vector<double>{4, 3}));

    auto failed = scaler.fit(Matrix{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "empty data provided");
    // After the failed fit, the two-column fit is still in use.
    EXPECT_EQ(scaler.n_features(), 2u);
    EXPECT_EQ(scaler.transform(rows_of({{1, 2, 3}})).error().message(),
              "dimension mismatch: expected 2, got 3");

    ASSERT_TRUE(scaler.fit(rows_of({{1, 2, 3}, {2, 4, 6}})));  // refit to another column count
    // With the default range the results equal (x - min) / (max - min): (2-1)/1 = 1, (3-2)/2 = 0.5
    // and (6-3)/3 = 1.
    EXPECT_EQ(scaler.transform(rows_of({{2, 3, 6}}))->values, (std::vector<double>{1, 0.5, 1}));
}

TEST(StandardScaler, SampleOrPopulationDeviation) {
    StandardScaler sample;
    // {1,2,3} has mean 2 and sample deviation 1.
    EXPECT_EQ(sample.fit_transform(rows_of({{1}, {2}, {3}}))->values,
              (std::vector<double>{-1, 0, 1}));
    // Zero deviation maps every value to 0.
    EXPECT_EQ(sample.fit_transform(rows_of({{5}, {5}}))->values, (std::vector<double>{0, 0}));
    // A single row has no sample deviation (n - 1 = 0), so the output is NaN.
    EXPECT_TRUE(std::isnan(sample.fit_transform(rows_of({{5}}))->values[0]));

    StandardScaler population(false);
    auto out = population.fit_transform(rows_of({{1}, {3}}));
    EXPECT_EQ(out->values, (std::vector<double>{-1, 1}));
    // {1,3} has mean 2 and population deviation 1.
    EXPECT_EQ(population.std_dev(), (std::vector<double>{1}));
    // One row has population deviation 0 and maps to 0, unlike the sample case.
    EXPECT_EQ(population.fit_transform(rows_of({{5}}))->values, (std::vector<double>{0}));

    StandardScaler fresh;
    EXPECT_EQ(fresh.transform(rows_of({{1}})).error().message(),
              "not fitted: call fit() before transform()");
    EXPECT_EQ(fresh.fit_transform(Matrix{}).error().message(), "empty data provided");
    // A failed first fit leaves the scaler unfitted.
    EXPECT_FALSE(fresh.fitted());
}

}  // namespace
}  // namespace tarmelix::core
