// Python surface of the network and training configurations: builder-style classes whose
// setters change the held record and hand back the same Python object.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/dl/models.hpp"
#include "tarmelix/dl/training.hpp"
#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

namespace {

using binding::List;
using binding::Param;
using binding::Self;

// One docstring, shared by the three model configs through ParamCount, so their param_count help
// text is identical.
constexpr const char* kParamCountDoc = "Estimate the total number of trainable parameters.";

// ---------------------------------------------------------------------------------------------
// LstmConfig

struct LstmNumLayers {
    static constexpr const char* name = "num_layers";
    static constexpr const char* doc =
        "Set the number of LSTM layers (default: 2).\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"n"}};
    // Returning Self{} hands back the same Python object the setter was called on, so chained
    // calls keep changing one held record.
    static Self call(dl::LstmConfig& cfg, std::uint64_t n) {
        // set_num_layers reports nothing, so any n is taken as given here; num_heads differs,
        // because its setter's result is checked.
        cfg.set_num_layers(n);
        return {};
    }
};

struct LstmDropout {
    static constexpr const char* name = "dropout";
    static constexpr const char* doc =
        "Set the dropout probability (default: 0.2).\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"p"}};
    // p goes to the record without a check at this layer.
    static Self call(dl::LstmConfig& cfg, double p) {
        cfg.set_dropout(p);
        return {};
    }
};

// Instantiated once per config type. It needs only a const param_count member on Core, which all
// three model records provide.
template <class Core>
struct ParamCount {
    static constexpr const char* name = "param_count";
    static constexpr const char* doc = kParamCountDoc;
    static constexpr std::array<Param, 0> params{};
    static std::uint64_t call(const Core& cfg) { return cfg.param_count(); }
};

// Declaring Core makes this a class. construct's three required arguments map in order onto the
// record's constructor, and every method receives that record first.
struct LstmConfigClass {
    using Core = dl::LstmConfig;
    static constexpr const char* name = "LstmConfig";
    static constexpr const char* doc =
        "LSTM model configuration with builder-pattern methods.\n\n"
        "Exposes the core LSTM configuration record to Python; each instance owns one.\n\n"
        "Example:\n"
        "    >>> cfg = LstmConfig(10, 128, 1).num_layers(3).dropout(0.2)\n"
        "    >>> print(cfg.param_count())";
    // All three sizes are required unsigned integers and reach construct in this order.
    static constexpr std::array params = {Param{"input_size"}, Param{"hidden_size"},
                                          Param{"output_size"}};
    static Core construct(std::uint64_t input_size, std::uint64_t hidden_size,
                          std::uint64_t output_size) {
        return Core(input_size, hidden_size, output_size);
    }
    using methods = List<LstmNumLayers, LstmDropout, ParamCount<Core>>;
    // The class's representation is the record's own repr text.
    static std::string repr(const Core& cfg) { return cfg.repr(); }
};

// ---------------------------------------------------------------------------------------------
// TransformerConfig

struct TransformerNumHeads {
    static constexpr const char* name = "num_heads";
    static constexpr const char* doc =
        "Set the number of attention heads (default: 8).\n\n"
        "`d_model` must be divisible by `n`.\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"n"}};
    static Self call(dl::TransformerEncoderConfig& cfg, std::uint64_t n) {
        // Unlike the other setters, this one's result passes through value_or_raise. A head count
        // the record rejects, such as one that does not divide d_model, ends the call before Self
        // is returned.
        binding::value_or_raise(cfg.set_num_heads(n));
        return {};
    }
};

// Shares the Python name num_layers with LstmNumLayers; the two do not clash because each is
// listed only in its own class's methods.
struct TransformerNumLayers {
    static constexpr const char* name = "num_layers";
    static constexpr const char* doc =
        "Set the number of encoder layers (default: 4).\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"n"}};
    static Self call(dl::TransformerEncoderConfig& cfg, std::uint64_t n) {
        cfg.set_num_layers(n);
        return {};
    }
};

// Core is TransformerEncoderConfig, while the Python name is TransformerConfig.
struct TransformerConfigClass {
    using Core = dl::TransformerEncoderConfig;
    static constexpr const char* name = "TransformerConfig";
    static constexpr const char* doc =
        "Transformer encoder model configuration with builder-pattern methods.\n\n"
        "Exposes the core Transformer encoder configuration record to Python; each instance "
        "owns one.\n\n"
        "Example:\n"
        "    >>> cfg = TransformerConfig(10, 64, 2).num_heads(4).num_layers(2)\n"
        "    >>> print(cfg.param_count())";
    static constexpr std::array params = {Param{"input_size"}, Param{"d_model"},
                                          Param{"num_classes"}};
    // d_model is the second argument, the value num_heads must divide.
    static Core construct(std::uint64_t input_size, std::uint64_t d_model,
                          std::uint64_t num_classes) {
        return Core(input_size, d_model, num_classes);
    }
    using methods = List<TransformerNumHeads, TransformerNumLayers, ParamCount<Core>>;
    static std::string repr(const Core& cfg) { return cfg.repr(); }
};

// ---------------------------------------------------------------------------------------------
// AutoencoderConfig

struct AutoencoderEncoderDims {
    static constexpr const char* name = "encoder_dims";
    static constexpr const char* doc =
        "Set the encoder hidden dimensions.\n\n"
        "The bottleneck (latent) dimension is the last element.\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"dims"}};
    // The vector is moved into the record, and its last element becomes the latent dimension, so
    // [16, 8, 4] gives latent_dim() 4.
    static Self call(dl::AutoencoderConfig& cfg, std::vector<std::uint64_t> dims) {
        cfg.set_encoder_dims(std::move(dims));
        return {};
    }
};

struct AutoencoderLatentDim {
    static constexpr const char* name = "latent_dim";
    static constexpr const char* doc =
        "Get the bottleneck (latent) dimension.\n\n"
        "Returns the last element of `encoder_dims`, or `input_dim` if empty.";
    static constexpr std::array<Param, 0> params{};
    // A method, not a property: Python calls it with parentheses, as the class docstring's example
    // shows.
    static std::uint64_t call(const dl::AutoencoderConfig& cfg) { return cfg.latent_dim(); }
};

struct AutoencoderConfigClass {
    using Core = dl::AutoencoderConfig;
    static constexpr const char* name = "AutoencoderConfig";
    static constexpr const char* doc =
        "Autoencoder model configuration with builder-pattern methods.\n\n"
        "Exposes the core autoencoder configuration record to Python; each instance owns one.\n\n"
        "Example:\n"
        "    >>> cfg = AutoencoderConfig(32).encoder_dims([16, 8, 4])\n"
        "    >>> print(cfg.latent_dim())  # 4\n"
        "    >>> print(cfg.param_count())";
    static constexpr std::array params = {Param{"input_dim"}};
    // input_dim is also what latent_dim returns while encoder_dims is empty, per that method's
    // docstring.
    static Core construct(std::uint64_t input_dim) { return Core(input_dim); }
    using methods = List<AutoencoderEncoderDims, AutoencoderLatentDim, ParamCount<Core>>;
    static std::string repr(const Core& cfg) { return cfg.repr(); }
};

// ---------------------------------------------------------------------------------------------
// TrainingConfig

struct TrainingLearningRate {
    static constexpr const char* name = "learning_rate";
    static constexpr const char* doc =
        "Set the learning rate (default: 0.001).\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"lr"}};
    // lr is stored without a check here; TrainingValidate is where the record reports doubtful
    // settings, as warnings.
    static Self call(dl::TrainingConfig& cfg, double lr) {
        cfg.set_learning_rate(lr);
        return {};
    }
};

struct TrainingBatchSize {
    static constexpr const char* name = "batch_size";
    static constexpr const char* doc =
        "Set the batch size (default: 32).\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"bs"}};
    static Self call(dl::TrainingConfig& cfg, std::uint64_t bs) {
        cfg.set_batch_size(bs);
        return {};
    }
};

struct TrainingEpochs {
    static constexpr const char* name = "epochs";
    static constexpr const char* doc =
        "Set the total number of training epochs (default: 100).\n\n"
        "Returns self for chaining.";
    static constexpr std::array params = {Param{"e"}};
    static Self call(dl::TrainingConfig& cfg, std::uint64_t e) {
        cfg.set_epochs(e);
        return {};
    }
};

struct TrainingEffectiveBatchSize {
    static constexpr const char* name = "effective_batch_size";
    static constexpr const char* doc =
        "Compute the effective batch size (batch_size \u00d7 gradient_accumulation_steps).";
    static constexpr std::array<Param, 0> params{};
    // A derived value, not a stored one: by the formula in the docstring, batch_size(64) with 4
    // accumulation steps would give 256.
    static std::uint64_t call(const dl::TrainingConfig& cfg) { return cfg.effective_batch_size(); }
};

struct TrainingCurrentLearningRate {
    static constexpr const char* name = "current_learning_rate";
    static constexpr const char* doc =
        "Get the current learning rate at a given training step (accounting for LR "
        "scheduling).";
    static constexpr std::array params = {Param{"step"}};
    // step is an argument, not state, so the same config can answer for any point in a schedule.
    static double call(const dl::TrainingConfig& cfg, std::uint64_t step) {
        return cfg.current_learning_rate(step);
    }
};

struct TrainingValidate {
    static constexpr const char* name = "validate";
    static constexpr const char* doc = "Validate the configuration and return a list of warnings.";
    static constexpr std::array<Param, 0> params{};
    // Problems come back as a list of str rather than as an exception, so a config with warnings
    // can still be used.
    static std::vector<std::string> call(const dl::TrainingConfig& cfg) { return cfg.validate(); }
};

// Six methods: three chaining setters, and three queries that take the record as const and so
// leave it unchanged.
struct TrainingConfigClass {
    using Core = dl::TrainingConfig;
    static constexpr const char* name = "TrainingConfig";
    static constexpr const char* doc =
        "Training configuration with builder-pattern methods.\n\n"
        "Exposes the core training configuration record to Python; each instance owns one.\n\n"
        "Example:\n"
        "    >>> cfg = TrainingConfig().learning_rate(0.001).batch_size(64).epochs(50)";
    static constexpr std::array<Param, 0> params{};
    // Core{} starts from the record's defaults, the ones the setter docstrings name, since the
    // constructor takes no Python arguments.
    static Core construct() { return Core{}; }
    using methods = List<TrainingLearningRate, TrainingBatchSize, TrainingEpochs,
                         TrainingEffectiveBatchSize, TrainingCurrentLearningRate, TrainingValidate>;
    static std::string repr(const Core& cfg) { return cfg.repr(); }
};

}  // namespace

// Only classes here: the dl surface adds four config types and no module functions, and the static
// array keeps the returned span valid.
std::span<const binding::Registration> dl_surface() {
    static constexpr auto surface =
        binding::registrations<LstmConfigClass, TransformerConfigClass, AutoencoderConfigClass,
                               TrainingConfigClass>();
    return surface;
}

}  // namespace tarmelix::py
