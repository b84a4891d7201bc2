"""Fuzzes PyTfBridge with generated model directories and model_metadata.json files.

Each input builds a fresh directory: a metadata file that is valid, slightly broken or garbage
(duplicate members, the array form, huge or negative shapes, deep nesting, bad UTF-8, bad
escapes), entries that are files, directories, FIFOs, dangling links or link loops, and a model
path with or without trailing separators. Where the outcome is determined, a small reference reader
decides what the bridge must report: metadata, validation report, size, repr and wrapper.
"""

import json
import math
import os
import re
import shutil
import tempfile

import support
from support import call, consume_text, require, tm

BASE = tempfile.mkdtemp(prefix="tarmelix-fuzz-bridge-")
# Deepest bracket nesting generated; lower it to look past a known nesting fault.
MAX_NESTING = int(os.environ.get("FUZZ_BRIDGE_MAX_NESTING", "30000"))
UNDETERMINED = object()
FIELDS = ["name", "framework", "version", "inputs", "outputs", "trained_at", "hyperparams"]
LAYER_FIELDS = ["name", "dtype", "shape"]


# --- generation -------------------------------------------------------------------------------


def json_string(fdp):
    if fdp.ConsumeProbability() < 0.01:
        return '"\\ud800"'  # lone surrogate escape
    if fdp.ConsumeProbability() < 0.01:
        return '"a\\u0000b\\n\\"\\\\\\/\\u00e9\\ud83d\\ude80"'
    if fdp.ConsumeProbability() < 0.05:
        return '"' + fdp.ConsumeUnicodeNoSurrogates(8).replace("\\", "").replace('"', "") + '"'
    text = consume_text(fdp, 3).encode("utf-8", "replace").decode("utf-8")
    return json.dumps(text, ensure_ascii=fdp.ConsumeProbability() < 0.05)


def json_number(fdp):
    return fdp.PickValueInList(
        [
            "0",
            "1",
            "7",
            "18446744073709551615",
            "18446744073709551616",
            "-1",
            "-0",
            "1.0",
            "1e2",
            "0.5",
            "null",
            "true",
            '"3"',
            "01",
            str(fdp.ConsumeIntInRange(0, 10**6)),
            "1E400",
            "-1e400",
        ]
    )


def json_any(fdp, depth=0):
    choice = fdp.ConsumeIntInRange(0, 6 if depth < 3 else 2)
    if choice == 0:
        return json_number(fdp)
    if choice == 1:
        return json_string(fdp)
    if choice == 2:
        return fdp.PickValueInList(["null", "true", "false", "[]", "{}"])
    if choice == 3:
        depth_limit = fdp.ConsumeIntInRange(1, MAX_NESTING)
        return "[" * depth_limit + "]" * depth_limit
    if choice == 4:
        depth_limit = min(300, MAX_NESTING)
        return '{"a":' * depth_limit + "1" + "}" * depth_limit
    if choice == 5:
        return (
            "["
            + ",".join(json_any(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3)))
            + "]"
        )
    return json_object(
        fdp,
        {json_string(fdp): json_any(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))},
    )


def json_object(fdp, members, array_form_fields=None):
    """Serialises members, sometimes in the array form, sometimes with a duplicate or extra."""
    items = list(members.items())
    if array_form_fields is not None and fdp.ConsumeProbability() < 0.2:
        values = [members.get(f'"{f}"', "null") for f in array_form_fields]
        if fdp.ConsumeProbability() < 0.2:
            values = values[: fdp.ConsumeIntInRange(0, len(values) + 1)] + [
                "1"
            ] * fdp.ConsumeIntInRange(0, 1)
        return "[" + ",".join(values) + "]"
    if items and fdp.ConsumeProbability() < 0.08:
        del items[fdp.ConsumeIntInRange(0, len(items) - 1)]
    if fdp.ConsumeProbability() < 0.2:
        items.append((json_string(fdp), json_any(fdp)))
    if items and fdp.ConsumeProbability() < 0.05:
        items.append(items[fdp.ConsumeIntInRange(0, len(items) - 1)])
    if fdp.ConsumeProbability() < 0.5:
        items.reverse()
    space = fdp.PickValueInList(["", " ", "\n\t", "\r\n"])
    return "{" + ",".join(f"{space}{k}{space}:{space}{v}" for k, v in items) + "}"


def layer(fdp):
    if fdp.ConsumeProbability() < 0.05:
        return json_any(fdp)
    shape = (
        "["
        + ",".join(
            (
                json_number(fdp)
                if fdp.ConsumeProbability() < 0.1
                else str(fdp.ConsumeIntInRange(0, 512))
            )
            for _ in range(fdp.ConsumeIntInRange(0, 4))
        )
        + "]"
    )
    members = {'"name"': json_string(fdp), '"dtype"': json_string(fdp), '"shape"': shape}
    return json_object(fdp, members, LAYER_FIELDS)


def metadata_bytes(fdp):
    mode = fdp.ConsumeIntInRange(0, 9)
    if mode == 0:
        return fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 256))
    members = {f'"{f}"': json_string(fdp) for f in ("name", "framework", "version", "trained_at")}
    for f in ("inputs", "outputs"):
        members[f'"{f}"'] = (
            "[" + ",".join(layer(fdp) for _ in range(fdp.ConsumeIntInRange(0, 3))) + "]"
        )
    members['"hyperparams"'] = json_object(
        fdp, {json_string(fdp): json_any(fdp) for _ in range(fdp.ConsumeIntInRange(0, 3))}
    )
    if fdp.ConsumeProbability() < 0.08:
        wrong = fdp.PickValueInList(list(members))
        members[wrong] = json_any(fdp)
    text = json_object(
        fdp, dict(sorted(members.items(), key=lambda kv: FIELDS.index(kv[0][1:-1]))), FIELDS
    )
    lead = (
        fdp.PickValueInList(["\ufeff", "\u00a0", " \r\n\t"])
        if fdp.ConsumeProbability() < 0.15
        else ""
    )
    trail = (
        fdp.PickValueInList(["x", "{}", "\x00", " \n"]) if fdp.ConsumeProbability() < 0.15 else ""
    )
    raw = (lead + text + trail).encode("utf-8")
    if fdp.ConsumeProbability() < 0.08:
        cut = fdp.ConsumeIntInRange(0, len(raw))
        raw = raw[:cut] + fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 3)) + raw[cut + 1 :]
    return raw


def make_entry(fdp, path, directory):
    kind = fdp.ConsumeIntInRange(0, 7)
    if kind == 0:
        return
    if kind == 7:
        os.mkfifo(path)
        return
    if kind in (1, 2):
        with open(path, "wb") as f:
            f.write(b"x" * fdp.ConsumeIntInRange(0, 300))
    elif kind == 3:
        os.mkdir(path)
        with open(os.path.join(path, "data"), "wb") as f:
            f.write(b"y" * fdp.ConsumeIntInRange(0, 50))
    elif kind == 4:
        os.symlink(os.path.join(directory, "nowhere"), path)  # dangling
    elif kind == 5:
        os.symlink(directory, path)  # loop back to the model directory
    else:
        os.symlink(os.path.basename(path), path)  # points to itself


def build_case(fdp):
    case = tempfile.mkdtemp(dir=BASE)
    for name in ("saved_model.pb", "variables", "frozen_graph.pb", "extra"):
        make_entry(fdp, os.path.join(case, name), case)
    meta = os.path.join(case, "model_metadata.json")
    placement = fdp.ConsumeIntInRange(0, 10)
    if placement <= 6:
        with open(meta, "wb") as f:
            f.write(metadata_bytes(fdp))
    elif placement == 7:
        os.mkdir(meta)
    elif placement == 8:
        os.symlink(os.path.join(case, "nowhere.json"), meta)
    elif placement == 9:
        os.mkfifo(meta)  # exists, but reading it would wait for a writer
    # placement 10: no metadata file, defaults apply
    choice = fdp.ConsumeIntInRange(0, 7)
    model_path = (
        case + ["", "/", "//", "/.", "/./", "/missing", "/saved_model.pb", "/x\ud800"][choice]
    )
    return case, model_path


# --- reference --------------------------------------------------------------------------------


class Invalid(Exception):
    pass


def reject_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        return ("__duplicate__", keys)
    return dict(pairs)


def refuse(constant):
    raise Invalid(constant)  # NaN and Infinity are not JSON


def read_float(digits):
    # A literal beyond the double range (1e400) may be refused by a reader; not modelled.
    if math.isinf(float(digits)):
        raise _Undetermined
    return ("__float__", digits)


def read_int(digits):
    # "-0" is neither clearly negative nor clearly not; leave it to the implementer.
    return (
        ("__minus_zero__", digits) if digits.startswith("-") and int(digits) == 0 else int(digits)
    )


def reference_metadata(raw):
    """The metadata a correct reader yields, Invalid for a file it must refuse, or UNDETERMINED
    where this reference does not model the rules (BOM, exotic numbers, nested duplicates)."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        return UNDETERMINED  # refused, but as a reading failure; checked separately
    if (
        text.startswith("\ufeff")
        or "\\ud8" in text.lower()
        or "\\udc" in text.lower()
        or "\\ude" in text.lower()
    ):
        return UNDETERMINED
    try:
        value = json.loads(
            text,
            object_pairs_hook=reject_duplicates,
            parse_constant=refuse,
            parse_float=read_float,
            parse_int=read_int,
        )
    except (RecursionError, _Undetermined):
        return UNDETERMINED
    except (ValueError, Invalid):
        return Invalid
    if nesting(value) > 200:
        return UNDETERMINED  # a reader may refuse nesting deeper than metadata ever needs
    try:
        return read_record(value, FIELDS, top=True)
    except Invalid:
        return Invalid
    except (_Undetermined, RecursionError):
        return UNDETERMINED


class _Undetermined(Exception):
    pass


def read_record(value, fields, top):
    if isinstance(value, tuple) and value[0] == "__duplicate__":
        raise Invalid
    if isinstance(value, list):
        if len(value) != len(fields):
            raise Invalid
        value = dict(zip(fields, value))
    elif not isinstance(value, dict):
        raise Invalid
    if any(f not in value for f in fields):
        raise Invalid
    if any(contains_duplicate(v) for k, v in value.items() if k not in fields):
        raise _Undetermined  # duplicates inside ignored members: not modelled
    record = {}
    for f in fields:
        v = value[f]
        if f in ("inputs", "outputs"):
            if not isinstance(v, list):
                raise Invalid
            record[f] = [read_record(item, LAYER_FIELDS, top=False)["name"] for item in v]
        elif f == "hyperparams":
            if not isinstance(v, dict):
                if isinstance(v, tuple) and v[0] == "__duplicate__":
                    raise _Undetermined
                raise Invalid
            if contains_duplicate(v):
                raise _Undetermined
        elif f == "shape":
            if not isinstance(v, list):
                raise Invalid
            for d in v:
                if isinstance(d, tuple):  # fraction or exponent form: not modelled here
                    raise _Undetermined
                if not isinstance(d, int) or isinstance(d, bool) or not 0 <= d < 2**64:
                    raise Invalid
        else:
            if not isinstance(v, str):
                raise Invalid
            record[f] = v
    return record


def nesting(value):
    deepest, stack = 0, [(value, 1)]
    while stack:
        item, depth = stack.pop()
        deepest = max(deepest, depth)
        if isinstance(item, dict):
            stack.extend((v, depth + 1) for v in item.values())
        elif isinstance(item, list):
            stack.extend((v, depth + 1) for v in item)
    return deepest


def contains_duplicate(value):
    if isinstance(value, tuple) and value and value[0] == "__duplicate__":
        return True
    if isinstance(value, dict):
        return any(contains_duplicate(v) for v in value.values())
    if isinstance(value, list):
        return any(contains_duplicate(v) for v in value)
    return False


def default_name(path):
    parts = path.split("/")
    while parts and parts[-1] in ("", "."):
        parts.pop()
    return "" if not parts or parts[-1] == ".." else parts[-1]


def reference_size(path):
    if not os.path.exists(path):
        return 0
    if os.path.isfile(path):
        return os.path.getsize(path)
    total = 0
    for root, _, files in os.walk(path):
        total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
    return total


def has_links(directory):
    for root, dirs, files in os.walk(directory):
        if any(os.path.islink(os.path.join(root, n)) for n in dirs + files):
            return True
    return False


def stem_of(name):
    return "".join(c for c in name if c.isascii() and (c.isalnum() or c == "_"))


# --- the test ---------------------------------------------------------------------------------


def test_one_input(data):
    fdp = support.provider(data)
    case, model_path = build_case(fdp)
    try:
        check_case(case, model_path)
    finally:
        shutil.rmtree(case, ignore_errors=True)


def check_case(case, model_path):
    try:
        model_path.encode("utf-8")
    except UnicodeEncodeError:
        call("PyTfBridge", tm.PyTfBridge, model_path, expected=(UnicodeEncodeError,))
        return
    sep = "" if model_path.endswith("/") else "/"
    meta_path = model_path + sep + "model_metadata.json"
    ok, bridge = call("PyTfBridge", tm.PyTfBridge, model_path, expected=(ValueError,))

    if not os.path.exists(meta_path):
        require(ok, f"no metadata file at {meta_path!r}, yet the constructor failed: {bridge!r}")
        want = {
            "framework": "tensorflow",
            "name": default_name(model_path),
            "version": "0.1.0",
            "input_ops": [],
            "output_ops": [],
        }
    elif not os.path.isfile(meta_path):
        require(
            not ok and str(bridge) == f"Reading {meta_path}", f"metadata not a file: {bridge!r}"
        )
        return
    else:
        with open(meta_path, "rb") as f:
            raw = f.read()
        try:
            raw.decode("utf-8")
        except UnicodeDecodeError:
            require(
                not ok and str(bridge) == f"Reading {meta_path}",
                f"invalid UTF-8 metadata {raw[:80]!r}: {bridge!r}",
            )
            return
        expected = reference_metadata(raw)
        if expected is Invalid:
            require(
                not ok and str(bridge) == "Parsing model_metadata.json",
                f"metadata {raw[:300]!r} must be refused, got {bridge!r}",
            )
            return
        if not ok:
            require(str(bridge) == "Parsing model_metadata.json", f"message {bridge!r}")
            require(expected is UNDETERMINED, f"valid metadata {raw[:300]!r} refused")
            return
        want = (
            None
            if expected is UNDETERMINED
            else {
                "framework": expected["framework"],
                "name": expected["name"],
                "version": expected["version"],
                "trained_at": expected["trained_at"],
                "input_ops": expected["inputs"],
                "output_ops": expected["outputs"],
            }
        )

    ok, meta = call("metadata", bridge.metadata, expected=())
    require(
        list(meta)
        == ["framework", "name", "version", "trained_at", "input_ops", "output_ops", "model_size"],
        f"metadata keys {list(meta)}",
    )
    if want is not None:
        got = {k: meta[k] for k in want}
        require(got == want, f"metadata {got!r} != {want!r}")
    require(
        re.fullmatch(
            r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00", meta["trained_at"]
        )
        or want is None
        or "trained_at" in want,
        f"default trained_at {meta['trained_at']!r}",
    )
    size = meta["model_size"]
    require(isinstance(size, int) and size >= 0, f"model_size {size!r}")
    if not has_links(case) and os.path.realpath(model_path).startswith(case):
        require(
            size == reference_size(model_path), f"model_size {size} != {reference_size(model_path)}"
        )

    ok, report = call("validate", bridge.validate, expected=())
    base = model_path + sep
    issues = []
    if not os.path.exists(base + "saved_model.pb"):
        issues.append("saved_model.pb not found")
        if not os.path.exists(base + "variables"):
            issues.append("variables/ directory not found")
    warnings = ([] if meta["input_ops"] else ["No input layers defined in metadata"]) + (
        [] if meta["output_ops"] else ["No output layers defined in metadata"]
    )
    want_report = {"is_valid": not issues, "issues": issues, "warnings": warnings}
    require(
        report == want_report and list(report) == list(want_report),
        f"validate {report!r} != {want_report!r}",
    )
    ok, valid = call("is_valid", bridge.is_valid, expected=())
    require(valid is (not issues), f"is_valid {valid!r}")

    ok, text = call("generate_wrapper", bridge.generate_wrapper, expected=())
    name = meta["name"]
    require(isinstance(text, str) and text.endswith("\n"), "wrapper text must end with a line feed")
    require("\r" in name or "\r" not in text, "wrapper text holds a carriage return")
    if name.isascii() and "\n" not in name and "\r" not in name:
        require(name in text and stem_of(name) + "Model" in text, f"wrapper for {name!r}")
    ok, shown = call("repr", repr, bridge, expected=())
    want_repr = f"PyTfBridge(name={name}, framework={meta['framework']}, path={model_path})"
    require(shown == want_repr, f"repr {shown!r} != {want_repr!r}")


if __name__ == "__main__":
    try:
        support.run(test_one_input)
    finally:
        shutil.rmtree(BASE, ignore_errors=True)
