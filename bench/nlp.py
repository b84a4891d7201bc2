"""Financial text analysis against peers, measured in the same run.

    python bench/nlp.py

Sentiment is compared with vaderSentiment's polarity_scores on 100,000 generated headlines,
entity extraction with the same five patterns run by Python's re (building the same dicts) on
200 news-like documents of about 4 KB, and zero-shot classification with a plain Python implementation of
the same scoring. Each figure is the best of several runs; ratios are peer time / our time.

Entity scans stay linear on any digits: the processor time per byte of `extract` on a 1 MB run
of one script's digits against a 64 KB run of the same (about 1 when linear; a quadratic scan
gives 16), for ASCII, six other digit blocks and a mix of scripts.

Corpora as columns (tarmelix.text, 2 threads): the entities of the same 200 documents as one
DataFrame against `[extract(d) for d in docs]`, with and without the "text" column, and the same
for 100,000 entity-dense headlines (an entity every 19 bytes or so); the
sentiment of the 100,000 headlines held in a pandas Series (pandas' default string dtype)
against `analyze_batch` plus building the DataFrame from its dicts; and 1 against 2 threads.
"""

import math
import random
import re
import time

import tarmelix_ml as tm
from tarmelix import text as corpus

try:
    from vaderSentiment.vaderSentiment import SentimentIntensityAnalyzer
except ImportError:  # reported in the table instead of failing the whole run
    SentimentIntensityAnalyzer = None

COMPANIES = ["Apple", "Tesla", "Nvidia", "JPMorgan", "Exxon", "Pfizer", "Netflix", "Boeing",
             "Société Générale", "Toyota", "Alibaba", "Siemens", "Nestlé", "Coinbase"]
EVENTS = ["shares surge", "stock drops", "posts record profit", "misses estimates",
          "beats expectations", "announces buyback", "faces investigation", "cuts guidance",
          "raises dividend", "warns of slowdown", "reports strong growth", "is not bullish",
          "sees very strong demand", "hit by litigation", "plans layoffs", "rallies"]
TAILS = ["after quarterly earnings", "as the Fed signals a rate hike", "amid recession fears",
         "on crypto FUD", "despite debt concerns", "as analysts upgrade the outlook",
         "following a downgrade", "in volatile trading", "after EPS beat", "year-over-year"]


# Ten digits of each script (three of them outside the Basic Multilingual Plane's two-byte range).
DIGIT_RUNS = {
    "ASCII": "0123456789",
    "Arabic-Indic": "".join(map(chr, range(0x0660, 0x066A))),
    "Extended Arabic-Indic": "".join(map(chr, range(0x06F0, 0x06FA))),
    "Devanagari": "".join(map(chr, range(0x0966, 0x0970))),
    "Thai": "".join(map(chr, range(0x0E50, 0x0E5A))),
    "Fullwidth": "".join(map(chr, range(0xFF10, 0xFF1A))),
    "Mathematical bold": "".join(map(chr, range(0x1D7CE, 0x1D7D8))),
    "mixed scripts": "0\u0661\u06f2\u0969\u0e54\uff15\U0001d7d4",
}


def run_of(digits, size):
    """`digits` repeated to about `size` bytes."""
    return digits * max(1, size // len(digits.encode()))


def scan_linearity(ner):
    """Per script: processor time per byte on 64 KB over the same on 1 MB (best of three each)."""
    ratios = {}
    for script, digits in DIGIT_RUNS.items():
        per_byte = []
        for size in (64 * 1024, 1024 * 1024):
            text = run_of(digits, size)
            best = math.inf
            for _ in range(3):
                started = time.process_time()
                ner.extract(text)
                best = min(best, time.process_time() - started)
            per_byte.append(best / len(text.encode()))
        ratios[script] = per_byte[1] / per_byte[0]
    return ratios


def dense_headlines(n, seed=5):
    """Headlines with an entity every 19 bytes or so: amounts, percentages, tickers, codes."""
    rng = random.Random(seed)
    return [f"{rng.choice(COMPANIES)} signs ${rng.randint(1, 99)}M deal as $TSLA rises "
            f"{rng.randint(1, 40)}.{rng.randint(0, 9)}% in USD trading today" for _ in range(n)]


def headlines(n, seed=7):
    rng = random.Random(seed)
    out = []
    for _ in range(n):
        pct = f"{rng.randint(1, 40)}.{rng.randint(0, 9)}%"
        out.append(f"{rng.choice(COMPANIES)} {rng.choice(EVENTS)} {pct} {rng.choice(TAILS)}")
    return out


def news_document(rng, size=10_000):
    sentences = [
        "Revenue rose to ${a},{b:03d} million in the quarter ending {month} {day}, {year}.",
        "Shares of ${tick} gained {p}.{q}% while (MSFT) slipped {p} basis points.",
        "The company guided EPS of ${p}.{q} and a buyback of ${a}B, priced in USD and EUR.",
        "Analysts at Société Générale expect margins of {p} percent next year.",
        "Debt stood at ${a}.{q} billion versus ${b}K a year earlier; GBP exposure is small.",
        "Crypto exchange volumes fell {p}bps on {month} {day} {year} as JPY strengthened.",
        "Management reiterated guidance without giving numbers for the second half.",
    ]
    months = ["January", "March", "June", "September", "December"]
    parts, length = [], 0
    while length < size:
        s = rng.choice(sentences).format(
            a=rng.randint(1, 999), b=rng.randint(0, 999), p=rng.randint(1, 99),
            q=rng.randint(0, 9), month=rng.choice(months), day=rng.randint(1, 28),
            year=rng.randint(2019, 2025), tick=rng.choice(["AAPL", "TSLA", "BRK.B", "NVDA"]))
        parts.append(s)
        length += len(s.encode()) + 1
    return " ".join(parts)


# ---- peers written in plain Python -----------------------------------------------------------

PATTERNS = [
    ("MONEY", re.compile(r"\$[\d,.]+(?:\s*(?:million|billion|trillion|M|B|T|K))?")),
    ("PERCENT", re.compile(r"\d+(?:\.\d+)?(?:\s*(?:%|percent|basis points|bps))")),
    ("TICKER", re.compile(r"\$[A-Z]{1,5}(?:\.[A-Z])?|\([A-Z]{1,5}(?:\.[A-Z])?\)")),
    ("DATE", re.compile(r"(?:January|February|March|April|May|June|July|August|September"
                        r"|October|November|December)\s+\d{1,2},?\s+\d{4}")),
    ("CURRENCY", re.compile(r"\b(?:USD|EUR|GBP|JPY|CNY|CHF|CAD|AUD|INR|SGD|HKD)\b")),
]


def re_extract(text):
    """The same rules with Python's re, with byte offsets like ours."""
    out = []
    ascii_text = text.isascii()
    for kind, pattern in PATTERNS:
        for m in pattern.finditer(text):
            if ascii_text:
                start, end = m.start(), m.end()
            else:
                start = len(text[: m.start()].encode())
                end = start + len(m.group().encode())
            out.append({"text": m.group().lstrip("$").strip("(").strip(")"),
                        "entity_type": kind, "start": start, "end": end})
    return out


def python_classify(labels, text):
    """A plain Python implementation of the same zero-shot scoring."""
    t = text.lower()
    words = set(t.split())
    size = len(t.encode())
    f = 1.0 if size == 0 else min(max(math.log(size), 1.0), 2.0)
    raw = []
    for label in labels:
        lowered = label.lower()
        label_words = lowered.split()
        matched = total = 0.0
        for w in label_words:
            total += 1
            if w in t:
                matched += 1
        if lowered in t:
            matched += 2
            total += 2
        for w in label_words:
            if len(w.encode()) > 3:
                stem = w[:-1]
                if any(x.startswith(stem) or x.endswith(stem) for x in words):
                    matched += 0.3
                    total += 0.3
        raw.append(matched / total * f if total else 0.0)
    top = max(raw)
    exps = [math.exp(s - top) for s in raw]
    total = max(sum(exps), 1e-10)
    probs = [e / total for e in exps]
    order = sorted(range(len(labels)), key=lambda i: -probs[i])
    scores = {}
    for i in order:
        scores.setdefault(labels[i], probs[i])
    return {"label": labels[order[0]], "score": probs[order[0]], "scores": scores}


# ---- timing --------------------------------------------------------------------------------


def entity_table_rows(ner, texts, what, rounds):
    """text.entities with and without the "text" column against a list of extract results."""
    with_text, without_text, peer = best_of(
        rounds,
        lambda: corpus.entities(texts, threads=2),
        lambda: corpus.entities(texts, threads=2, text=False),
        lambda: [ner.extract(t) for t in texts],
        fast_repeats=3,
    )
    return [(f"text.entities, {what}", with_text, "[extract(t) ...]", peer, 5),
            (f"text.entities(text=False), {what}", without_text, "[extract(t) ...]", peer, 10)]


def best_of(rounds, *fns, fast_repeats=1):
    """Best time of each function over interleaved rounds, so a change in machine load (the
    machine is shared) hits ours and the peer alike. The last function is the peer; in each
    round the others run `fast_repeats` times, as they take a small part of the time."""
    best = [math.inf] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            for _ in range(1 if i == len(fns) - 1 else fast_repeats):
                started = time.perf_counter()
                fn()
                best[i] = min(best[i], time.perf_counter() - started)
    return best


def main():
    rows = []
    texts = headlines(100_000)
    analyzer = tm.FinSentimentAnalyzer()

    if SentimentIntensityAnalyzer is not None:
        vader = SentimentIntensityAnalyzer()
        ours_single, ours_batch, peer = best_of(
            3,
            lambda: [analyzer.analyze(t) for t in texts],
            lambda: analyzer.analyze_batch(texts),
            lambda: [vader.polarity_scores(t) for t in texts],
            fast_repeats=3,
        )
        rows.append(("analyze, per headline (100k)", ours_single, "vader polarity_scores", peer, 30))
        rows.append(("analyze_batch (100k)", ours_batch, "vader polarity_scores", peer, 30))
    else:
        print("vaderSentiment is not installed: sentiment rows skipped")

    rng = random.Random(11)
    docs = [news_document(rng, 4_000) for _ in range(200)]
    ner = tm.FinancialNER()
    assert [ner.extract(d) for d in docs] == [re_extract(d) for d in docs]
    ours, peer = best_of(9, lambda: [ner.extract(d) for d in docs],
                         lambda: [re_extract(d) for d in docs], fast_repeats=3)
    megabytes = sum(len(d.encode()) for d in docs) / 1e6
    entities = sum(len(ner.extract(d)) for d in docs)
    print(f"extract: {megabytes * 1e3:.0f} KB in 200 documents, {entities:,} entities: "
          f"{megabytes / ours:.1f} MB/s (Python re: {megabytes / peer:.1f} MB/s)")
    rows.append(("FinancialNER.extract, 4 KB docs (200)", ours, "re + dicts", peer, 10))

    ratios = scan_linearity(ner)
    print("extract, time per byte of a 1 MB digit run over a 64 KB one (1 = linear, 16 = quadratic):")
    for script, ratio in ratios.items():
        print(f"  {script:24} {ratio:5.2f}")
    worst_script, worst = max(ratios.items(), key=lambda item: item[1])
    linearity_row = (f"extract, 1 MB vs 64 KB digit runs (worst: {worst_script})", f"{worst:.2f}x per byte",
                     "<= 2x", worst <= 2.0)

    # Corpora as columns: the same documents and headlines, one call each.
    rows += entity_table_rows(ner, docs, "4 KB docs (200)", rounds=9)
    rows += entity_table_rows(ner, dense_headlines(100_000), "dense headlines (100k)", rounds=5)
    import pandas as pd

    series = pd.Series(texts)
    two, one, peer = best_of(
        3,
        lambda: corpus.sentiment(series, threads=2),
        lambda: corpus.sentiment(series, threads=1),
        lambda: pd.DataFrame(analyzer.analyze_batch(texts)),
        fast_repeats=3,
    )
    rows.append(("text.sentiment, Series of 100k headlines", two, "analyze_batch + frame", peer, 2))
    rows.append(("text.sentiment, 2 threads", two, "1 thread", one, 1.7))

    labels = ["earnings", "merger and acquisition", "central bank policy", "crypto markets",
              "layoffs", "litigation", "dividend increase", "rate hikes", "product launch",
              "bankruptcy"]
    classifier = tm.ZeroShotClassifier(labels)
    sample = texts[:20_000]
    probe = sample[:50]
    for t in probe:
        ours_result, peer_result = classifier.classify(t), python_classify(labels, t)
        assert ours_result["label"] == peer_result["label"], t
    ours, peer = best_of(5, lambda: [classifier.classify(t) for t in sample],
                         lambda: [python_classify(labels, t) for t in sample], fast_repeats=2)
    rows.append(("ZeroShotClassifier.classify, 10 labels (20k)", ours, "plain Python", peer, 10))

    print(f"{'case':46} {'ours (s)':>9} {'peer':>22} {'peer (s)':>9} {'ratio':>7} {'target':>7}")
    for case, ours, peer_name, peer, target in rows:
        ratio = peer / ours
        mark = "ok" if ratio >= target else "BELOW"
        print(f"{case:46} {ours:9.4f} {peer_name:>22} {peer:9.4f} {ratio:6.1f}x {target:>5}x {mark}")
    return [(f"{case} vs {peer_name}", f"{peer / ours:.1f}x faster", f">= {target}x", peer / ours >= target)
            for case, ours, peer_name, peer, target in rows] + [linearity_row]


if __name__ == "__main__":
    main()
