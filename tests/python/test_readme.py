"""The README's code runs and its shown results are the module's own, so it cannot drift.

Every ```python block runs, in order, in one namespace. A result shown as `CODE  # → RESULT`
(in a block or in an inline code span) is checked: RESULT is the repr of CODE's value, where
"..." stands for any text, or "SomeError: message" when CODE must raise. Inline assignments
(`env = tm.TradingEnv(...)`, possibly followed by calls) run too, so later examples can use
their names.
"""

import ast
import doctest
import math
import pathlib
import re

import numpy as np
import pytest

import tarmelix_ml as tm

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
CODE_BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)
RESULT = re.compile(r"^(?P<code>.*?)\s+# → (?P<shown>.+)$")
INLINE_SPAN = re.compile(r"`([^`\n]+)`")


def shown_matches(value_text, shown):
    pattern = ".*".join(re.escape(part) for part in shown.split("..."))
    return re.fullmatch(pattern, value_text, re.S) is not None


def check(code, shown, namespace):
    error = re.fullmatch(r"(\w+(?:Error|Exception)): (.*)", shown)
    if error:
        with pytest.raises(BaseException) as raised:
            eval(code, namespace)
        got = f"{type(raised.value).__name__}: {raised.value}"
        assert shown_matches(got, shown), (code, got)
        return
    got = repr(eval(code, namespace))
    assert shown_matches(got, shown), (code, got, shown)


def run_block(block, namespace):
    if block.lstrip().startswith(">>>"):
        test = doctest.DocTestParser().get_doctest(block, namespace, "README", str(README), 0)
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        runner.run(test)
        assert runner.failures == 0, block
        return
    statements = []
    for line in block.splitlines():
        found = RESULT.match(line)
        if found and not line.startswith((" ", "\t")):
            exec("\n".join(statements), namespace)
            statements = []
            check(found["code"], found["shown"], namespace)
        else:
            statements.append(line)
    exec("\n".join(statements), namespace)


def inline_examples(text):
    """Inline spans in document order: ('check', code, shown) or ('run', statement)."""
    for span in INLINE_SPAN.findall(text):
        found = RESULT.match(span)
        if found:
            yield "check", found["code"], found["shown"]
            continue
        try:
            tree = ast.parse(span)
        except SyntaxError:
            continue
        statements = tree.body
        if any(isinstance(node, ast.Assign) for node in statements) and all(
                isinstance(node, (ast.Assign, ast.Expr)) for node in statements):
            yield "run", span, None


@pytest.fixture
def namespace(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model = tmp_path / "models" / "fx"
    (model / "variables").mkdir(parents=True)
    (model / "saved_model.pb").write_bytes(b"\0" * 35)
    names = {name: getattr(tm, name) for name in tm.__all__}
    return {"tm": tm, "np": np, "math": math, **names}


def test_python_blocks_run_and_show_their_results(namespace):
    blocks = CODE_BLOCK.findall(README.read_text(encoding="utf-8"))
    assert blocks
    for block in blocks:
        run_block(block, namespace)


def test_inline_examples_show_the_module_results(namespace):
    examples = list(inline_examples(README.read_text(encoding="utf-8")))
    assert sum(kind == "check" for kind, *_ in examples) >= 40
    for kind, code, shown in examples:
        if kind == "run":
            exec(code, namespace)
        else:
            check(code, shown, namespace)
