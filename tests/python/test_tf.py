"""Model directory bridge and inference session: metadata reading, validation, sizes, wrapper
text, float32 arrays in and out, statistics and their texts."""

import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import tarmelix_ml as tm
from leakcheck import assert_no_leak

METADATA = {
    "name": "fx-model beta",
    "framework": "keras",
    "version": "2.1",
    "inputs": [{"name": "prices", "dtype": "float32", "shape": [0, 32]}],
    "outputs": [
        {"name": "signal", "dtype": "float32", "shape": [1]},
        {"name": "risk", "dtype": "float32", "shape": [1]},
    ],
    "trained_at": "2024-05-01T10:00:00+00:00",
    "hyperparams": {"lr": 0.001, "layers": [64, 32], "nested": {"a": None}},
}
METADATA_TEXT = json.dumps(METADATA)


def model_dir(root, *, files=(), dirs=(), metadata=None):
    root.mkdir(parents=True, exist_ok=True)
    for name in files:
        (root / name).write_bytes(b"")
    for name in dirs:
        (root / name).mkdir()
    if metadata is not None:
        data = metadata if isinstance(metadata, bytes) else metadata.encode()
        (root / "model_metadata.json").write_bytes(data)
    return root


# --- bridge: metadata file ---------------------------------------------------------------------


def test_metadata_dict_in_key_order_with_layer_names_and_size(tmp_path):
    d = model_dir(tmp_path / "m", metadata=METADATA_TEXT)
    bridge = tm.PyTfBridge(str(d))
    meta = bridge.metadata()
    assert list(meta) == [
        "framework", "name", "version", "trained_at", "input_ops", "output_ops", "model_size"]
    assert meta["framework"] == "keras"
    assert meta["name"] == "fx-model beta"
    assert meta["version"] == "2.1"
    assert meta["trained_at"] == "2024-05-01T10:00:00+00:00"
    assert meta["input_ops"] == ["prices"]
    assert meta["output_ops"] == ["signal", "risk"]
    assert meta["model_size"] == len(METADATA_TEXT.encode())
    assert bridge.metadata() is not meta  # a new dict each call
    assert repr(bridge) == f"PyTfBridge(name=fx-model beta, framework=keras, path={d})"


@pytest.mark.parametrize(
    "text",
    [
        # Array form: the values in field order, layers in either form.
        json.dumps(["fx-model beta", "keras", "2.1", [["prices", "float32", [0, 32]]],
                    [{"name": "signal", "dtype": "float32", "shape": [1]},
                     ["risk", "float32", [1]]],
                    "2024-05-01T10:00:00+00:00", {"lr": 1}]),
        # Extra members at both levels are ignored, member order does not matter.
        json.dumps({"zzz": [1, {"q": None}], **{k: METADATA[k] for k in reversed(METADATA)},
                    "outputs": [{"extra": True, **layer} for layer in METADATA["outputs"]]}),
        "\n\t " + METADATA_TEXT + " \r\n",
    ],
    ids=["array-form", "extra-members", "surrounding-whitespace"],
)
def test_metadata_forms_accepted(tmp_path, text):
    bridge = tm.PyTfBridge(str(model_dir(tmp_path, metadata=text)))
    meta = bridge.metadata()
    assert (meta["name"], meta["framework"], meta["version"]) == ("fx-model beta", "keras", "2.1")
    assert meta["input_ops"] == ["prices"]
    assert meta["output_ops"] == ["signal", "risk"]


def without(member):
    return json.dumps({k: v for k, v in METADATA.items() if k != member})


def with_layer(**layer):
    return json.dumps({**METADATA, "inputs": [layer]})


PARSE_FAILURES = {
    **{f"missing-{member}": without(member) for member in METADATA},
    "missing-layer-shape": with_layer(name="x", dtype="float32"),
    "duplicate-member": METADATA_TEXT[:-1] + ', "version": "3"}',
    "duplicate-ignored-member": '{"x": 1, "x": 2, ' + METADATA_TEXT[1:],
    "duplicate-in-hyperparams": METADATA_TEXT.replace('"a": null', '"a": null, "a": 1'),
    "negative-shape": with_layer(name="x", dtype="float32", shape=[-1, 3]),
    "fractional-shape": with_layer(name="x", dtype="float32", shape=[1.5]),
    "null-in-shape": with_layer(name="x", dtype="float32", shape=[None]),
    "shape-above-64-bits": with_layer(name="x", dtype="float32", shape=[2**64]),
    "name-not-str": json.dumps({**METADATA, "name": 1}),
    "hyperparams-not-object": json.dumps({**METADATA, "hyperparams": []}),
    "array-form-six-values": json.dumps(["m", "tf", "1", [], [], "t"]),
    "layer-array-two-values": json.dumps(["m", "tf", "1", [["x", "f"]], [], "t", {}]),
    "trailing-garbage": METADATA_TEXT + " ]",
    "two-values": METADATA_TEXT + METADATA_TEXT,
    "malformed": METADATA_TEXT[:-1],
    "empty": "",
}


@pytest.mark.parametrize("text", PARSE_FAILURES.values(), ids=PARSE_FAILURES.keys())
def test_metadata_rule_breaks_raise_parsing_error(tmp_path, text):
    with pytest.raises(ValueError) as info:
        tm.PyTfBridge(str(model_dir(tmp_path, metadata=text)))
    assert str(info.value) == "Parsing model_metadata.json"


def nested(k, inner):
    return '{"d": ' + "[" * k + inner + "]" * k + "}"


# Nesting: the top-level object and "hyperparams" hold two levels; 256 are allowed.
NESTING = {
    "254 arrays around a number": (nested(254, "0"), True),
    "255 arrays around a number": (nested(255, "0"), False),
    "255 empty arrays": (nested(255, ""), True),
    "256 empty arrays": (nested(256, ""), False),
    "253 arrays around a member": (nested(253, '{"a": 1}'), True),
    "254 arrays around a member": (nested(254, '{"a": 1}'), False),
}


@pytest.mark.parametrize("hyperparams, accepted", NESTING.values(), ids=NESTING.keys())
def test_nesting_limit(tmp_path, hyperparams, accepted):
    text = METADATA_TEXT.replace('{"lr": 0.001, "layers": [64, 32], "nested": {"a": null}}', hyperparams)
    assert text != METADATA_TEXT
    if accepted:
        assert tm.PyTfBridge(str(model_dir(tmp_path, metadata=text))).metadata()["name"] == METADATA["name"]
    else:
        with pytest.raises(ValueError, match="^Parsing model_metadata.json$"):
            tm.PyTfBridge(str(model_dir(tmp_path, metadata=text)))


def test_many_small_members_parse_in_linear_time(tmp_path):
    # 200,000 empty objects once took 11 s: every closing brace rescanned its parent.
    objects = ",".join(["{}"] * 200_000)
    text = METADATA_TEXT.replace('"nested": {"a": null}', f'"x": [{objects}]')
    assert tm.PyTfBridge(str(model_dir(tmp_path, metadata=text))).metadata()["name"] == METADATA["name"]
    duplicate = text.replace('"x": [', '"lr": 1, "x": [')
    with pytest.raises(ValueError, match="^Parsing model_metadata.json$"):
        tm.PyTfBridge(str(model_dir(tmp_path / "dup", metadata=duplicate)))


def test_oversized_metadata_is_refused_before_it_is_read(tmp_path):
    folder = model_dir(tmp_path)
    with open(folder / "model_metadata.json", "wb") as sparse:
        sparse.truncate(2 * 2**30)  # 2 GiB of nothing: no disk, and no memory if never read
    with pytest.raises(ValueError) as info:
        tm.PyTfBridge(str(folder))
    assert str(info.value) == f"Reading {folder}/model_metadata.json"
    # The limit itself (16 MiB) still reads, as far as the parser is concerned.
    (folder / "model_metadata.json").write_bytes(METADATA_TEXT.encode() + b" " * (16 * 2**20 - len(METADATA_TEXT)))
    assert tm.PyTfBridge(str(folder)).metadata()["name"] == METADATA["name"]


def test_unreadable_metadata_raises_reading_error(tmp_path):
    bad_utf8 = model_dir(tmp_path / "utf8", metadata=METADATA_TEXT.encode().replace(b"keras", b"k\xffs"))
    with pytest.raises(ValueError) as info:
        tm.PyTfBridge(str(bad_utf8) + "/")
    assert str(info.value) == f"Reading {bad_utf8}/model_metadata.json"

    folder = model_dir(tmp_path / "dir")
    (folder / "model_metadata.json").mkdir()
    with pytest.raises(ValueError) as info:
        tm.PyTfBridge(str(folder))
    assert str(info.value) == f"Reading {folder}/model_metadata.json"


def test_constructor_argument_conversion():
    with pytest.raises(TypeError, match=r"^argument 'model_path': 'int' object cannot be converted to 'PyString'$"):
        tm.PyTfBridge(1)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'model_path'"):
        tm.PyTfBridge()


# --- bridge: defaults, validation, size --------------------------------------------------------


RFC3339 = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00$")


@pytest.mark.parametrize(
    "path, name",
    [
        ("/tmp/tarmelix-missing/models/m1/", "m1"),
        ("/tmp/tarmelix-missing/models/m1//", "m1"),
        ("/tmp/tarmelix-missing/m1/./.", "m1"),
        ("/tmp/tarmelix-missing/..", ""),
        ("/", ""),
        (".", ""),
        ("", ""),
        ("caf\u00e9 \u2014 v2", "caf\u00e9 \u2014 v2"),
    ],
)
def test_default_metadata_named_after_last_normal_component(path, name):
    bridge = tm.PyTfBridge(path)
    meta = bridge.metadata()
    assert meta["name"] == name
    assert (meta["framework"], meta["version"]) == ("tensorflow", "0.1.0")
    assert (meta["input_ops"], meta["output_ops"]) == ([], [])
    assert RFC3339.match(meta["trained_at"]), meta["trained_at"]
    assert repr(bridge) == f"PyTfBridge(name={name}, framework=tensorflow, path={path})"


BOTH_ISSUES = ["saved_model.pb not found", "variables/ directory not found"]
NO_LAYERS = ["No input layers defined in metadata", "No output layers defined in metadata"]


@pytest.mark.parametrize(
    "files, dirs, issues",
    [
        ((), (), BOTH_ISSUES),
        (("saved_model.pb",), (), []),
        (("saved_model.pb",), ("variables",), []),
        ((), ("variables",), ["saved_model.pb not found"]),
        (("frozen_graph.pb",), (), BOTH_ISSUES),
    ],
    ids=["empty", "graph-only", "full", "variables-only", "frozen-graph-only"],
)
def test_validation_report(tmp_path, files, dirs, issues):
    bridge = tm.PyTfBridge(str(model_dir(tmp_path, files=files, dirs=dirs)))
    report = bridge.validate()
    assert list(report) == ["is_valid", "issues", "warnings"]
    assert report == {"is_valid": not issues, "issues": issues, "warnings": NO_LAYERS}
    assert bridge.is_valid() is (not issues)


def test_validation_reads_the_directory_at_each_call(tmp_path):
    d = model_dir(tmp_path, metadata=METADATA_TEXT)
    bridge = tm.PyTfBridge(str(d))
    assert bridge.validate() == {"is_valid": False, "issues": BOTH_ISSUES, "warnings": []}
    (d / "saved_model.pb").write_bytes(b"12345")
    assert bridge.validate() == {"is_valid": True, "issues": [], "warnings": []}
    assert bridge.metadata()["model_size"] == len(METADATA_TEXT) + 5


def test_path_with_nul_names_nothing(tmp_path):
    d = model_dir(tmp_path, files=("saved_model.pb",), metadata="{")
    bridge = tm.PyTfBridge(str(d) + "\0/m2")
    assert bridge.metadata()["name"] == "m2"
    assert bridge.metadata()["model_size"] == 0
    assert bridge.validate()["issues"] == BOTH_ISSUES


def test_missing_directory_reports_both_issues_and_size_zero():
    bridge = tm.PyTfBridge("/tmp/tarmelix-missing/nothing")
    assert bridge.validate()["issues"] == BOTH_ISSUES
    assert bridge.metadata()["model_size"] == 0


def test_model_size_walks_nested_directories_and_survives_link_cycles(tmp_path):
    d = model_dir(tmp_path / "m", dirs=("sub",))
    (d / "a").write_bytes(b"x" * 10)
    (d / "b").write_bytes(b"x" * 20)
    (d / "sub" / "c").write_bytes(b"x" * 5)
    assert tm.PyTfBridge(str(d)).metadata()["model_size"] == 35

    (d / "sub" / "deeper").mkdir()
    (d / "sub" / "deeper" / "e").write_bytes(b"x" * 7)
    os.symlink(d, d / "sub" / "deeper" / "back_to_top")
    os.symlink("..", d / "sub" / "parent")
    os.symlink(d / "missing", d / "dangling")
    assert tm.PyTfBridge(str(d)).metadata()["model_size"] == 42


# --- bridge: wrapper text ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, stem",
    [
        ("fx-model beta", "fxmodelbeta"),
        ("pr\u00e9vision_\u00fcber 2", "pr\u00e9vision_\u00fcber2"),
        ("", ""),
        ("\u0662\u2167-\u00bd", "\u0662\u2167\u00bd"),  # Nd, Nl and No digits count
    ],
)
def test_wrapper_names_the_type_after_the_stem(tmp_path, name, stem):
    bridge = tm.PyTfBridge(str(model_dir(tmp_path, metadata=json.dumps({**METADATA, "name": name}))))
    text = bridge.generate_wrapper()
    lines = text.split("\n")
    assert lines[:5] == [
        f"// Auto-generated wrapper for model: {name}",
        "//",
        "// Generated by tarmelix-ml-tf bridge.",
        "// Do not edit manually.",
        "",
    ]
    assert text.endswith("\n") and "\r" not in text
    assert f"\nstruct {stem}Model {{\n" in text
    assert f'"{stem}", model_path' in text
    assert text.index("Load the model from the given path.") < text.index("Run inference.")
    assert '"No output from model"' in text


# --- session -----------------------------------------------------------------------------------


@pytest.fixture
def session(tmp_path):
    return tm.TfSession.from_saved_model(str(tmp_path), ["x", "w"], ["y", "z"])


def f32(*shape):
    return np.arange(int(np.prod(shape)), dtype=np.float32).reshape(shape)


@pytest.mark.parametrize(
    "inputs, batch",
    [
        ({}, 1),
        ({"x": f32(5, 2), "w": f32(7, 3)}, 5),
        ({"w": f32(7, 3), "x": f32(5, 2)}, 7),
        ({"x": f32(0, 3)}, 0),
        ({"x": np.array(2.5, dtype=np.float32)}, 1),
        ({"x": f32(4, 6).T}, 6),  # the logical shape counts, not the memory order
        ({"x": f32(8, 3)[::2]}, 4),
        ({"x": np.asfortranarray(f32(3, 2, 2))}, 3),
        ({"x": f32(3, 2).astype(">f4")}, 3),
        ({"x": np.frombuffer(b"\0" * 13, dtype=np.float32, offset=1, count=3)}, 3),  # unaligned
    ],
    ids=["none", "first-of-two", "other-first", "empty-batch", "zero-dim", "transposed", "strided",
         "fortran", "byte-swapped", "unaligned"],
)
def test_outputs_are_zero_rows_per_first_input_row(session, inputs, batch):
    result = session.run(inputs)
    assert list(result) == ["y", "z"]
    for out in result.values():
        assert out.dtype == np.float32 and out.shape == (batch, 1)
        assert out.flags.c_contiguous and out.flags.writeable
        assert not out.any()
    assert session.stats()["inference_count"] == 1


@pytest.mark.skipif(bool(os.environ.get("TARMELIX_SANITIZED")),
                    reason="AddressSanitizer's operator new aborts on an impossible size instead of throwing")
def test_an_output_too_large_for_memory_names_itself(session):
    empty_but_huge = np.zeros((2**60, 0), dtype=np.float32)  # no bytes, 2**60 rows
    with pytest.raises(MemoryError) as info:
        session.run({"x": empty_but_huge})
    assert str(info.value) == f"cannot allocate output 'y' of shape ({2**60}, 1): {2**62} bytes"
    assert session.run({"x": f32(2, 1)})["y"].shape == (2, 1)


def test_duplicate_output_names_give_one_entry(tmp_path):
    s = tm.TfSession.from_saved_model(str(tmp_path), [], ["y", "y", "z"])
    result = s.run({"anything": f32(2, 2)})
    assert list(result) == ["y", "z"]


def test_outputs_own_fresh_buffers_and_the_session_keeps_no_input(session):
    x = f32(3, 4)
    refs = sys.getrefcount(x)
    first = session.run({"x": x})
    second = session.run({"x": x})
    assert sys.getrefcount(x) == refs
    assert not np.shares_memory(first["y"], x)
    assert not np.shares_memory(first["y"], second["y"])
    assert not np.shares_memory(first["y"], first["z"])
    first["y"][:] = 7  # outputs are the caller's to change
    assert not session.run({"x": x})["y"].any()
    assert np.array_equal(x, f32(3, 4))


def test_key_and_value_errors_stop_before_the_core_runs(session):
    good = f32(2, 2)
    with pytest.raises(ValueError) as info:
        session.run({"x": good, 1: good})
    assert str(info.value) == "dict key must be str: TypeError: 'int' object cannot be converted to 'PyString'"
    with pytest.raises(ValueError, match=r"^dict key must be str: UnicodeEncodeError: "):
        session.run({"\ud800": good})
    for bad in (good.astype(np.float64), good.astype(np.float16), [1.0, 2.0], None, np.float32(1)):
        with pytest.raises(ValueError) as info:
            session.run({"x": good, "w\u00e9": bad})
        assert str(info.value).startswith("value for key 'w\u00e9' must be a numpy float32 array: ")
    assert session.stats()["inference_count"] == 0


def test_inputs_must_be_a_dict(session):
    class Sub(dict):
        pass

    assert list(session.run(Sub(x=f32(2, 1)))) == ["y", "z"]
    with pytest.raises(TypeError, match=r"^argument 'inputs': 'list' object cannot be converted to 'PyDict'$"):
        session.run([("x", f32(1))])


def test_closed_session_refuses_runs_but_still_reports(session):
    session.run({})
    session.close()
    assert session.close() is None
    with pytest.raises(ValueError) as info:
        session.run({})
    assert str(info.value) == f"Session {session_id(session)} is not active"
    with pytest.raises(ValueError, match=r"^dict key must be str: "):
        session.run({2: f32(1)})
    assert session.stats()["inference_count"] == 1
    assert re.match(r"^TfSession\(id=\w+, active=false, inferences=1, avg_ms=\d+\.\d\)$", repr(session))


def session_id(session):
    return re.match(r"TfSession\(id=(.*), active=", repr(session)).group(1)


def test_stats_and_repr_arithmetic(session):
    fresh = session.stats()
    assert list(fresh) == ["inference_count", "total_time_ms", "avg_time_ms"]
    assert fresh == {"inference_count": 0, "total_time_ms": 0.0, "avg_time_ms": 0.0}
    assert repr(session).endswith(", active=true, inferences=0, avg_ms=0.0)")
    for _ in range(7):
        session.run({"x": f32(64, 64)})
    stats = session.stats()
    total_us = round(stats["total_time_ms"] * 1000)
    assert stats["total_time_ms"] == total_us / 1000.0
    assert stats["inference_count"] == 7
    assert stats["avg_time_ms"] == (total_us // 7) / 1000.0
    assert repr(session).endswith(f", inferences=7, avg_ms={stats['avg_time_ms']:.1f})")


@pytest.mark.parametrize(
    "sub, expected",
    [("models/fraud/", "fraud"), ("models/fraud", "fraud"), ("models/fraud/./", "fraud"),
     ("models/fraud/..", "default")],
)
def test_session_id_from_path(tmp_path, sub, expected):
    (tmp_path / "models" / "fraud").mkdir(parents=True)
    s = tm.TfSession.from_saved_model(str(tmp_path / sub), [], [])
    assert repr(s) == f"TfSession(id={expected}, active=true, inferences=0, avg_ms=0.0)"


def test_session_opening(tmp_path):
    assert session_id(tm.TfSession.from_saved_model("/", [], [])) == "default"
    assert session_id(tm.TfSession.from_saved_model_gpu(".", ["a"], ["b"])) == "default"
    (tmp_path / "file.bin").write_bytes(b"")
    assert session_id(tm.TfSession.from_saved_model(str(tmp_path / "file.bin"), [], [])) == "file.bin"
    missing = str(tmp_path / "nope")
    with pytest.raises(ValueError) as info:
        tm.TfSession.from_saved_model_gpu(missing, [], [])
    assert str(info.value) == f"Model path does not exist: {missing}"
    # The system would cut the path short at the NUL and look at tmp_path instead.
    with pytest.raises(ValueError, match=r"^Model path does not exist: "):
        tm.TfSession.from_saved_model(str(tmp_path) + "\0x", [], [])
    with pytest.raises(TypeError, match=r"^argument 'input_ops': Can't extract `str` to `Vec`$"):
        tm.TfSession.from_saved_model(str(tmp_path), "x", [])
    with pytest.raises(TypeError, match=r"^No constructor defined for TfSession$"):
        tm.TfSession()


def test_docstrings_and_signatures():
    assert tm.PyTfBridge.__text_signature__ == "(model_path)"
    assert tm.PyTfBridge.__doc__.startswith(
        "Bridge for importing TensorFlow/Keras models trained in Python.")
    assert tm.PyTfBridge.metadata.__doc__ == "Get the model metadata as a dictionary."
    assert tm.PyTfBridge.is_valid.__doc__ == "Validate that the model files are compatible with the metadata."
    assert tm.PyTfBridge.validate.__doc__ == "Get the full validation report."
    assert tm.PyTfBridge.generate_wrapper.__doc__.endswith("ValueError: If wrapper generation fails.")
    assert tm.TfSession.__doc__.startswith("TensorFlow SavedModel session with inference support.")
    assert tm.TfSession.from_saved_model.__text_signature__ == "(path, input_ops, output_ops)"
    assert tm.TfSession.from_saved_model.__doc__.startswith("Load a SavedModel from disk.")
    assert "A new `TfSession` instance configured for GPU inference." in tm.TfSession.from_saved_model_gpu.__doc__
    assert tm.TfSession.run.__text_signature__ == "($self, inputs)"
    assert tm.TfSession.close.__doc__ == "Close the session and free resources."


def test_import_does_not_need_numpy_until_arrays_are_used(tmp_path):
    script = f"""
import sys
sys.modules["numpy"] = None  # any import of numpy now fails
import tarmelix_ml as tm
print(tm.PyTfBridge({str(tmp_path)!r}).is_valid())
s = tm.TfSession.from_saved_model({str(tmp_path)!r}, [], ["y"])
try:
    s.run({{}})
except ImportError:
    print("ImportError")
print(s.stats()["inference_count"])
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.stdout.split() == ["False", "ImportError", "0"], done.stderr


# --- leaks -------------------------------------------------------------------------------------


def test_no_leaks(tmp_path):
    d = str(model_dir(tmp_path / "m", files=("saved_model.pb",), metadata=METADATA_TEXT))
    bad = str(model_dir(tmp_path / "bad", metadata="{"))
    bridge = tm.PyTfBridge(d)
    assert_no_leak(tm.PyTfBridge, d)
    assert_no_leak(tm.PyTfBridge, bad)
    assert_no_leak(tm.PyTfBridge, 3)
    for method in (bridge.metadata, bridge.is_valid, bridge.validate, bridge.generate_wrapper):
        assert_no_leak(method)
    assert_no_leak(repr, bridge)

    assert_no_leak(tm.TfSession.from_saved_model, d, ["x"], ["y"])
    assert_no_leak(tm.TfSession.from_saved_model_gpu, d + "/missing", ["x"], ["y"])
    s = tm.TfSession.from_saved_model(d, ["x"], ["y", "z"])
    strided = f32(6, 4)[::2, ::2]
    assert_no_leak(s.run, {"x": f32(3, 4), "unknown": strided})
    assert_no_leak(s.run, {"x": f32(3, 4), 5: f32(1)})
    assert_no_leak(s.run, {"x": f32(3, 4).astype(np.float64)})
    assert_no_leak(s.run, [])
    assert_no_leak(s.stats)
    assert_no_leak(repr, s)
    s.close()
    assert_no_leak(s.close)
    assert_no_leak(s.run, {})


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(bool(os.environ.get("TARMELIX_SANITIZED")),
                    reason="AddressSanitizer quarantines freed memory, so resident size keeps growing")
def test_output_buffers_are_freed_with_their_arrays(tmp_path):
    # Each run hands out two 1 MB buffers; keeping any of them would add about 1 GB.
    s = tm.TfSession.from_saved_model(str(tmp_path), [], ["y", "z"])
    tall = np.zeros((1 << 18, 1), np.float32)
    for _ in range(20):
        s.run({"x": tall})
    before = resident_bytes()
    for _ in range(500):
        s.run({"x": tall})
    assert resident_bytes() - before < 64 << 20
