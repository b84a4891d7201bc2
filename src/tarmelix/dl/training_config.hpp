#pragma once

// Settings of a training run. Nothing is trained here: the record validates itself into
// warnings, reports the effective batch size and evaluates its learning-rate schedule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarmelix/dl/lr_schedule.hpp"
#include "tarmelix/dl/optimizer_type.hpp"

namespace tarmelix::dl {

// Where and how often the training loop saves its state; carried, not read, here.
struct CheckpointConfig {
    std::string directory;
    std::uint64_t every_epochs = 1;
};

// Stop when the monitored metric has not improved by min_delta for `patience` epochs.
struct EarlyStoppingConfig {
    std::uint64_t patience = 10;
    double min_delta = 0.0;
};

struct TrainingConfig {
    LrSchedule scheduler = schedule::CosineAnnealing{100, 1e-6};
    std::optional<CheckpointConfig> checkpoint;
    std::optional<EarlyStoppingConfig> early_stopping;
    double learning_rate = 0.001;
    std::uint64_t batch_size = 32;
    std::uint64_t epochs = 100;
    double weight_decay = 0.01;
    std::uint64_t log_interval = 10;
    std::uint64_t seed = 42;
    std::uint64_t num_workers = 4;
    std::uint64_t gradient_accumulation_steps = 1;
    float grad_clip_norm = 1.0f;
    bool mixed_precision = false;
    OptimizerType optimizer = OptimizerType::Adam;

    // Setters store their argument unchecked; validate() reports out-of-range values.
    TrainingConfig& set_learning_rate(double lr) {
        learning_rate = lr;
        return *this;
    }
    TrainingConfig& set_batch_size(std::uint64_t bs) {
        batch_size = bs;
        return *this;
    }
    TrainingConfig& set_epochs(std::uint64_t e) {
        epochs = e;
        return *this;
    }

    // Warnings about suspicious settings, in a fixed order; empty when all is well.
    std::vector<std::string> validate() const;

    // batch_size x gradient_accumulation_steps, wrapping modulo 2^64.
    std::uint64_t effective_batch_size() const { return batch_size * gradient_accumulation_steps; }

    double current_learning_rate(std::uint64_t step) const {
        return learning_rate_at(scheduler, learning_rate, step);
    }

    // "TrainingConfig(learning_rate=.., batch_size=.., epochs=.., optimizer=.., seed=..,
    // mixed_precision=true|false)"
    std::string repr() const;
};

}  // namespace tarmelix::dl
