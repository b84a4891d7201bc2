/*
 * Checks the parameter estimates, defaults, chained setters and text forms of the LSTM,
 * transformer-encoder and autoencoder configurations. Each type gets hand-worked estimates for
 * small sizes, then extreme sizes whose estimates must equal a 128-bit evaluation of the same
 * formula reduced to 64 bits, which pins both the wrapping and the grouping of terms. Setters
 * return the object they were called on. The transformer's head-count setter returns either a
 * value or an error message, and a refusal leaves the config unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tarmelix/dl/models.hpp"

namespace tarmelix::dl {
namespace {

// Products of three 64-bit factors can still pass 2^128, but reducing modulo 2^128 and then modulo
// 2^64 equals reducing modulo 2^64 once, so the references stay exact for the 64-bit comparison.
__extension__ typedef unsigned __int128 Wide;

// Reference estimates in 128-bit arithmetic, written from the expanded formulas, then reduced
// modulo 2^64: checks both the wrapping and the grouping of the terms.
std::uint64_t lstm_reference(Wide i, Wide h, Wide o, Wide layers) {
    // Worked with i = 10, h = 128, o = 1: 5120 + 65536 + 512 + 129 = 71297 for one layer. Each
    // further layer adds 8 x 16384 + 512 = 131584, giving 202881 and then 334465.
    Wide total = 4 * h * i + 4 * h * h + 4 * h + (h + 1) * o;
    // The guard keeps layers - 1 from wrapping at zero. Layer counts 0 and 1 both take only the
    // first-layer terms here, and the wrapping cases below use counts of at least 1.
    if (layers > 1) total += (layers - 1) * (8 * h * h + 4 * h);
    return static_cast<std::uint64_t>(total);
}

std::uint64_t transformer_reference(Wide in, Wide d, Wide c, Wide layers) {
    // Example: d = 2^62 makes 4 x d equal 2^64, which wraps to f = 0, so the feed-forward terms
    // vanish.
    const Wide f = static_cast<std::uint64_t>(4 * d);  // d_ff itself is a wrapped 64-bit count
    const Wide per_layer = 4 * d * d + 2 * d * f + 9 * d + f;
    // 512 is the default max_seq_len checked below. Worked with in = 10, d = 64, c = 2 and four
    // layers: 64 x 523 + 2 x 65 + 4 x 49984 = 233538, where one layer is 16384 + 32768 + 576 + 256
    // = 49984.
    return static_cast<std::uint64_t>(d * (in + 512 + 1) + c * (d + 1) + layers * per_layer);
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

TEST(LstmConfig, WorkedEstimatesByLayerCount) {
    struct Case {
        std::uint64_t layers;
        std::uint64_t expected;
    };
    // Zero layers: only the output layer, fed by the 10 inputs: (10 + 1) x 1.
    for (Case c : {Case{2, 202881}, Case{3, 334465}, Case{1, 71297}, Case{0, 11}}) {
        LstmConfig cfg(10, 128, 1);
        cfg.set_num_layers(c.layers);
        EXPECT_EQ(cfg.param_count(), c.expected) << "layers " << c.layers;
    }
}

TEST(LstmConfig, DefaultsAndChainingOnTheSameObject) {
    LstmConfig cfg(10, 128, 1);
    EXPECT_EQ(cfg.num_layers, 2u);
    EXPECT_EQ(cfg.dropout, 0.2);
    EXPECT_TRUE(cfg.bias);

    LstmConfig& chained = cfg.set_num_layers(3).set_dropout(std::nan(""));
    EXPECT_EQ(&chained, &cfg);
    EXPECT_EQ(cfg.num_layers, 3u);
    EXPECT_TRUE(std::isnan(cfg.dropout));   // stored unchecked
    EXPECT_EQ(cfg.param_count(), 334465u);  // dropout never enters the estimate
}

TEST(LstmConfig, Representation) {
    LstmConfig cfg(10, 128, 1);
    EXPECT_EQ(cfg.repr(),
              "LstmConfig(input_size=10, hidden_size=128, output_size=1, num_layers=2, "
              "dropout=0.2, params=202881)");
    // Doubles print in shortest form, so 1.0 shows as "1". Zero layers leave the output-layer-only
    // estimate of 11.
    cfg.set_dropout(1.0).set_num_layers(0);
    EXPECT_EQ(cfg.repr(),
              "LstmConfig(input_size=10, hidden_size=128, output_size=1, num_layers=0, "
              "dropout=1, params=11)");
}

TEST(LstmConfig, EstimateWrapsModulo2To64) {
    struct Case {
        std::uint64_t i, h, o, layers;
    };
    // With h = 2^31 in the last case, 4 x h x h is exactly 2^64 and wraps to 0.
    for (Case c : {Case{kTwo32, kTwo32, kTwo32, 2}, Case{kMax, 3, kMax, 5}, Case{1, kMax, 7, kMax},
                   Case{kMax, kMax, kMax, 1}, Case{12345, 1u << 31, 9, 3}}) {
        LstmConfig cfg(c.i, c.h, c.o);
        cfg.set_num_layers(c.layers);
        EXPECT_EQ(cfg.param_count(), lstm_reference(c.i, c.h, c.o, c.layers))
            << c.i << " " << c.h << " " << c.o << " " << c.layers;
    }
}

TEST(TransformerConfig, WorkedEstimatesIgnoreHeadCount) {
    TransformerEncoderConfig cfg(10, 64, 2);
    EXPECT_EQ(cfg.num_heads, 8u);
    EXPECT_EQ(cfg.num_layers, 4u);
    EXPECT_EQ(cfg.d_ff, 256u);
    EXPECT_EQ(cfg.max_seq_len, 512u);
    EXPECT_EQ(cfg.param_count(), 233538u);

    ASSERT_TRUE(cfg.set_num_heads(4).has_value());
    EXPECT_EQ(&cfg.set_num_layers(2), &cfg);
    EXPECT_EQ(cfg.param_count(), 133570u);
    // The estimate has no head-count term: it stays 133570 with 4 heads and with 64 heads, and
    // both are accepted because they divide 64.
    ASSERT_TRUE(cfg.set_num_heads(64).has_value());
    EXPECT_EQ(cfg.param_count(), 133570u);
}

TEST(TransformerConfig, RefusedHeadCountLeavesConfigUnchanged) {
    struct Case {
        std::uint64_t d_model, heads;
        const char* message;
    };
    for (Case c : {Case{64, 5, "d_model (64) must be divisible by num_heads (5)"},
                   Case{64, 0, "d_model (64) must be divisible by num_heads (0)"},
                   Case{64, 128, "d_model (64) must be divisible by num_heads (128)"},
                   Case{30, 8, "d_model (30) must be divisible by num_heads (8)"}}) {
        TransformerEncoderConfig cfg(10, c.d_model, 2);
        const auto result = cfg.set_num_heads(c.heads);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(cfg.num_heads, 8u);  // the default is never checked, and survives a refusal
    }
    // d_model 0 is a multiple of every non-zero head count.
    TransformerEncoderConfig zero(10, 0, 2);
    EXPECT_TRUE(zero.set_num_heads(3).has_value());
    EXPECT_EQ(zero.num_heads, 3u);
}

TEST(TransformerConfig, Representation) {
    TransformerEncoderConfig cfg(10, 64, 2);
    ASSERT_TRUE(cfg.set_num_heads(4).has_value());
    cfg.set_num_layers(2);
    EXPECT_EQ(cfg.repr(),
              "TransformerConfig(input_size=10, d_model=64, num_classes=2, num_heads=4, "
              "num_layers=2, params=133570)");
}

TEST(TransformerConfig, EstimateWrapsModulo2To64) {
    struct Case {
        std::uint64_t in, d, c, layers;
    };
    // The last case has zero layers, leaving only the embedding and output terms, and in + 512 + 1
    // wraps past 2^64.
    for (Case c : {Case{10, kTwo32, 2, 4}, Case{kMax, kMax, kMax, kMax},
                   Case{3, std::uint64_t{1} << 62, 5, 1}, Case{kMax, 7, 1, 0}}) {
        TransformerEncoderConfig cfg(c.in, c.d, c.c);
        cfg.set_num_layers(c.layers);
        EXPECT_EQ(cfg.param_count(), transformer_reference(c.in, c.d, c.c, c.layers))
            << c.in << " " << c.d << " " << c.c << " " << c.layers;
    }
}

// Encoder widths are input_dim / 2, / 4 and / 8, and decoder widths input_dim / 4 and / 2. Each
// layer costs d x (previous + 1) plus 2 x d for normalisation, and the final layer back to
// input_dim costs only the first part. For 32 that gives 560 + 152 + 44 + 56 + 176 + 544 = 1532.
TEST(AutoencoderConfig, WorkedEstimatesAndFixedDecoder) {
    AutoencoderConfig cfg(32);
    EXPECT_EQ(cfg.encoder_dims, (std::vector<std::uint64_t>{16, 8, 4}));
    EXPECT_EQ(cfg.decoder_dims, (std::vector<std::uint64_t>{8, 16}));
    EXPECT_EQ(cfg.param_count(), 1532u);

    struct Case {
        std::vector<std::uint64_t> dims;
        std::uint64_t params, latent;
    };
    for (const Case& c :
         {Case{{16, 8, 4}, 1532, 4}, Case{{20, 10}, 1754, 10}, Case{{}, 1000, 32}}) {
        EXPECT_EQ(&cfg.set_encoder_dims(c.dims), &cfg);
        EXPECT_EQ(cfg.decoder_dims, (std::vector<std::uint64_t>{8, 16}));
        EXPECT_EQ(cfg.param_count(), c.params);
        EXPECT_EQ(cfg.latent_dim(), c.latent);
    }
}

TEST(AutoencoderConfig, SmallInputsRoundDown) {
    AutoencoderConfig five(5);
    // Integer division rounds 5 / 8 down to a zero-width latent layer.
    EXPECT_EQ(five.encoder_dims, (std::vector<std::uint64_t>{2, 1, 0}));
    EXPECT_EQ(five.decoder_dims, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(five.latent_dim(), 0u);

    AutoencoderConfig zero(0);
    EXPECT_EQ(zero.encoder_dims, (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_EQ(zero.param_count(), 0u);
    EXPECT_EQ(zero.latent_dim(), 0u);
}

TEST(AutoencoderConfig, NormalisationTermsFollowTheFlag) {
    AutoencoderConfig cfg(32);
    cfg.batch_norm = false;
    // 1532 minus 2 x (16 + 8 + 4 + 8 + 16) normalisation parameters.
    EXPECT_EQ(cfg.param_count(), 1532u - 104u);
}

TEST(AutoencoderConfig, EstimateWrapsModulo2To64) {
    AutoencoderConfig cfg(kMax);
    cfg.set_encoder_dims({kMax, kTwo32, 3});
    Wide total = 0;
    Wide previous = kMax;
    // The decoder widths kMax / 4 and kMax / 2 come from the constructor's input_dim, not from the
    // encoder list set above.
    for (Wide d : {Wide{kMax}, Wide{kTwo32}, Wide{3}, Wide{kMax / 4}, Wide{kMax / 2}}) {
        total += d * (previous + 1) + 2 * d;
        previous = d;
    }
    total += Wide{kMax} * (previous + 1);
    EXPECT_EQ(cfg.param_count(), static_cast<std::uint64_t>(total));
}

TEST(AutoencoderConfig, Representation) {
    AutoencoderConfig cfg(32);
    EXPECT_EQ(cfg.repr(),
              "AutoencoderConfig(input_dim=32, encoder_dims=[16, 8, 4], latent_dim=4, "
              "params=1532)");
    // An empty encoder list prints as [] and reports input_dim as the latent size.
    cfg.set_encoder_dims({});
    EXPECT_EQ(cfg.repr(),
              "AutoencoderConfig(input_dim=32, encoder_dims=[], latent_dim=32, params=1000)");
}

}  // namespace
}  // namespace tarmelix::dl
