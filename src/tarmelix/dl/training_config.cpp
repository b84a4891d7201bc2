// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/dl/training_config.hpp"

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::dl {

std::vector<std::string> TrainingConfig::validate() const {
    std::vector<std::string> warnings;
    // Written so that a NaN rate compares false on both sides and passes silently.
    if (learning_rate <= 0.0 || learning_rate > 1.0) {
        warnings.push_back("Unusual learning rate: " + common::shortest_text(learning_rate) +
                           ". Typical range is [1e-6, 1e-1].");
    }
    if (batch_size == 0) warnings.push_back("Batch size cannot be zero.");
    if (epochs == 0) warnings.push_back("Number of epochs cannot be zero.");
    if (gradient_accumulation_steps == 0) {
        warnings.push_back("Gradient accumulation steps cannot be zero.");
    }
    if (early_stopping && early_stopping->patience >= epochs) {
        warnings.push_back("Early stopping patience (" + std::to_string(early_stopping->patience) +
                           ") >= total epochs (" + std::to_string(epochs) +
                           "). Consider reducing patience.");
    }
    return warnings;
}

std::string TrainingConfig::repr() const {
    return "TrainingConfig(learning_rate=" + common::shortest_text(learning_rate) +
           ", batch_size=" + std::to_string(batch_size) + ", epochs=" + std::to_string(epochs) +
           ", optimizer=" + std::string(optimizer_name(optimizer)) +
           ", seed=" + std::to_string(seed) +
           ", mixed_precision=" + (mixed_precision ? "true" : "false") + ")";
}

}  // namespace tarmelix::dl
