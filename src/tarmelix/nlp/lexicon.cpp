/*
 * Builds the built-in sentiment vocabulary: five term tables filled from fixed lists of lowercase
 * terms, each with a positive and a negative weight, plus a combined table. The combined table
 * holds every term's weights summed over all five tables, with each component capped at 1. Word
 * lookups lower-case the word and probe only that combined table, while table_for_sector hands one
 * sector table to callers that probe phrases. The constructor is private and default_lexicon is
 * its friend, so a lexicon made from scratch always has combined_ built from the five tables
 * before any lookup.
 */
#include "tarmelix/nlp/lexicon.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "tarmelix/common/unicode.hpp"

namespace tarmelix::nlp {
namespace {

using Entries = std::initializer_list<std::pair<const char*, WeightPair>>;

// Reserving the list's size up front spares rehashing while filling. emplace leaves an existing
// key alone, so if one list repeated a term, its first weights would stay.
void fill(TermTable& table, Entries entries) {
    table.reserve(entries.size());
    for (const auto& [term, weights] : entries) table.emplace(term, weights);
}

const Entries kGeneral = {
    {"beat", {0.8, 0.0}},          {"exceeded", {0.9, 0.0}},   {"growth", {0.6, 0.0}},
    {"profit", {0.7, 0.0}},        {"surge", {0.8, 0.0}},      {"rally", {0.7, 0.0}},
    {"outperform", {0.8, 0.0}},    {"upgrade", {0.7, 0.0}},    {"bullish", {0.9, 0.0}},
    {"dividend", {0.4, 0.0}},      {"buyback", {0.5, 0.0}},    {"strong", {0.6, 0.0}},
    {"record", {0.5, 0.0}},        {"innovation", {0.4, 0.0}}, {"expansion", {0.5, 0.0}},
    {"margin", {0.3, 0.0}},        {"missed", {0.0, 0.8}},     {"decline", {0.0, 0.7}},
    {"loss", {0.0, 0.8}},          {"drop", {0.0, 0.6}},       {"crash", {0.0, 0.9}},
    {"bearish", {0.0, 0.9}},       {"downgrade", {0.0, 0.8}},  {"debt", {0.0, 0.4}},
    {"default", {0.0, 0.9}},       {"bankruptcy", {0.0, 1.0}}, {"litigation", {0.0, 0.6}},
    {"investigation", {0.0, 0.5}}, {"layoff", {0.0, 0.7}},     {"cuts", {0.0, 0.5}},
    {"warning", {0.0, 0.5}},       {"risk", {0.0, 0.3}},
};

// Several earnings terms weigh on both sides, so one word can add to both sums. "quarterly" is
// stored with zero weights, which looks the same as an absent word.
const Entries kEarnings = {
    {"eps", {0.5, 0.3}},
    {"guidance", {0.3, 0.4}},
    {"outlook", {0.3, 0.3}},
    {"revenue", {0.3, 0.2}},
    {"forecast", {0.2, 0.3}},
    {"earnings", {0.3, 0.3}},
    {"quarterly", {0.0, 0.0}},
    {"sequential", {0.1, 0.1}},
    {"year-over-year", {0.2, 0.1}},
    {"yoy", {0.2, 0.1}},
    {"above expectations", {0.9, 0.0}},
    {"below expectations", {0.0, 0.9}},
    {"in-line", {0.2, 0.0}},
};

// Most entries here are multi-word phrases, and sentiment scoring reaches them through its phrase
// windows over a sector table.
const Entries kFed = {
    {"rate hike", {0.0, 0.5}},
    {"rate cut", {0.6, 0.0}},
    {"hawkish", {0.0, 0.7}},
    {"dovish", {0.7, 0.0}},
    {"tightening", {0.0, 0.6}},
    {"easing", {0.6, 0.0}},
    {"inflation", {0.0, 0.5}},
    {"disinflation", {0.5, 0.0}},
    {"recession", {0.0, 0.8}},
    {"soft landing", {0.7, 0.0}},
    {"hard landing", {0.0, 0.8}},
    {"quantitative easing", {0.5, 0.0}},
    {"quantitative tightening", {0.0, 0.5}},
    {"pause", {0.3, 0.0}},
    {"patience", {0.3, 0.0}},
    {"data dependent", {0.1, 0.1}},
};

// "fud" appears here and in the social list, so its combined negative weight is 0.6 + 0.5 = 1.1,
// which is capped to 1.0.
const Entries kCrypto = {
    {"halving", {0.6, 0.0}},     {"bull run", {0.8, 0.0}}, {"pump", {0.6, 0.3}},
    {"dump", {0.0, 0.8}},        {"rug pull", {0.0, 1.0}}, {"hack", {0.0, 0.9}},
    {"exploit", {0.0, 0.8}},     {"tvl", {0.4, 0.0}},      {"apy", {0.5, 0.0}},
    {"staking", {0.3, 0.0}},     {"airdrop", {0.5, 0.0}},  {"fomo", {0.4, 0.2}},
    {"fud", {0.0, 0.6}},         {"dyor", {0.0, 0.0}},     {"rekt", {0.0, 0.8}},
    {"to the moon", {0.9, 0.0}},
};

const Entries kSocial = {
    {"apes", {0.5, 0.0}},        {"diamond hands", {0.7, 0.0}},
    {"paper hands", {0.0, 0.7}}, {"yolo", {0.5, 0.3}},
    {"stonks", {0.6, 0.0}},      {"bagholder", {0.0, 0.8}},
    {"tendies", {0.6, 0.0}},     {"dd", {0.3, 0.0}},
    {"shill", {0.1, 0.3}},       {"fud", {0.0, 0.5}},
    {"hopium", {0.5, 0.2}},
};

}  // namespace

SectorLexicon default_lexicon() {
    SectorLexicon lexicon;
    fill(lexicon.general_, kGeneral);
    fill(lexicon.earnings_, kEarnings);
    fill(lexicon.fed_, kFed);
    fill(lexicon.crypto_, kCrypto);
    fill(lexicon.social_, kSocial);

    // Sum in table order, then cap: the same arithmetic as probing the tables one by one.
    for (const TermTable* table : {&lexicon.general_, &lexicon.earnings_, &lexicon.fed_,
                                   &lexicon.crypto_, &lexicon.social_}) {
        for (const auto& [term, weights] : *table) {
            // The first visit to a term default-constructs a zero WeightPair, which the loop then
            // adds into. The order within a table does not matter because a term appears at most
            // once per table.
            WeightPair& sum = lexicon.combined_[term];
            sum.positive += weights.positive;
            sum.negative += weights.negative;
        }
    }
    // The cap is applied once, after all the sums. For non-negative weights this gives the same
    // result as capping after every addition.
    for (auto& [term, sum] : lexicon.combined_) {
        sum.positive = std::min(sum.positive, 1.0);
        sum.negative = std::min(sum.negative, 1.0);
    }
    return lexicon;
}

WeightPair SectorLexicon::lookup_lowercase(std::string_view lowercase_word) const {
    // An unknown word gives zero weights, the same as a listed word whose weights are both zero.
    const auto found = combined_.find(lowercase_word);
    return found == combined_.end() ? WeightPair{} : found->second;
}

WeightPair SectorLexicon::lookup(std::string_view word) const {
    return lookup_lowercase(unicode::to_lower(word));
}

// The name is lower-cased and then compared exactly, so "Central_Bank" selects fed_. Any name not
// listed, including one with surrounding spaces, selects general_.
const TermTable& SectorLexicon::table_for_sector(std::string_view sector) const {
    const std::string name = unicode::to_lower(sector);
    if (name == "earnings" || name == "earnings_call") return earnings_;
    if (name == "fed" || name == "central_bank" || name == "monetary") return fed_;
    if (name == "crypto" || name == "defi" || name == "web3") return crypto_;
    if (name == "social" || name == "reddit" || name == "twitter") return social_;
    return general_;
}

}  // namespace tarmelix::nlp
