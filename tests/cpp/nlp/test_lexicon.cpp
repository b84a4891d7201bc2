/*
 * Checks the built-in sector lexicon: the size and weight range of its five term tables, how
 * lookup combines a word's weights across tables, and how a sector name picks a table. One lexicon
 * is built on first use and shared by all tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarmelix/nlp/lexicon.hpp"

namespace {

using tarmelix::nlp::default_lexicon;
using tarmelix::nlp::SectorLexicon;
using tarmelix::nlp::WeightPair;

// A function-local static is initialised once, on the first call, so the tables are built a single
// time.
const SectorLexicon& lexicon() {
    static const SectorLexicon instance = default_lexicon();
    return instance;
}

TEST(Lexicon, HoldsTheBuiltInTables) {
    const SectorLexicon& lx = lexicon();
    EXPECT_EQ(lx.general().size(), 32u);
    EXPECT_EQ(lx.earnings().size(), 13u);
    EXPECT_EQ(lx.fed().size(), 16u);
    EXPECT_EQ(lx.crypto().size(), 16u);
    EXPECT_EQ(lx.social().size(), 11u);
    // The general table is purely positive or purely negative per term.
    for (const auto& [term, w] : lx.general())
        EXPECT_TRUE(w.positive == 0.0 || w.negative == 0.0) << term;
    for (const auto* table : {&lx.general(), &lx.earnings(), &lx.fed(), &lx.crypto(), &lx.social()})
        for (const auto& [term, w] : *table) {
            EXPECT_GE(w.positive, 0.0);
            EXPECT_LE(w.positive, 1.0);
            EXPECT_GE(w.negative, 0.0);
            EXPECT_LE(w.negative, 1.0);
        }
}

// Lookup lower-cases the word, adds its weights from every table it appears in and caps each side
// at 1: fud is 0.6 + 0.5 = 1.1, reported as 1.0. Multi-word terms are looked up whole, and
// surrounding punctuation or spaces make the word miss.
TEST(Lexicon, LookupSumsOverTablesAndCaps) {
    const std::pair<std::string, WeightPair> cases[] = {
        {"bullish", {0.9, 0.0}},
        {"Bullish", {0.9, 0.0}},
        {"BULLISH", {0.9, 0.0}},
        {"fud", {0.0, 1.0}},  // 0.6 crypto + 0.5 social, capped
        {"FUD", {0.0, 1.0}},
        {"earnings", {0.3, 0.3}},
        {"eps", {0.5, 0.3}},
        {"hawkish", {0.0, 0.7}},  // sector words count in every lookup
        {"year-over-year", {0.2, 0.1}},
        {"bankruptcy", {0.0, 1.0}},
        {"quarterly", {0.0, 0.0}},
        {"dyor", {0.0, 0.0}},
        {"", {0.0, 0.0}},
        {"beat,", {0.0, 0.0}},  // no punctuation is removed here
        {" beat", {0.0, 0.0}},
        {"rate hike", {0.0, 0.5}},
        {"To The Moon", {0.9, 0.0}},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(lexicon().lookup(word), expected) << word;
}

// Names are lower-cased, then matched exactly against the listed aliases. Anything else gets the
// general table, including the empty name, a padded name, or a space in place of the underscore.
TEST(Lexicon, TableForSectorLowerCasesThenMatchesExactly) {
    const SectorLexicon& lx = lexicon();
    const std::pair<const char*, const tarmelix::nlp::TermTable*> cases[] = {
        {"earnings", &lx.earnings()},
        {"Earnings_Call", &lx.earnings()},
        {"fed", &lx.fed()},
        {"CENTRAL_BANK", &lx.fed()},
        {"Monetary", &lx.fed()},
        {"Crypto", &lx.crypto()},
        {"DeFi", &lx.crypto()},
        {"WEB3", &lx.crypto()},
        {"social", &lx.social()},
        {"Reddit", &lx.social()},
        {"twitter", &lx.social()},
        {"", &lx.general()},
        {" fed", &lx.general()},
        {"central bank", &lx.general()},
        {"technology", &lx.general()},
        {"earnings ", &lx.general()},
    };
    // Addresses are compared, so the function must return the stored table itself.
    for (const auto& [sector, table] : cases)
        EXPECT_EQ(&lx.table_for_sector(sector), table) << '"' << sector << '"';
}

}  // namespace
