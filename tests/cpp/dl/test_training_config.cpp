/*
 * Pins the training configuration's defaults, chained setters, warning list, effective batch size,
 * text form, optimizer names and learning-rate schedule. Each test builds a fresh default config,
 * changes a few fields through setters or direct assignment, and compares the result against
 * literal expectations, so any change to a default or a message shows up here. validate reports
 * problems as an ordered list of strings instead of failing. The rate for a given step is read
 * through current_learning_rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tarmelix/dl/training.hpp"

namespace tarmelix::dl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TrainingConfig, Defaults) {
    const TrainingConfig cfg;
    EXPECT_EQ(cfg.learning_rate, 0.001);
    EXPECT_EQ(cfg.batch_size, 32u);
    EXPECT_EQ(cfg.epochs, 100u);
    EXPECT_EQ(cfg.weight_decay, 0.01);
    EXPECT_EQ(cfg.log_interval, 10u);
    EXPECT_EQ(cfg.seed, 42u);
    EXPECT_EQ(cfg.num_workers, 4u);
    EXPECT_EQ(cfg.gradient_accumulation_steps, 1u);
    EXPECT_EQ(cfg.grad_clip_norm, 1.0f);
    EXPECT_FALSE(cfg.mixed_precision);
    EXPECT_EQ(cfg.optimizer, OptimizerType::Adam);
    EXPECT_FALSE(cfg.checkpoint.has_value());
    EXPECT_FALSE(cfg.early_stopping.has_value());
    // The scheduler is a variant. Its default alternative, at index 3, is cosine annealing, with
    // t_max matching the default 100 epochs.
    const auto* cosine = std::get_if<schedule::CosineAnnealing>(&cfg.scheduler);
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine->t_max, 100u);
    EXPECT_EQ(cosine->min_factor, 1e-6);
    EXPECT_EQ(cfg.scheduler.index(), 3u);
}

TEST(TrainingConfig, SettersChainOnTheSameObject) {
    TrainingConfig cfg;
    TrainingConfig& chained = cfg.set_learning_rate(0.01).set_batch_size(64).set_epochs(50);
    EXPECT_EQ(&chained, &cfg);
    EXPECT_EQ(cfg.learning_rate, 0.01);
    EXPECT_EQ(cfg.batch_size, 64u);
    EXPECT_EQ(cfg.epochs, 50u);
}

// Warnings come in a fixed order: learning rate, batch size, epochs, accumulation steps, then
// early stopping. The cases put the rate warning at values of 0 or below and above 1, infinity
// included. Rates of 1.0 and 1e-300 pass, and so does NaN, which fails every comparison. Numbers
// print in shortest form, such as 2 and inf.
TEST(TrainingConfig, ValidationWarningsInOrder) {
    const std::string kZeroRate = "Unusual learning rate: 0. Typical range is [1e-6, 1e-1].";
    const std::string kBatch = "Batch size cannot be zero.";
    const std::string kEpochs = "Number of epochs cannot be zero.";
    const std::string kAccum = "Gradient accumulation steps cannot be zero.";
    struct Case {
        const char* name;
        std::function<void(TrainingConfig&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"defaults", [](TrainingConfig&) {}, {}},
        {"zero batch and epochs",
         [](TrainingConfig& c) { c.set_batch_size(0).set_epochs(0); },
         {kBatch, kEpochs}},
        {"zero rate", [](TrainingConfig& c) { c.set_learning_rate(0.0); }, {kZeroRate}},
        {"rate of one passes", [](TrainingConfig& c) { c.set_learning_rate(1.0); }, {}},
        {"tiny positive rate passes", [](TrainingConfig& c) { c.set_learning_rate(1e-300); }, {}},
        {"rate above one",
         [](TrainingConfig& c) { c.set_learning_rate(1.5); },
         {"Unusual learning rate: 1.5. Typical range is [1e-6, 1e-1]."}},
        {"integral rate without fraction",
         [](TrainingConfig& c) { c.set_learning_rate(2.0); },
         {"Unusual learning rate: 2. Typical range is [1e-6, 1e-1]."}},
        {"negative rate",
         [](TrainingConfig& c) { c.set_learning_rate(-0.5); },
         {"Unusual learning rate: -0.5. Typical range is [1e-6, 1e-1]."}},
        {"NaN rate passes", [](TrainingConfig& c) { c.set_learning_rate(kNaN); }, {}},
        {"infinite rate",
         [](TrainingConfig& c) { c.set_learning_rate(kInf); },
         {"Unusual learning rate: inf. Typical range is [1e-6, 1e-1]."}},
        {"patience below epochs passes",
         [](TrainingConfig& c) {
             c.early_stopping = EarlyStoppingConfig{99, 0.0};
         },
         {}},
        {"patience equal to epochs",
         [](TrainingConfig& c) {
             // Patience warns once it reaches the epoch count: 99 against 100 passes, 100 against
             // 100 does not.
             c.early_stopping = EarlyStoppingConfig{100, 0.0};
         },
         {"Early stopping patience (100) >= total epochs (100). Consider reducing patience."}},
        {"everything at once",
         [](TrainingConfig& c) {
             c.set_learning_rate(0.0).set_batch_size(0).set_epochs(0);
             c.gradient_accumulation_steps = 0;
             // Zero patience against zero epochs still triggers, since 0 >= 0.
             c.early_stopping = EarlyStoppingConfig{0, 0.0};
         },
         {kZeroRate, kBatch, kEpochs, kAccum,
          "Early stopping patience (0) >= total epochs (0). Consider reducing patience."}},
    };
    for (const Case& c : cases) {
        TrainingConfig cfg;
        c.change(cfg);
        EXPECT_EQ(cfg.validate(), c.expected) << c.name;
    }
}

// The product of batch size and accumulation steps wraps modulo 2^64. Both 2^63 x 2 and 2^32 x
// 2^32 give 0, and (2^63 + 1) x 3 = 3 x 2^63 + 3 leaves 2^63 + 3.
TEST(TrainingConfig, EffectiveBatchSizeWraps) {
    struct Case {
        std::uint64_t batch, steps, expected;
    };
    constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;
    for (Case c : {Case{64, 1, 64}, Case{32, 4, 128}, Case{32, 0, 0}, Case{kTwo63, 2, 0},
                   Case{std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0},
                   Case{kTwo63 + 1, 3, kTwo63 + 3}}) {
        TrainingConfig cfg;
        cfg.set_batch_size(c.batch);
        cfg.gradient_accumulation_steps = c.steps;
        EXPECT_EQ(cfg.effective_batch_size(), c.expected) << c.batch << " x " << c.steps;
    }
}

TEST(TrainingConfig, Representation) {
    TrainingConfig cfg;
    EXPECT_EQ(cfg.repr(),
              "TrainingConfig(learning_rate=0.001, batch_size=32, epochs=100, optimizer=Adam, "
              "seed=42, mixed_precision=false)");
    cfg.set_learning_rate(1.0).set_batch_size(64).set_epochs(50);
    cfg.optimizer = OptimizerType::RMSprop;
    cfg.mixed_precision = true;
    // The largest 64-bit seed prints in full decimal, and the boolean prints as true or false.
    cfg.seed = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(cfg.repr(),
              "TrainingConfig(learning_rate=1, batch_size=64, epochs=50, optimizer=RMSprop, "
              "seed=18446744073709551615, mixed_precision=true)");
}

TEST(OptimizerType, NamesInOrder) {
    const std::vector<std::string_view> names = {"Adam", "AdamW", "SGD", "RMSprop", "AdaGrad"};
    // optimizer_name follows the enum's numeric order, 0 through 4.
    for (std::uint8_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(optimizer_name(static_cast<OptimizerType>(k)), names[k]);
    }
}

// Steps 0, 100 and 200 give the full rate, and steps 50 and 250 give the same midpoint value, so
// the schedule restarts every t_max = 100 steps. At the midpoint the factor is (1 + 1e-6) / 2,
// turning 0.001 into 0.0005000005.
TEST(TrainingConfig, DefaultScheduleRestartsEveryHundredSteps) {
    TrainingConfig cfg;
    for (std::uint64_t step : {0u, 100u, 200u}) EXPECT_EQ(cfg.current_learning_rate(step), 0.001);
    for (std::uint64_t step : {50u, 250u}) {
        EXPECT_EQ(cfg.current_learning_rate(step), 0.0005000005) << step;
    }
    cfg.set_learning_rate(0.01);
    EXPECT_EQ(cfg.current_learning_rate(50), 0.005000005);
    cfg.set_learning_rate(kNaN);
    // A NaN base rate carries through the factor to a NaN result.
    EXPECT_TRUE(std::isnan(cfg.current_learning_rate(50)));
}

}  // namespace
}  // namespace tarmelix::dl
