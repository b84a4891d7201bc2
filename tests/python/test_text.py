"""Corpora as columns: tarmelix.text against the per-text methods of tarmelix_ml."""

import sys

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tarmelix_ml as tm
from tarmelix import text
from test_nlp import LONE_SURROGATE, news_text

SHARES = ["positive", "negative", "neutral", "compound", "confidence"]
ANALYZER = tm.FinSentimentAnalyzer()
NER = tm.FinancialNER()

HEADLINES = ["Strong earnings beat, shares surge 5% to $1.5 billion", "Bitcoin crashes on FUD; (MSFT) flat",
             "", "not bullish at all", "Fed signals a rate hike on March 15, 2024 as EUR/USD slides",
             "Société Générale cuts guidance; USD strengthens 25 bps", "ΣΑΣ 中文 \u00a0 $AAPL", "rally"] * 4


def same_bits(a, b):
    return np.array_equal(np.asarray(a, dtype=np.float64).view(np.int64), np.asarray(b, dtype=np.float64).view(np.int64))


def expected_sentiment(texts, sector=None):
    rows = [ANALYZER.analyze_with_sector(t, sector) if sector else ANALYZER.analyze(t) for t in texts]
    return {key: [row[key] for row in rows] for key in [*SHARES, "label"]}


def check_sentiment(frame, texts, sector=None):
    expected = expected_sentiment(texts, sector)
    assert list(frame.columns) == [*SHARES, "label"]
    for key in SHARES:
        assert same_bits(frame[key].to_numpy(), expected[key]), key
    assert frame["label"].tolist() == expected["label"]


def expected_entities(texts):
    return [(doc, e["entity_type"], e["start"], e["end"], e["text"])
            for doc, t in enumerate(texts) for e in NER.extract(t)]


def entity_rows(frame):
    return list(zip(frame["doc"], frame["entity_type"], frame["start"], frame["end"], frame["text"]))


@settings(max_examples=60, deadline=None)
@given(texts=st.lists(news_text(), max_size=8), sector=st.sampled_from([None, "crypto", "fed", "earnings", "x"]))
def test_every_row_equals_the_per_text_methods(texts, sector):
    check_sentiment(text.sentiment(texts, sector=sector), texts, sector)
    assert entity_rows(text.entities(texts)) == expected_entities(texts)


def test_threads_do_not_change_a_bit():
    corpus = [h * (1 + i % 5) for i, h in enumerate(HEADLINES * 40)]
    one = (text.sentiment(corpus, threads=1), text.entities(corpus, threads=1))
    for threads in (2, 7, None):
        pd.testing.assert_frame_equal(text.sentiment(corpus, threads=threads), one[0], check_exact=True)
        pd.testing.assert_frame_equal(text.entities(corpus, threads=threads), one[1], check_exact=True)
    check_sentiment(one[0], corpus)
    assert entity_rows(one[1]) == expected_entities(corpus)


@pytest.mark.parametrize("dtype", ["object", "str", "string[python]", "string[pyarrow]",
                                   pd.ArrowDtype(pa.string()), pd.ArrowDtype(pa.large_string()),
                                   pd.ArrowDtype(pa.string_view())])
def test_series_keep_their_index_and_missing_values_are_empty_rows(dtype):
    values = ["Strong earnings beat", None, "stock crashes $AAPL 5%", np.nan, "USD and EUR", "long text " * 30]
    series = pd.Series(values, index=[f"n{i}" for i in range(len(values))], dtype=dtype)
    present = [i for i, v in enumerate(values) if isinstance(v, str)]
    frame = text.sentiment(series)
    assert list(frame.index) == list(series.index)
    assert frame.iloc[[1, 3]][SHARES].isna().all().all() and frame["label"].iloc[[1, 3]].isna().all()
    check_sentiment(frame.iloc[present], [values[i] for i in present])
    entities = text.entities(series)
    expected = [(f"n{present[doc]}", *rest) for doc, *rest in expected_entities([values[i] for i in present])]
    assert entity_rows(entities) == expected
    # Arrow-backed and object-backed Series give the same frames.
    as_objects = pd.Series([v if isinstance(v, str) else None for v in values], index=series.index, dtype=object)
    pd.testing.assert_frame_equal(text.sentiment(as_objects), frame, check_exact=True)
    pd.testing.assert_frame_equal(text.entities(as_objects), entities, check_exact=True)


def test_inputs_of_every_kind_give_the_same_table():
    expected = text.entities(HEADLINES)
    for texts in (tuple(HEADLINES), np.array(HEADLINES), np.array(HEADLINES, dtype=object)):
        pd.testing.assert_frame_equal(text.entities(texts), expected, check_exact=True)
    assert expected["text"].dtype == pd.Series(["x"]).dtype  # pandas' own string column
    no_text = text.entities(HEADLINES, text=False)
    assert list(no_text.columns) == ["doc", "entity_type", "start", "end"]
    pd.testing.assert_frame_equal(no_text, expected.drop(columns="text"))


def test_empty_inputs_give_empty_tables_with_the_columns_and_types():
    sentiment, entities = text.sentiment([]), text.entities(pd.Series([], dtype="str"))
    assert list(sentiment.columns) == [*SHARES, "label"] and len(sentiment) == 0
    assert all(sentiment[key].dtype == np.float64 for key in SHARES)
    assert list(sentiment["label"].cat.categories) == ["positive", "negative", "neutral"]
    assert list(entities.columns) == ["doc", "entity_type", "start", "end", "text"] and len(entities) == 0
    assert entities["start"].dtype == np.int64 and entities["end"].dtype == np.int64
    assert list(entities["entity_type"].cat.categories) == ["MONEY", "PERCENT", "TICKER", "DATE", "CURRENCY"]


@pytest.mark.parametrize("call, error, message", [
    (lambda: text.sentiment(["ok", 5]), TypeError, r"^texts\[1\] must be str, got int$"),
    (lambda: text.entities(["ok", "fine", None]), TypeError, r"^texts\[2\] must be str, got NoneType$"),
    (lambda: text.entities(pd.Series(["ok", b"x"], dtype=object)), TypeError, r"^texts\[1\] must be str, got bytes$"),
    (lambda: text.sentiment(["ok"], sector=3), TypeError, "^sector must be a str or None, got int$"),
    (lambda: text.sentiment("one text"), TypeError, "^texts must be a list, tuple, 1-D NumPy array or pandas"),
    (lambda: text.entities(np.array([[1.0]])), TypeError, "^texts must be a list"),
    (lambda: text.sentiment(["ok"], threads=0), ValueError, "^threads must be a positive integer or None"),
    (lambda: text.sentiment(pd.Series([1.5, 2.5])), TypeError, r"^texts\[0\] must be str, got float$"),
])
def test_bad_input_is_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_lone_surrogates_raise_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        text.sentiment(["ok", LONE_SURROGATE])
    with pytest.raises(UnicodeEncodeError):
        text.entities([LONE_SURROGATE])


def test_arrow_strings_that_are_not_utf8_are_refused():
    bad = pa.Array.from_buffers(pa.large_string(), 2, [None, pa.py_buffer(np.array([0, 2, 3], np.int64)),
                                                       pa.py_buffer(b"ok\xff")])
    with pytest.raises(ValueError, match=r"^texts\[1\] is not valid UTF-8$"):
        text.entities(pd.Series(pd.arrays.ArrowStringArray(bad)))


def test_tables_without_pandas(monkeypatch):
    expected_frame = text.entities(HEADLINES[:4])
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    sentiment = text.sentiment(["Strong earnings beat", "crash"])
    assert list(sentiment) == [*SHARES, "label"]
    assert sentiment["label"].tolist() == [ANALYZER.analyze("Strong earnings beat")["label"], ANALYZER.analyze("crash")["label"]]
    entities = text.entities(HEADLINES[:4])
    assert list(entities) == ["doc", "entity_type", "start", "end", "text"]
    assert entities["text"].tolist() == expected_frame["text"].tolist()
    assert entities["entity_type"].tolist() == expected_frame["entity_type"].tolist()
