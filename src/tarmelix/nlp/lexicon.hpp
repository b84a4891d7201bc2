#pragma once

// The fixed vocabulary behind the sentiment analyzer: lowercase terms with a positive and a
// negative weight, in one general table and four sector tables.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarmelix::nlp {

struct WeightPair {
    double positive = 0.0;
    double negative = 0.0;
    friend bool operator==(const WeightPair&, const WeightPair&) = default;
};

// Hashing that lets a table be probed with a string_view without building a std::string.
struct TermHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view term) const noexcept {
        return std::hash<std::string_view>{}(term);
    }
};

using TermTable = std::unordered_map<std::string, WeightPair, TermHash, std::equal_to<>>;

class SectorLexicon {
  public:
    // Sums the weights of `word` over all five tables, each component capped at 1. The word is
    // lower-cased first and otherwise used as given (no trimming).
    WeightPair lookup(std::string_view word) const;

    // The same for a word that is already lower-cased: one probe instead of lower-casing again.
    WeightPair lookup_lowercase(std::string_view lowercase_word) const;

    // The table of a sector name (lower-cased, then matched exactly); unknown names select
    // the general table.
    const TermTable& table_for_sector(std::string_view sector) const;

    const TermTable& general() const { return general_; }
    const TermTable& earnings() const { return earnings_; }
    const TermTable& fed() const { return fed_; }
    const TermTable& crypto() const { return crypto_; }
    const TermTable& social() const { return social_; }

  private:
    friend SectorLexicon default_lexicon();
    SectorLexicon() = default;

    TermTable general_;
    TermTable earnings_;
    TermTable fed_;
    TermTable crypto_;
    TermTable social_;
    // Every term of every table with its capped sum, so a word costs one probe. Built once
    // from the five tables in their order, so the sums are the same as probing each table.
    TermTable combined_;
};

// A new lexicon holding the built-in tables.
SectorLexicon default_lexicon();

}  // namespace tarmelix::nlp
