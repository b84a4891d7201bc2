"""Financial text analysis: sentiment, entity extraction and zero-shot classification."""

import concurrent.futures
import math
import re

import pytest
from hypothesis import given, settings, strategies as st

import tarmelix_ml as tm
from leakcheck import assert_no_leak

FEW = settings(max_examples=150, deadline=None)
KEYS = ["positive", "negative", "neutral", "compound", "confidence", "label"]

# Unicode White_Space (what the module splits on). Python's str.split() also cuts at
# U+001C..U+001F, which are not white space, so the references below use this set instead.
WHITE_SPACE = frozenset(
    "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
    "\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
)


def split_white_space(text):
    words, current = [], []
    for ch in text:
        if ch in WHITE_SPACE:
            if current:
                words.append("".join(current))
                current = []
        else:
            current.append(ch)
    if current:
        words.append("".join(current))
    return words


@pytest.fixture(scope="module")
def analyzer():
    return tm.FinSentimentAnalyzer()


# ---------------------------------------------------------------- sentiment


def shares(d):
    return [d["positive"], d["negative"], d["neutral"], d["compound"], d["confidence"]]


@pytest.mark.parametrize(
    "text, expected, label",
    [
        ("", [0, 0, 1, 0, 0], "neutral"),
        (" \t\u00a0\u3000\n", [0, 0, 1, 0, 0], "neutral"),
        ("hello world", [0, 0, 1, 0, 0], "neutral"),
        ("!!! ???", [0, 0, 1, 0, 0], "neutral"),
        ("Strong earnings beat", [1.7 / 3, 0.1, 1 - 1.7 / 3 - 0.1, 1.7 / 3 - 0.1, 0], "positive"),
        ("not strong", [0, 0.6, 0.4, -0.6, 0], "negative"),
        ("not\u00a0strong", [0, 0.6, 0.4, -0.6, 0], "negative"),
        ("very very very very strong", [1, 0, 0, 1, 0], "positive"),
        ("not good strong", [0.6, 0, 0.4, 0.6, 0], "positive"),
        ("fud", [0, 1, 0, -1, 0], "negative"),
        ("Beat!", [0.8, 0, 0.2, 0.8, 0], "positive"),
        ("BEAT", [0.8, 0, 0.2, 0.8, 0], "positive"),
        ("beat's", [0, 0, 1, 0, 0], "neutral"),
        # Combining marks at the edges of a token are not letters and are trimmed.
        ("strong\u0301", [0.6, 0, 0.4, 0.6, 0], "positive"),
        ("\u0301\u00abBULLISH\u00bb", [0.9, 0, 0.1, 0.9, 0], "positive"),
        # Ties: positive wins over neutral and negative, negative over neutral.
        ("buyback", [0.5, 0, 0.5, 0.5, 0], "positive"),
        ("beat missed", [0.4, 0.4, 0.2, 0, 0], "positive"),
        ("cuts", [0, 0.5, 0.5, -0.5, 0], "negative"),
    ],
)
def test_analyze_examples(analyzer, text, expected, label):
    result = analyzer.analyze(text)
    assert list(result) == KEYS
    assert shares(result) == pytest.approx(expected, abs=1e-12)
    assert result["label"] == label
    assert analyzer.analyze_batch([text]) == [result]


def entropy_confidence(p, n, u):
    total = p + n + u
    parts = [x / total for x in (p, n, u)]
    if total == 0 or 0 in parts:
        return 0.0
    return max(0.0, 1 - -sum(x * math.log(x) for x in parts) / math.log(2))


@pytest.mark.parametrize(
    "text, sector",
    [
        ("exceeded exceeded exceeded eps", None),  # a skewed split: confidence above 0
        ("bullish eps", None),  # more than one bit of entropy: confidence floors at 0
        ("rug pull rug pull rug pull x bullish", "crypto"),  # phrase weight sharpens the split
    ],
)
def test_confidence_comes_from_entropy(analyzer, text, sector):
    result = analyzer.analyze(text) if sector is None else analyzer.analyze_with_sector(text, sector)
    expected = entropy_confidence(result["positive"], result["negative"], result["neutral"])
    assert result["confidence"] == pytest.approx(expected, abs=1e-12)
    if text.startswith("exceeded"):
        assert result["confidence"] == pytest.approx(0.0872, abs=1e-3)


@pytest.mark.parametrize(
    "text, sector, expected, label",
    [
        ("Fed signals rate hike soon", "fed", [0, 0.15, 1, -0.15, 0], "neutral"),
        ("Fed signals rate hike soon", "Central_Bank", [0, 0.15, 1, -0.15, 0], "neutral"),
        ("Fed signals rate hike", "fed", [0, 0, 1, 0, 0], "neutral"),
        ("Fed signals Rate hike soon", "fed", [0, 0, 1, 0, 0], "neutral"),
        ("Fed signals rate hike. soon", "fed", [0, 0, 1, 0, 0], "neutral"),
        ("Fed signals rate hike soon", " fed", [0, 0, 1, 0, 0], "neutral"),
        ("coin to the moon soon", "CRYPTO", [0.27, 0, 1, 0.27, 0], "neutral"),
    ],
)
def test_analyze_with_sector(analyzer, text, sector, expected, label):
    result = analyzer.analyze_with_sector(text, sector)
    assert list(result) == KEYS
    assert shares(result) == pytest.approx(expected, abs=1e-12)
    assert result["label"] == label


@pytest.mark.parametrize("sector", ["technology", "", "fed ", "central bank"])
@pytest.mark.parametrize("text", ["Strong earnings beat", "rate hike rate hike x", "not fud", ""])
def test_unknown_sector_equals_analyze(analyzer, text, sector):
    assert analyzer.analyze_with_sector(text, sector) == analyzer.analyze(text)


@pytest.mark.parametrize(
    "compound, label",
    [(0.05, "neutral"), (-0.05, "neutral"), (0.051, "bullish"), (-0.051, "bearish"),
     (0.0, "neutral"), (float("nan"), "neutral"), (float("inf"), "bullish"), (1, "bullish"),
     (-math.inf, "bearish")],
)
def test_sentiment_label(compound, label):
    assert tm.py_sentiment_label(compound) == label
    assert tm.py_sentiment_label(compound=compound) == label


def test_analyze_batch(analyzer):
    texts = ["fud", "", "Strong earnings beat", "ΣΑΣ bullish"]
    assert analyzer.analyze_batch(texts) == [analyzer.analyze(t) for t in texts]
    assert analyzer.analyze_batch(tuple(texts)) == analyzer.analyze_batch(texts)
    assert analyzer.analyze_batch([]) == []
    with pytest.raises(TypeError, match=r"^argument 'texts': Can't extract `str` to `Vec`$"):
        analyzer.analyze_batch("fud")
    with pytest.raises(TypeError, match=r"^argument 'texts': 'int' object cannot be converted to 'PyString'$"):
        analyzer.analyze_batch(["fud", 3])


def test_sentiment_argument_errors(analyzer):
    with pytest.raises(TypeError, match=r"^argument 'text': 'NoneType' object cannot be converted to 'PyString'$"):
        analyzer.analyze(None)
    with pytest.raises(TypeError, match=r"^FinSentimentAnalyzer.analyze_with_sector\(\) missing 1 required positional argument: 'sector'$"):
        analyzer.analyze_with_sector("x")
    with pytest.raises(TypeError, match=r"^argument 'compound': "):
        tm.py_sentiment_label("0.5")
    with pytest.raises(TypeError, match=r"^FinSentimentAnalyzer.__new__\(\) takes 0 positional arguments but 1 was given$"):
        tm.FinSentimentAnalyzer(1)


# ---------------------------------------------------------------- entity extraction

PATTERNS = [
    ("MONEY", r"\$[\d,.]+(?:\s*(?:million|billion|trillion|M|B|T|K))?"),
    ("PERCENT", r"\d+(?:\.\d+)?(?:\s*(?:%|percent|basis points|bps))"),
    ("TICKER", r"\$[A-Z]{1,5}(?:\.[A-Z])?|\([A-Z]{1,5}(?:\.[A-Z])?\)"),
    ("DATE", r"(?:January|February|March|April|May|June|July|August|September|October|November"
             r"|December)\s+\d{1,2},?\s+\d{4}"),
    ("CURRENCY", r"\b(?:USD|EUR|GBP|JPY|CNY|CHF|CAD|AUD|INR|SGD|HKD)\b"),
]
COMPILED = [(kind, re.compile(pattern)) for kind, pattern in PATTERNS]


def reference_extract(text):
    """The same rules with Python's re, offsets turned into UTF-8 byte positions."""
    entities = []
    for kind, pattern in COMPILED:
        for m in pattern.finditer(text):
            start = len(text[: m.start()].encode())
            end = start + len(m.group().encode())
            trimmed = m.group().lstrip("$").strip("(").strip(")")
            entities.append({"text": trimmed, "entity_type": kind, "start": start, "end": end})
    return entities


FRAGMENTS = [
    "$1.5 billion", "$2,500,000", "$5.2B", "$100M", "$3K", "$3 k", "$5 Billion", "$1,000,000.",
    "$.", "$5.5%", "$ 5", "$5\u00a0M", "$7\u3000trillion", "$\u0663\u0665", "$AAPL", "(MSFT)",
    "$BRK.B", "$ABCDEF", "(USD)", "USD", "USDT", "EUR", "xGBP", "JPY_", "5%", "5.5 percent",
    "25 basis points", "25bps", "5 percentage", "\u0969\u0966%", "\uff15 bps", "March 15, 2024",
    "March 15 2024", "Mar 15, 2024", "June\u00a01\u30002024", "May 123 2024", "December 7,\u20091999",
    "é", "Σ", "ΣΑΣ", "中文", "ẞ", "İ", "\u0301", "€", "£", "_", ",", ".", "(", ")", "$", "1", "22",
    "A", "Z", "aB",
    # shapes the scan's shortcuts must not misjudge: digit runs, fractions, Unicode digits
    # inside and after ASCII ones, suffixes after white space, codes and months run together
    "1.2.3%", "12.%", "123456 %", "1\u0663%", "\u06631%", "1.\u0663 bps", "5\u2009percent", "99bps",
    "0.5", "2024", "Dec", "Sept 5, 2020", "USDUSD", "(A)", "$A", "$,", "Δ5%", "é5%", "5%é",
    "(AB.C)", "(AB.)", "(ABCDEF)", "$ABCDEF.G", "$AB.c", "$1,2.3 million", "$5 mil", "$5Mx",
    "$9\u00a0trillion", "5 basis point", "7.%", "May 5 2024", "May 5, 20245", "May\t12 \n2024",
    "May 123, 2024", "September 1,2024", "June 1,, 2024", "July 4\u00a02024", "July \u0664 2024",
    "August 12\u0663 2024", "_USD", "USD_", "USD1", "éUSD", "USDé", "1USD", "J", "Ma",
]
SPACES = [" ", "  ", "\t", "\n", "\u00a0", "\u3000", "\u2009", "\x85", ""]


@st.composite
def news_text(draw):
    parts = draw(st.lists(st.tuples(st.sampled_from(FRAGMENTS), st.sampled_from(SPACES)), max_size=12))
    return "".join(fragment + space for fragment, space in parts)


@FEW
@given(news_text())
def test_extract_matches_python_re(text):
    ner = tm.FinancialNER()
    assert ner.extract(text) == reference_extract(text)


@FEW
@given(st.text(alphabet=st.characters(blacklist_categories=("Cs",), max_codepoint=0x3100,
                                      blacklist_characters="\x1c\x1d\x1e\x1f"), max_size=40))
def test_extract_matches_python_re_on_arbitrary_text(text):
    assert tm.FinancialNER().extract(text) == reference_extract(text)


FILLER = "Shares of the firm were little changed in late trading, analysts said. " * 14_000


@pytest.mark.parametrize("text", [
    "5% up, EUR",  # entities at the very start and the very end
    "USD" + FILLER + "June 1, 2024",
    FILLER,  # about 1 MB where nothing can begin
    ("1234 " * 200_000)[:-1],  # about 1 MB where a percentage could begin everywhere, and never does
    ("Jan Feb USDX " * 80_000) + "$9",
    "\u0663\u0665 percent \u00e9$5\u00e9 (MSFT)\u4e2d 3\u00a0bps \u0966\u0967\u0968\u0969%",
    # runs of digits of other scripts, alone, mixed with ASCII ones, and ending in a percentage
    # (Python's own search is quadratic on these, so they stay a few thousand digits long)
    "\u0663" * 3000,
    "1\u0663\uff11\U0001d7cf" * 800 + "%",
    ("\u0966\u0967 " * 800) + "\u0968\u3000bps",
])
def test_extract_matches_python_re_on_long_and_unusual_texts(text):
    assert tm.FinancialNER().extract(text) == reference_extract(text)


def test_long_texts_read_on_several_threads_equal_a_serial_reading():
    # Long texts are read with the interpreter lock released; threads sharing one recognizer
    # must each get what one thread alone gets.
    ner = tm.FinancialNER()
    texts = [f"{i}% of $AAPL on June {i % 28 + 1}, 2024 in USD; " * 2_000 + "\u0663" * 20_000 for i in range(8)]
    serial = [ner.extract(text) for text in texts]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert list(pool.map(ner.extract, texts)) == serial
        assert list(pool.map(ner.extract_amounts, texts)) == [ner.extract_amounts(t) for t in texts]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", []),
        ("Revenue rose to $1.5 billion", [("1.5 billion", "MONEY", 16, 28)]),
        ("(USD)", [("USD", "TICKER", 0, 5), ("USD", "CURRENCY", 1, 4)]),
        ("€ $5", [("5", "MONEY", 4, 6)]),
        ("$5.5%", [("5.5", "MONEY", 0, 4), ("5.5%", "PERCENT", 1, 5)]),
    ],
)
def test_extract_examples(text, expected):
    got = tm.FinancialNER().extract(text)
    assert [tuple(d.values()) for d in got] == expected
    assert all(list(d) == ["text", "entity_type", "start", "end"] for d in got)


@pytest.mark.parametrize(
    "text, amounts",
    [
        ("", []),
        ("Revenue rose to $1.5 billion", [1500000000.0]),
        ("$2,500,000", [2500000.0]),
        ("$5.2B", [5200000000.0]),
        ("$100M", [100000000.0]),
        ("$3K", [3000.0]),
        ("$3 k", [3.0]),
        ("$5 Billion", [5000000000.0]),
        ("$1,000,000.", [1000000.0]),
        ("$.", []),
        ("$1.2.3 then $$7 and $4 Trillion", [7.0, 4e12]),
        ("$\u0663 and 5% (USD)", []),
    ],
)
def test_extract_amounts(text, amounts):
    assert tm.FinancialNER().extract_amounts(text) == amounts


# Digits beyond the doubles' range: the amount is the decimal read as Python reads it (rounded
# to nearest: past the largest double to inf, below half the smallest subnormal to 0.0).
EDGE_AMOUNTS = {
    "overflow, 401 digits": "1" + "0" * 400,
    "largest double": "179769313486231570" + "0" * 291,
    "just past the largest double": "17976931348623159" + "0" * 292,
    "underflow, 331 decimals": "0." + "0" * 330 + "1",
    "smallest subnormal": "0." + "0" * 323 + "5",
    "rounds up to the smallest subnormal": "0." + "0" * 323 + "3",
    "rounds down to zero": "0." + "0" * 323 + "2",
    "many zeros, then a normal value": "0" * 400 + "12.5",
}


@pytest.mark.parametrize("digits", EDGE_AMOUNTS.values(), ids=EDGE_AMOUNTS.keys())
def test_amounts_at_the_edges_of_the_float_range_are_kept(digits):
    ner = tm.FinancialNER()
    text = f"${digits} raised"
    assert [e["entity_type"] for e in ner.extract(text)][:1] == ["MONEY"]
    assert ner.extract_amounts(text) == [float(digits)]
    assert ner.extract_amounts(f"${digits} billion") == [float(digits) * 1e9]


# ---------------------------------------------------------------- zero-shot classification


def reference_score(text, label):
    """The per-label scoring, written plainly over Python strings."""
    t, l = text.lower(), label.lower()
    text_words = set(split_white_space(t))
    matched = total = 0.0
    for w in split_white_space(l):
        total += 1
        if w in t:
            matched += 1
    if l in t:
        matched += 2
        total += 2
    for w in split_white_space(l):
        if len(w.encode()) > 3:
            stem = w[:-1]
            if any(x.startswith(stem) or x.endswith(stem) for x in text_words):
                matched += 0.3
                total += 0.3
    if total == 0:
        return 0.0
    size = len(t.encode())
    f = 1.0 if size == 0 else min(max(math.log(size), 1.0), 2.0)
    return matched / total * f


def reference_classify(labels, text):
    raw = [reference_score(text, label) for label in labels]
    if not raw:
        return "", 0.0, {}
    top = max(raw)
    exps = [math.exp(s - top) for s in raw]
    total = max(sum(exps), 1e-10)
    probs = [e / total for e in exps]
    order = sorted(range(len(labels)), key=lambda i: -probs[i])  # stable
    scores = {}
    for i in order:
        scores.setdefault(labels[i], probs[i])
    return labels[order[0]], probs[order[0]], scores


def test_zero_shot_worked_example():
    result = tm.ZeroShotClassifier(["earnings", "merger", "crypto"]).classify(
        "Quarterly earnings beat estimates")
    assert list(result) == ["label", "score", "scores"]
    assert result["label"] == "earnings"
    assert result["score"] == pytest.approx(math.exp(2) / (math.exp(2) + 2))
    assert result["scores"] == pytest.approx(
        {"earnings": math.exp(2) / (math.exp(2) + 2), "merger": 1 / (math.exp(2) + 2),
         "crypto": 1 / (math.exp(2) + 2)})


@pytest.mark.parametrize(
    "labels, text, label, score",
    [
        ([], "anything", "", 0.0),
        (["zzz"], "nothing here", "zzz", 1.0),
        (["a b c", "d e f"], "xyz", "a b c", 0.5),
        (["EARNINGS", "merger"], "earnings", "EARNINGS", None),
        (["", "crypto"], "", "", None),
    ],
)
def test_zero_shot_edge_cases(labels, text, label, score):
    result = tm.ZeroShotClassifier(labels).classify(text)
    assert result["label"] == label
    if score is not None:
        assert result["score"] == pytest.approx(score)
    assert set(result["scores"]) == set(labels)


def test_zero_shot_duplicates_share_one_entry():
    result = tm.ZeroShotClassifier(["crypto", "earnings", "crypto"]).classify("earnings call")
    assert set(result["scores"]) == {"crypto", "earnings"}
    # Both copies entered the softmax, so the entries add up to less than one.
    assert sum(result["scores"].values()) + result["scores"]["crypto"] == pytest.approx(1.0)


@pytest.mark.parametrize(
    "labels, text",
    [
        (["rate hikes", "merger"], "The Fed is hiking rates"),
        (["café", "cafe", "caf"], "cafeteria café"),
        (["ΣΑΣ", "σας", "σασ"], "ΣΑΣ ΟΔΟΣ"),
        (["İstanbul", "istanbul"], "İSTANBUL deals"),
        (["Straße", "strasse", "ẞ"], "STRASSE und STRAẞE"),
        (["buy", "ipo", "sell off"], "IPO buyers sell\u3000off"),
    ],
)
def test_zero_shot_unicode_against_reference(labels, text):
    result = tm.ZeroShotClassifier(labels).classify(text)
    label, score, scores = reference_classify(labels, text)
    assert (result["label"], result["score"]) == (label, pytest.approx(score))
    assert result["scores"] == pytest.approx(scores)


WORDS = ["rate", "rates", "hike", "hikes", "Earnings", "EARN", "beat", "café", "cafe", "ΣΑΣ",
         "σας", "İ", "ẞ", "ß", "\U0001F600", "buy", "ipo", "x", "", "crypto", "moon", "ab", "abc", "abcd"]


@FEW
@given(st.lists(st.lists(st.sampled_from(WORDS), max_size=3).map(" ".join), max_size=6),
       st.lists(st.tuples(st.sampled_from(WORDS), st.sampled_from(SPACES)), max_size=8))
def test_zero_shot_matches_reference(labels, parts):
    text = "".join(w + s for w, s in parts)
    result = tm.ZeroShotClassifier(labels).classify(text)
    label, score, scores = reference_classify(labels, text)
    assert result["label"] == label
    assert result["score"] == pytest.approx(score, abs=1e-12)
    assert result["scores"] == pytest.approx(scores, abs=1e-12)


def test_zero_shot_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'candidate_labels': Can't extract `str` to `Vec`$"):
        tm.ZeroShotClassifier("earnings")
    with pytest.raises(TypeError, match=r"^argument 'candidate_labels': 'dict' object cannot be converted to 'Sequence'$"):
        tm.ZeroShotClassifier({"a": 1})
    with pytest.raises(TypeError, match=r"^argument 'text': "):
        tm.ZeroShotClassifier(["a"]).classify(b"bytes")


# ---------------------------------------------------------------- surfaces, encoding, leaks


def test_docstrings_and_signatures():
    assert tm.FinSentimentAnalyzer.__text_signature__ == "()"
    assert tm.FinancialNER.__text_signature__ == "()"
    assert tm.ZeroShotClassifier.__text_signature__ == "(candidate_labels)"
    assert tm.FinSentimentAnalyzer.__doc__.startswith(
        "Financial sentiment analyzer with sector-aware lexicon scoring.\n\n")
    assert tm.FinancialNER.__doc__.startswith(
        "Financial named-entity recognizer using rule-based extraction.\n\n")
    assert tm.ZeroShotClassifier.__doc__.startswith(
        "Zero-shot text classifier that categorises text into arbitrary labels.\n\n")
    cases = [
        (tm.FinSentimentAnalyzer.analyze, "($self, text)",
         "Analyze a single text and return a dict with keys:\n"
         "positive, negative, neutral, compound, confidence, label."),
        (tm.FinSentimentAnalyzer.analyze_batch, "($self, texts)",
         "Analyze a batch of texts and return a list of dicts."),
        (tm.FinSentimentAnalyzer.analyze_with_sector, "($self, text, sector)",
         'Analyze text with sector-specific weighting (e.g. "earnings", "crypto", "fed").'),
        (tm.py_sentiment_label, "(compound)",
         "Map a compound sentiment score to a simple bullish / bearish / neutral label."),
        (tm.FinancialNER.extract, "($self, text)",
         "Extract named entities from text.\n\n"
         "Returns a list of dicts, each with keys: text, entity_type, start, end."),
        (tm.FinancialNER.extract_amounts, "($self, text)",
         "Extract monetary amounts from text and return them as floats."),
        (tm.ZeroShotClassifier.classify, "($self, text)",
         "Classify text against the candidate labels.\n\n"
         'Returns a dict with keys: label, score, and a "scores" dict mapping\n'
         "every candidate label to its probability."),
    ]
    for function, signature, doc in cases:
        assert function.__text_signature__ == signature
        assert function.__doc__ == doc


LONE_SURROGATE = "bullish \ud800 USD"


def test_lone_surrogates_raise_the_encoding_error(analyzer):
    ner = tm.FinancialNER()
    classifier = tm.ZeroShotClassifier(["a"])
    calls = [
        lambda: analyzer.analyze(LONE_SURROGATE),
        lambda: analyzer.analyze_batch(["ok", LONE_SURROGATE]),
        lambda: analyzer.analyze_with_sector("ok", LONE_SURROGATE),
        lambda: ner.extract(LONE_SURROGATE),
        lambda: ner.extract_amounts(LONE_SURROGATE),
        lambda: classifier.classify(LONE_SURROGATE),
        lambda: tm.ZeroShotClassifier([LONE_SURROGATE]),
    ]
    for call in calls:
        with pytest.raises(UnicodeEncodeError):
            call()


def test_no_leaks(analyzer):
    ner = tm.FinancialNER()
    classifier = tm.ZeroShotClassifier(["earnings", "crypto", "earnings"])
    news = "Revenue rose to $1.5 billion (USD) on March 15, 2024, up 5% for $AAPL"
    assert_no_leak(tm.FinSentimentAnalyzer)
    assert_no_leak(analyzer.analyze, "Strong earnings beat ΣΑΣ")
    assert_no_leak(analyzer.analyze, LONE_SURROGATE)
    assert_no_leak(analyzer.analyze_batch, ["fud", "", "not strong"])
    assert_no_leak(analyzer.analyze_batch, "fud")
    assert_no_leak(analyzer.analyze_with_sector, "Fed signals rate hike soon", "fed")
    assert_no_leak(tm.py_sentiment_label, 0.3)
    assert_no_leak(tm.py_sentiment_label, None)
    assert_no_leak(tm.FinancialNER)
    assert_no_leak(ner.extract, news)
    assert_no_leak(ner.extract, LONE_SURROGATE)
    assert_no_leak(ner.extract_amounts, news)
    assert_no_leak(tm.ZeroShotClassifier, ["a", "b"])
    assert_no_leak(tm.ZeroShotClassifier, "ab")
    assert_no_leak(classifier.classify, "Quarterly earnings beat estimates")
    assert_no_leak(classifier.classify, 5)
