"""Network and training configurations: estimates, chaining, reprs, validation, schedules."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tarmelix_ml as tm
from leakcheck import assert_no_leak

U64 = 2**64
counts = st.integers(min_value=0, max_value=U64 - 1)


# --- references in Python's unbounded integers, reduced modulo 2^64 ---------------------------


def lstm_reference(i, h, o, layers):
    if layers == 0:
        return (i + 1) * o % U64
    total = 4 * h * i + 4 * h * h + 4 * h + (h + 1) * o + (layers - 1) * (8 * h * h + 4 * h)
    return total % U64


def transformer_reference(inp, d, c, layers):
    f = 4 * d % U64
    return (d * (inp + 513) + c * (d + 1) + layers * (4 * d * d + 2 * d * f + 9 * d + f)) % U64


def autoencoder_reference(input_dim, encoder, decoder):
    total, previous = 0, input_dim
    for d in list(encoder) + list(decoder):
        total += d * (previous + 1) + 2 * d
        previous = d
    return (total + input_dim * (previous + 1)) % U64


# --- networks ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda: tm.LstmConfig(10, 128, 1), 202881),
        (lambda: tm.LstmConfig(10, 128, 1).num_layers(3), 334465),
        (lambda: tm.LstmConfig(10, 128, 1).num_layers(1), 71297),
        (lambda: tm.LstmConfig(10, 128, 1).num_layers(0), 11),  # output layer fed by the input
        (lambda: tm.TransformerConfig(10, 64, 2), 233538),
        (lambda: tm.TransformerConfig(10, 64, 2).num_heads(4).num_layers(2), 133570),
        (lambda: tm.TransformerConfig(10, 64, 2).num_heads(64).num_layers(2), 133570),
        (lambda: tm.AutoencoderConfig(32), 1532),
        (lambda: tm.AutoencoderConfig(32).encoder_dims([16, 8, 4]), 1532),
        (lambda: tm.AutoencoderConfig(32).encoder_dims([20, 10]), 1754),
        (lambda: tm.AutoencoderConfig(32).encoder_dims([]), 1000),
        (lambda: tm.AutoencoderConfig(0), 0),
    ],
)
def test_worked_estimates(build, expected):
    assert build().param_count() == expected


@pytest.mark.parametrize(
    "cfg, expected",
    [
        (
            tm.LstmConfig(10, 128, 1),
            "LstmConfig(input_size=10, hidden_size=128, output_size=1, num_layers=2, "
            "dropout=0.2, params=202881)",
        ),
        (
            tm.LstmConfig(10, 128, 1).dropout(1.0).num_layers(3),
            "LstmConfig(input_size=10, hidden_size=128, output_size=1, num_layers=3, "
            "dropout=1, params=334465)",
        ),
        (
            tm.LstmConfig(1, 1, 1).dropout(float("nan")),
            "LstmConfig(input_size=1, hidden_size=1, output_size=1, num_layers=2, "
            "dropout=NaN, params=26)",
        ),
        (
            tm.TransformerConfig(10, 64, 2).num_heads(4).num_layers(2),
            "TransformerConfig(input_size=10, d_model=64, num_classes=2, num_heads=4, "
            "num_layers=2, params=133570)",
        ),
        (
            tm.AutoencoderConfig(32),
            "AutoencoderConfig(input_dim=32, encoder_dims=[16, 8, 4], latent_dim=4, params=1532)",
        ),
        (
            tm.AutoencoderConfig(32).encoder_dims([]),
            "AutoencoderConfig(input_dim=32, encoder_dims=[], latent_dim=32, params=1000)",
        ),
        (
            tm.AutoencoderConfig(5),
            "AutoencoderConfig(input_dim=5, encoder_dims=[2, 1, 0], latent_dim=0, params=47)",
        ),
    ],
)
def test_reprs(cfg, expected):
    assert repr(cfg) == expected


@pytest.mark.parametrize(
    "cfg, method, args",
    [
        (tm.LstmConfig(10, 128, 1), "num_layers", (3,)),
        (tm.LstmConfig(10, 128, 1), "dropout", (0.5,)),
        (tm.TransformerConfig(10, 64, 2), "num_heads", (4,)),
        (tm.TransformerConfig(10, 64, 2), "num_layers", (2,)),
        (tm.AutoencoderConfig(32), "encoder_dims", ([20, 10],)),
        (tm.TrainingConfig(), "learning_rate", (0.01,)),
        (tm.TrainingConfig(), "batch_size", (64,)),
        (tm.TrainingConfig(), "epochs", (50,)),
    ],
)
def test_setters_return_the_receiver(cfg, method, args):
    before = repr(cfg)
    assert getattr(cfg, method)(*args) is cfg
    assert repr(cfg) != before


def test_chain_changes_one_object():
    cfg = tm.LstmConfig(10, 128, 1)
    assert cfg.num_layers(3).dropout(0.2) is cfg
    assert cfg.param_count() == 334465


@pytest.mark.parametrize("heads", [5, 0, 128, 3])
def test_refused_head_count_keeps_the_object(heads):
    cfg = tm.TransformerConfig(10, 64, 2)
    with pytest.raises(ValueError) as err:
        cfg.num_heads(heads)
    assert err.value.args == (f"d_model (64) must be divisible by num_heads ({heads})",)
    assert "num_heads=8," in repr(cfg)


def test_default_head_count_is_not_checked():
    cfg = tm.TransformerConfig(10, 30, 2)
    assert "num_heads=8," in repr(cfg)
    with pytest.raises(ValueError, match=r"^d_model \(30\) must be divisible by num_heads \(8\)$"):
        cfg.num_heads(8)
    assert cfg.num_heads(6) is cfg and "num_heads=6," in repr(cfg)


def test_autoencoder_decoder_is_fixed_at_construction():
    cfg = tm.AutoencoderConfig(32).encoder_dims([20, 10])
    assert cfg.latent_dim() == 10
    # The decoder keeps the [8, 16] derived from input_dim 32.
    assert cfg.param_count() == autoencoder_reference(32, [20, 10], [8, 16]) == 1754
    assert tm.AutoencoderConfig(5).latent_dim() == 0
    assert tm.AutoencoderConfig(32).encoder_dims([]).latent_dim() == 32
    # Unordered, zero and repeated widths are stored as given.
    assert "encoder_dims=[0, 7, 7]" in repr(tm.AutoencoderConfig(8).encoder_dims((0, 7, 7)))


@settings(max_examples=150, deadline=None)
@given(counts, counts, counts, counts)
def test_lstm_estimate_wraps_like_unbounded_arithmetic(i, h, o, layers):
    cfg = tm.LstmConfig(i, h, o).num_layers(layers)
    assert cfg.param_count() == lstm_reference(i, h, o, layers)


@settings(max_examples=150, deadline=None)
@given(counts, counts, counts, counts)
def test_transformer_estimate_wraps_like_unbounded_arithmetic(inp, d, c, layers):
    cfg = tm.TransformerConfig(inp, d, c).num_layers(layers)
    assert cfg.param_count() == transformer_reference(inp, d, c, layers)


@settings(max_examples=150, deadline=None)
@given(counts, st.lists(counts, max_size=6))
def test_autoencoder_estimate_wraps_like_unbounded_arithmetic(input_dim, encoder):
    cfg = tm.AutoencoderConfig(input_dim).encoder_dims(encoder)
    decoder = [input_dim // 4, input_dim // 2]
    assert cfg.param_count() == autoencoder_reference(input_dim, encoder, decoder)
    assert cfg.latent_dim() == (encoder[-1] if encoder else input_dim)


# --- argument conversion -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: tm.LstmConfig(-1, 2, 3), OverflowError, None),
        (lambda: tm.LstmConfig(1, 2, U64), OverflowError, None),
        (lambda: tm.LstmConfig(1.5, 2, 3), TypeError, "argument 'input_size': "),
        (lambda: tm.TransformerConfig(1, 2), TypeError,
         "TransformerConfig.__new__() missing 1 required positional argument: 'num_classes'"),
        (lambda: tm.AutoencoderConfig(), TypeError,
         "AutoencoderConfig.__new__() missing 1 required positional argument: 'input_dim'"),
        (lambda: tm.TrainingConfig(1), TypeError,
         "TrainingConfig.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: tm.LstmConfig(1, 2, 3).num_layers(n=None), TypeError, "argument 'n': "),
        (lambda: tm.LstmConfig(1, 2, 3).dropout("0.2"), TypeError, "argument 'p': "),
        (lambda: tm.LstmConfig(1, 2, 3).dropout(), TypeError,
         "LstmConfig.dropout() missing 1 required positional argument: 'p'"),
        (lambda: tm.TransformerConfig(1, 2, 3).num_heads(-2), OverflowError, None),
        (lambda: tm.AutoencoderConfig(8).encoder_dims("abc"), TypeError,
         "argument 'dims': Can't extract `str` to `Vec`"),
        (lambda: tm.AutoencoderConfig(8).encoder_dims({1: 2}), TypeError,
         "argument 'dims': 'dict' object cannot be converted to 'Sequence'"),
        (lambda: tm.AutoencoderConfig(8).encoder_dims([1, 2.0]), TypeError, "argument 'dims': "),
        (lambda: tm.AutoencoderConfig(8).encoder_dims([4, -1]), OverflowError, None),
        (lambda: tm.TrainingConfig().learning_rate("fast"), TypeError, "argument 'lr': "),
        (lambda: tm.TrainingConfig().learning_rate(None), TypeError, "argument 'lr': "),
        (lambda: tm.TrainingConfig().batch_size(-1), OverflowError, None),
        (lambda: tm.TrainingConfig().epochs(2.0), TypeError, "argument 'e': "),
        (lambda: tm.TrainingConfig().current_learning_rate(-1), OverflowError, None),
        (lambda: tm.TrainingConfig().current_learning_rate(), TypeError,
         "TrainingConfig.current_learning_rate() missing 1 required positional argument: 'step'"),
        (lambda: tm.TrainingConfig().validate(1), TypeError, None),
    ],
)
def test_conversion_failures(call, error, message):
    with pytest.raises(error) as err:
        call()
    assert type(err.value) is error
    text = str(err.value)
    if error is OverflowError:
        assert not text.startswith("argument '")
    if message is not None:
        assert text.startswith(message)


def test_failed_setters_leave_objects_unchanged():
    lstm = tm.LstmConfig(10, 128, 1)
    ae = tm.AutoencoderConfig(32)
    training = tm.TrainingConfig()
    before = [repr(lstm), repr(ae), repr(training)]
    for call in (
        lambda: lstm.num_layers(-1),
        lambda: lstm.dropout("x"),
        lambda: ae.encoder_dims([1, 2, -3]),
        lambda: training.batch_size(U64),
        lambda: training.learning_rate([]),
    ):
        with pytest.raises((TypeError, OverflowError)):
            call()
    assert [repr(lstm), repr(ae), repr(training)] == before


def test_keywords_and_number_like_arguments():
    class Index:
        def __index__(self):
            return 3

    cfg = tm.LstmConfig(input_size=10, hidden_size=128, output_size=Index()).dropout(p=True)
    assert repr(cfg).endswith("num_layers=2, dropout=1, params=203139)")
    assert tm.TrainingConfig().learning_rate(lr=1).batch_size(bs=Index()).epochs(e=7) is not None


# --- re-entrancy -------------------------------------------------------------------------------


def test_reentrant_calls_are_refused():
    cfg = tm.LstmConfig(10, 128, 1)

    class ReadsDuringWrite:
        def __float__(self):
            cfg.param_count()
            return 0.5

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        cfg.dropout(ReadsDuringWrite())

    training = tm.TrainingConfig()

    class WritesDuringRead:
        def __index__(self):
            training.epochs(1)
            return 5

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        training.current_learning_rate(WritesDuringRead())

    class ReadsDuringRead:
        def __index__(self):
            return len(training.validate()) + 50

    assert training.current_learning_rate(ReadsDuringRead()) == 0.0005000005
    assert repr(cfg).startswith("LstmConfig(") and "epochs=100," in repr(training)


# --- training ----------------------------------------------------------------------------------


def test_training_defaults_repr():
    assert repr(tm.TrainingConfig()) == (
        "TrainingConfig(learning_rate=0.001, batch_size=32, epochs=100, optimizer=Adam, "
        "seed=42, mixed_precision=false)"
    )
    cfg = tm.TrainingConfig().learning_rate(2.0).batch_size(64).epochs(50)
    assert repr(cfg) == (
        "TrainingConfig(learning_rate=2, batch_size=64, epochs=50, optimizer=Adam, "
        "seed=42, mixed_precision=false)"
    )


def unusual(text):
    return f"Unusual learning rate: {text}. Typical range is [1e-6, 1e-1]."


@pytest.mark.parametrize(
    "build, warnings",
    [
        (lambda: tm.TrainingConfig(), []),
        (
            lambda: tm.TrainingConfig().batch_size(0).epochs(0),
            ["Batch size cannot be zero.", "Number of epochs cannot be zero."],
        ),
        (lambda: tm.TrainingConfig().learning_rate(0.0), [unusual("0")]),
        (lambda: tm.TrainingConfig().learning_rate(1.0), []),
        (lambda: tm.TrainingConfig().learning_rate(1.5), [unusual("1.5")]),
        (lambda: tm.TrainingConfig().learning_rate(-1e-20), [unusual("-0.00000000000000000001")]),
        (lambda: tm.TrainingConfig().learning_rate(float("inf")), [unusual("inf")]),
        (lambda: tm.TrainingConfig().learning_rate(float("nan")), []),
        (
            lambda: tm.TrainingConfig().epochs(0).learning_rate(7).batch_size(0),
            [unusual("7"), "Batch size cannot be zero.", "Number of epochs cannot be zero."],
        ),
    ],
)
def test_validate(build, warnings):
    cfg = build()
    before = repr(cfg)
    assert cfg.validate() == warnings
    assert repr(cfg) == before


@pytest.mark.parametrize("bs", [0, 1, 64, 2**63, U64 - 1])
def test_effective_batch_size(bs):
    assert tm.TrainingConfig().batch_size(bs).effective_batch_size() == bs


@pytest.mark.parametrize(
    "lr, step, expected",
    [
        (0.001, 0, 0.001),
        (0.001, 50, 0.0005000005),
        (0.001, 100, 0.001),
        (0.001, 200, 0.001),
        (0.001, 250, 0.0005000005),
        (0.01, 50, 0.005000005),
        (0.001, U64 - 1, None),  # step 15 of its cycle; must not overflow anything
    ],
)
def test_cosine_learning_rate(lr, step, expected):
    rate = tm.TrainingConfig().learning_rate(lr).current_learning_rate(step)
    if expected is None:
        t = (U64 - 1) % 100
        expected = lr * (1e-6 + (1 - 1e-6) * 0.5 * (1 + math.cos(math.pi * t / 100)))
    assert rate == expected


@settings(max_examples=150, deadline=None)
@given(st.floats(min_value=1e-8, max_value=1.0), counts)
def test_cosine_rate_stays_between_floor_and_base(lr, step):
    rate = tm.TrainingConfig().learning_rate(lr).current_learning_rate(step)
    assert lr * 1e-6 * (1 - 1e-12) <= rate <= lr * (1 + 1e-12)


def test_nan_learning_rate_propagates():
    assert math.isnan(tm.TrainingConfig().learning_rate(float("nan")).current_learning_rate(50))


# --- docs and signatures ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "cls, signature, summary",
    [
        (tm.LstmConfig, "(input_size, hidden_size, output_size)",
         "LSTM model configuration with builder-pattern methods."),
        (tm.TransformerConfig, "(input_size, d_model, num_classes)",
         "Transformer encoder model configuration with builder-pattern methods."),
        (tm.AutoencoderConfig, "(input_dim)",
         "Autoencoder model configuration with builder-pattern methods."),
        (tm.TrainingConfig, "()", "Training configuration with builder-pattern methods."),
    ],
)
def test_class_docs(cls, signature, summary):
    assert cls.__text_signature__ == signature
    assert cls.__doc__.startswith(summary)
    assert "Example" in cls.__doc__


@pytest.mark.parametrize(
    "method, signature, lines",
    [
        (tm.LstmConfig.num_layers, "($self, n)",
         ["Set the number of LSTM layers (default: 2).", "Returns self for chaining."]),
        (tm.LstmConfig.dropout, "($self, p)",
         ["Set the dropout probability (default: 0.2).", "Returns self for chaining."]),
        (tm.LstmConfig.param_count, "($self)",
         ["Estimate the total number of trainable parameters."]),
        (tm.TransformerConfig.num_heads, "($self, n)",
         ["Set the number of attention heads (default: 8).",
          "`d_model` must be divisible by `n`.", "Returns self for chaining."]),
        (tm.TransformerConfig.num_layers, "($self, n)",
         ["Set the number of encoder layers (default: 4).", "Returns self for chaining."]),
        (tm.TransformerConfig.param_count, "($self)",
         ["Estimate the total number of trainable parameters."]),
        (tm.AutoencoderConfig.encoder_dims, "($self, dims)",
         ["Set the encoder hidden dimensions.",
          "The bottleneck (latent) dimension is the last element.", "Returns self for chaining."]),
        (tm.AutoencoderConfig.latent_dim, "($self)",
         ["Get the bottleneck (latent) dimension.",
          "Returns the last element of `encoder_dims`, or `input_dim` if empty."]),
        (tm.AutoencoderConfig.param_count, "($self)",
         ["Estimate the total number of trainable parameters."]),
        (tm.TrainingConfig.learning_rate, "($self, lr)",
         ["Set the learning rate (default: 0.001).", "Returns self for chaining."]),
        (tm.TrainingConfig.batch_size, "($self, bs)",
         ["Set the batch size (default: 32).", "Returns self for chaining."]),
        (tm.TrainingConfig.epochs, "($self, e)",
         ["Set the total number of training epochs (default: 100).", "Returns self for chaining."]),
        (tm.TrainingConfig.effective_batch_size, "($self)",
         ["Compute the effective batch size (batch_size \u00d7 gradient_accumulation_steps)."]),
        (tm.TrainingConfig.current_learning_rate, "($self, step)",
         ["Get the current learning rate at a given training step "
          "(accounting for LR scheduling)."]),
        (tm.TrainingConfig.validate, "($self)",
         ["Validate the configuration and return a list of warnings."]),
    ],
)
def test_method_docs(method, signature, lines):
    assert method.__text_signature__ == signature
    assert [line for line in method.__doc__.splitlines() if line] == lines


# --- leaks -------------------------------------------------------------------------------------


class Index:
    def __index__(self):
        return 4


@pytest.mark.parametrize(
    "call",
    [
        lambda: tm.LstmConfig(10, 128, 1),
        lambda: tm.LstmConfig(10, 128, 1).num_layers(3).dropout(0.2).param_count(),
        lambda: repr(tm.LstmConfig(10, 128, 1)),
        lambda: tm.LstmConfig(-1, 1, 1),
        lambda: tm.LstmConfig(1, 1, 1).dropout("x"),
        lambda: tm.TransformerConfig(10, 64, 2).num_heads(Index()).num_layers(2).param_count(),
        lambda: tm.TransformerConfig(10, 64, 2).num_heads(5),
        lambda: repr(tm.TransformerConfig(10, 64, 2)),
        lambda: tm.AutoencoderConfig(32).encoder_dims([20, 10]).latent_dim(),
        lambda: tm.AutoencoderConfig(32).encoder_dims([1, "x"]),
        lambda: tm.AutoencoderConfig(32).param_count(),
        lambda: repr(tm.AutoencoderConfig(32)),
        lambda: tm.TrainingConfig().learning_rate(2.0).batch_size(0).epochs(0).validate(),
        lambda: tm.TrainingConfig().learning_rate("x"),
        lambda: tm.TrainingConfig().effective_batch_size(),
        lambda: tm.TrainingConfig().current_learning_rate(50),
        lambda: tm.TrainingConfig().current_learning_rate(-5),
        lambda: repr(tm.TrainingConfig()),
    ],
)
def test_no_leaks(call):
    def swallow():
        try:
            call()
        except (TypeError, ValueError, OverflowError):
            pass

    assert_no_leak(swallow)
