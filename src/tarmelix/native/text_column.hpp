#pragma once

// A column of texts as the text functions read it: one UTF-8 view per row and which rows are
// missing, over memory the column keeps alive (the Python str objects, or the Arrow arrays a
// stream handed over). Built with the interpreter lock held; read without it.

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tarmelix::native {

class TextColumn {
  public:
    // From a list of str, where rows flagged in `missing` (a bool array as long, or None) may
    // hold anything. Any other element is a TypeError naming its position; a str that cannot
    // be encoded (a lone surrogate) raises Python's UnicodeEncodeError.
    static TextColumn from_list(nanobind::handle list, nanobind::handle missing);

    // From a PyCapsule "arrow_array_stream" of strings (Arrow utf8, large_utf8 or utf8_view),
    // whose nulls are missing rows. The stream is taken over and released with the column.
    static TextColumn from_arrow_stream(nanobind::handle capsule);

    std::size_t size() const { return texts_.size(); }
    std::string_view text(std::size_t row) const { return texts_[row]; }
    bool missing(std::size_t row) const { return missing_[row] != 0; }
    std::size_t total_bytes() const { return total_bytes_; }

  private:
    struct Keeper;  // what the views point into

    void add(std::string_view text) {
        texts_.push_back(text);
        missing_.push_back(0);
        total_bytes_ += text.size();
    }
    void add_missing() {
        texts_.emplace_back();
        missing_.push_back(1);
    }

    std::vector<std::string_view> texts_;
    std::vector<std::uint8_t> missing_;
    std::size_t total_bytes_ = 0;
    std::shared_ptr<Keeper> keeper_;
};

}  // namespace tarmelix::native
