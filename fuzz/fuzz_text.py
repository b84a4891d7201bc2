"""Fuzzes the text-analysis entry points with structured financial text and raw Unicode.

Besides "no crash, no unexpected exception", each result is checked for the shape callers rely
on: score ranges, labels from the fixed set, entity offsets that are byte ranges of the text.
"""

import math

import support
from support import call, consume_float, consume_text, is_probability, require, tm

SENTIMENT_KEYS = ["positive", "negative", "neutral", "compound", "confidence", "label"]
ENTITY_TYPES = {"MONEY", "PERCENT", "TICKER", "DATE", "CURRENCY"}
SECTORS = ["earnings", "crypto", "fed", "", "EARNINGS", "unknown", "\u0130", "\ud800"]

ANALYZER = tm.FinSentimentAnalyzer()
NER = tm.FinancialNER()


def encodable(*texts):
    try:
        for text in texts:
            text.encode("utf-8")
        return True
    except UnicodeEncodeError:
        return False


def expected_for(*texts):
    # A str argument can only fail by not being encodable as UTF-8.
    return () if encodable(*texts) else (UnicodeEncodeError,)


def long_text(fdp):
    # Long, repetitive input shows quadratic behaviour as a libFuzzer timeout.
    unit = consume_text(fdp, 4) or "$1,"
    return unit * fdp.ConsumeIntInRange(1, 20_000 // max(1, len(unit)))


def check_score(label, score):
    require(
        isinstance(score, dict) and list(score) == SENTIMENT_KEYS,
        f"{label}: keys {list(score) if isinstance(score, dict) else score!r}",
    )
    for key in ("positive", "negative", "neutral", "confidence"):
        require(is_probability(score[key]), f"{label}: {key} = {score[key]!r}")
    compound = score["compound"]
    require(
        isinstance(compound, float) and -1.0 <= compound <= 1.0, f"{label}: compound = {compound!r}"
    )
    require(score["label"] in ("positive", "negative", "neutral"), f"{label}: {score['label']!r}")


def check_entities(text, entities):
    raw = text.encode("utf-8")
    require(isinstance(entities, list), "extract: not a list")
    for entity in entities:
        require(list(entity) == ["text", "entity_type", "start", "end"], f"extract: {entity!r}")
        start, end = entity["start"], entity["end"]
        require(
            isinstance(start, int) and isinstance(end, int) and 0 <= start <= end <= len(raw),
            f"extract: offsets {start}..{end} outside {len(raw)} bytes",
        )
        require(entity["entity_type"] in ENTITY_TYPES, f"extract: type {entity['entity_type']!r}")
        require(
            entity["text"].encode("utf-8") in raw[start:end],
            f"extract: {entity['text']!r} is not inside bytes {start}..{end} of {text!r}",
        )


def check_classification(labels, result):
    require(list(result) == ["label", "score", "scores"], f"classify: keys {list(result)}")
    scores = result["scores"]
    require(set(scores) == set(labels), f"classify: scores {scores!r} for labels {labels!r}")
    require(all(is_probability(p) for p in scores.values()), f"classify: {scores!r}")
    if labels:
        require(
            result["label"] in scores and scores[result["label"]] == result["score"],
            f"classify: top {result['label']!r}/{result['score']!r} vs {scores!r}",
        )
        require(result["score"] == max(scores.values()), "classify: top is not the best")
        require(sum(scores.values()) <= 1.0 + 1e-9, f"classify: sum {sum(scores.values())}")
    else:
        require(result["label"] == "" and result["score"] == 0.0, f"classify: empty {result!r}")


def test_one_input(data):
    fdp = support.provider(data)
    target = fdp.ConsumeIntInRange(0, 6)
    text = long_text(fdp) if fdp.ConsumeProbability() < 0.05 else consume_text(fdp)

    if target == 0:
        ok, score = call("analyze", ANALYZER.analyze, text, expected=expected_for(text))
        if ok:
            check_score("analyze", score)
    elif target == 1:
        sector = fdp.PickValueInList(SECTORS) if fdp.ConsumeBool() else consume_text(fdp, 3)
        ok, score = call(
            "analyze_with_sector",
            ANALYZER.analyze_with_sector,
            text,
            sector,
            expected=expected_for(text, sector),
        )
        if ok:
            check_score("analyze_with_sector", score)
    elif target == 2:
        texts = [text] + [consume_text(fdp, 6) for _ in range(fdp.ConsumeIntInRange(0, 5))]
        ok, scores = call(
            "analyze_batch", ANALYZER.analyze_batch, texts, expected=expected_for(*texts)
        )
        if ok:
            require(len(scores) == len(texts), "analyze_batch: length")
            for score in scores:
                check_score("analyze_batch", score)
    elif target == 3:
        ok, entities = call("extract", NER.extract, text, expected=expected_for(text))
        if ok:
            check_entities(text, entities)
    elif target == 4:
        ok, amounts = call(
            "extract_amounts", NER.extract_amounts, text, expected=expected_for(text)
        )
        if ok:
            require(
                all(isinstance(a, float) and not math.isnan(a) for a in amounts),
                f"extract_amounts: {amounts!r}",
            )
    elif target == 5:
        labels = [consume_text(fdp, 3) for _ in range(fdp.ConsumeIntInRange(0, 6))]
        ok, classifier = call(
            "ZeroShotClassifier", tm.ZeroShotClassifier, labels, expected=expected_for(*labels)
        )
        if ok:
            ok, result = call("classify", classifier.classify, text, expected=expected_for(text))
            if ok:
                check_classification(labels, result)
    else:
        compound = consume_float(fdp)
        ok, label = call("py_sentiment_label", tm.py_sentiment_label, compound, expected=())
        want = "bullish" if compound > 0.05 else "bearish" if compound < -0.05 else "neutral"
        require(label == want, f"py_sentiment_label({compound!r}) = {label!r}, not {want!r}")


if __name__ == "__main__":
    support.run(test_one_input)
