"""Financial text analysis: headline sentiment, entities in a news paragraph, zero-shot topics.

    python examples/demo_nlp.py

The quickstart calls `run(prices, out_dir)`; text analysis needs neither, so both are unused.
"""

import pathlib
import sys

import tarmelix_ml as tm

HEADLINES = [
    "Apple beats expectations as record iPhone revenue drives strong growth",
    "Regional lender faces investigation after surprise quarterly loss",
    "Fed signals rate hike soon as inflation stays sticky",
    "Token holders cry rug pull after exchange hack, traders not bullish",
    "Retail apes show diamond hands while stonks rally to the moon today",
]

# The sector whose phrase table suits each headline (single words count in every sector).
SECTORS = ["earnings", "general", "fed", "crypto", "social"]

NEWS = (
    "Acme Corp ($ACME) said on March 15, 2024 that revenue rose 12.5% to $4.2 billion, "
    "ahead of the $3.9B analysts expected. The board approved a $500M buyback and lifted the "
    "dividend by 25 basis points of yield; sales in EUR and JPY grew faster than in USD. "
    "Shares of (ACME) rose 7 percent after hours."
)

TOPICS = ["revenue growth", "rate hike inflation", "crypto hack", "lender investigation",
          "retail stonks"]


def run(prices=None, out_dir=None):
    del prices, out_dir  # text analysis reads neither prices nor files
    analyzer = tm.FinSentimentAnalyzer()
    classifier = tm.ZeroShotClassifier(TOPICS)

    print("== Financial text analysis ==")
    print("headline sentiment (lexicon; sector phrases add 0.3 x their weights):")
    for headline, sector in zip(HEADLINES, SECTORS):
        plain = analyzer.analyze(headline)
        weighted = analyzer.analyze_with_sector(headline, sector)
        topic = classifier.classify(headline)
        print(f"  {headline}")
        print(f"    pos {plain['positive']:.3f}  neg {plain['negative']:.3f}  "
              f"neu {plain['neutral']:.3f}  compound {plain['compound']:+.3f}  "
              f"confidence {plain['confidence']:.3f}  -> {plain['label']}, "
              f"{tm.py_sentiment_label(plain['compound'])}")
        if weighted != plain:
            print(f"    with the {sector!r} phrases: compound {weighted['compound']:+.3f} "
                  f"-> {weighted['label']}, {tm.py_sentiment_label(weighted['compound'])}")
        print(f"    topic: {topic['label']} (p = {topic['score']:.3f})")

    ner = tm.FinancialNER()
    print("entities in a news paragraph (byte offsets):")
    for entity in ner.extract(NEWS):
        print(f"  {entity['entity_type']:9} {entity['text']!r:18} [{entity['start']}, {entity['end']})")
    amounts = ner.extract_amounts(NEWS)
    print("  amounts: " + ", ".join(f"{amount:,.0f}" for amount in amounts))


if __name__ == "__main__":
    run([], pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_output"))
