// The text surface: sentiment and entities of a whole column of texts in one call, texts spread
// over a few threads with the interpreter lock released. Results are arrays, one row per text
// (sentiment) or per entity; the Python side (tarmelix.text) makes them frames.

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tarmelix/common/nan.hpp"
#include "tarmelix/native/columns.hpp"
#include "tarmelix/native/ndarrays.hpp"
#include "tarmelix/native/parallel.hpp"
#include "tarmelix/native/surfaces.hpp"
#include "tarmelix/native/text_column.hpp"
#include "tarmelix/nlp/ner.hpp"
#include "tarmelix/nlp/sentiment.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tarmelix::native {
namespace {

// The texts as a column: a list (with the flags of its missing rows) or an Arrow stream.
TextColumn column_of(nb::handle texts, nb::handle missing) {
    if (PyCapsule_CheckExact(texts.ptr())) return TextColumn::from_arrow_stream(texts);
    return TextColumn::from_list(texts, missing);
}

// The rows of a column in ranges of about equal text bytes, several per thread so the threads
// finish together.
struct RowRanges {
    std::vector<std::size_t> starts{0};  // range i is [starts[i], starts[i + 1])
    std::size_t threads;

    RowRanges(const TextColumn& column, std::size_t requested_threads) {
        const std::size_t rows = column.size();
        const std::size_t weight = column.total_bytes() + rows;
        threads = threads_for_table(weight, requested_threads, std::max<std::size_t>(rows, 1));
        const std::size_t wanted = std::max<std::size_t>(1, threads == 1 ? 1 : threads * 16);
        const std::size_t per_range = weight / wanted + 1;
        std::size_t filled = 0;
        for (std::size_t row = 0; row + 1 < rows; ++row) {
            filled += column.text(row).size() + 1;
            if (filled >= per_range) {
                starts.push_back(row + 1);
                filled = 0;
            }
        }
        starts.push_back(rows);
    }

    std::size_t count() const { return starts.size() - 1; }

    // Calls task(range, first, last) for every range on the thread pool, the lock released.
    template <class Task>
    void run(const Task& task) const {
        nb::gil_scoped_release unlocked;
        parallel_for(count(), threads, [&](std::size_t, std::size_t range) {
            task(range, starts[range], starts[range + 1]);
        });
    }
};

// ---- sentiment ----

// Five shares per text (positive, negative, neutral, compound, confidence; NaN for a missing
// text), share by share, and the label's code (the order of sentiment_labels; -1 for a
// missing text).
std::tuple<NewArray<double>, NewArray<std::int8_t>> sentiment(nb::handle texts, nb::handle missing,
                                                              nb::handle sector_name,
                                                              std::size_t threads) {
    // The sector as a str or None (a handle rather than an optional string, which GCC's
    // analysis under the sanitizers takes for uninitialised).
    std::optional<std::string> sector;
    if (!sector_name.is_none()) sector = nb::cast<std::string>(sector_name);
    const TextColumn column = column_of(texts, missing);
    const std::size_t rows = column.size();
    std::vector<double> shares(rows * 5);
    std::vector<std::int8_t> labels(rows);
    const nlp::FinSentimentAnalyzer analyzer;
    RowRanges(column, threads).run([&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t row = first; row < last; ++row) {
            // Share k of row r at k * rows + r: one contiguous column per share.
            auto out = [&](std::size_t k) -> double& { return shares[k * rows + row]; };
            if (column.missing(row)) {
                for (std::size_t k = 0; k < 5; ++k) out(k) = kNaN;
                labels[row] = -1;
                continue;
            }
            const nlp::SentimentScore s =
                sector ? analyzer.analyze_with_sector(column.text(row), *sector)
                       : analyzer.analyze(column.text(row));
            out(0) = s.positive;
            out(1) = s.negative;
            out(2) = s.neutral;
            out(3) = s.compound;
            out(4) = s.confidence;
            labels[row] = static_cast<std::int8_t>(nlp::label_of(s));
        }
    });
    return {owning_array(std::move(shares)), owning_array(std::move(labels))};
}

// ---- entities ----

// The entities of a range of texts, in row order then as extract gives them.
struct EntityRows {
    std::vector<std::int64_t> doc;
    std::vector<std::int8_t> type;
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> end;
    std::vector<std::uint8_t> text_bytes;  // every entity's text in UTF-8, one after the other
    std::vector<std::size_t> text_ends;    // where each one ends in text_bytes
};

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Per entity: the text's row, its type's code (the order of entity_types), its byte range and,
// with `with_text`, its text: (offsets, bytes), entity i being bytes[offsets[i]:offsets[i + 1]]
// in UTF-8 (Arrow's large_string layout, which the Python side wraps without a copy); None
// without.
using TextPieces = std::tuple<NewArray<std::int64_t>, NewArray<std::uint8_t>>;

std::tuple<NewArray<std::int64_t>, NewArray<std::int8_t>, NewArray<std::int64_t>,
           NewArray<std::int64_t>, std::optional<TextPieces>>
entities(nb::handle texts, nb::handle missing, bool with_text, std::size_t threads) {
    const TextColumn column = column_of(texts, missing);
    const nlp::FinancialNER ner;
    const RowRanges ranges(column, threads);
    std::vector<EntityRows> parts(ranges.count());  // each range writes its own
    ranges.run([&](std::size_t range, std::size_t first, std::size_t last) {
        EntityRows& rows = parts[range];
        std::vector<nlp::EntitySpan> spans;
        for (std::size_t row = first; row < last; ++row) {
            if (column.missing(row)) continue;
            const std::string_view doc = column.text(row);
            ner.extract_spans(doc, spans);
            for (const nlp::EntitySpan& e : spans) {
                rows.doc.push_back(static_cast<std::int64_t>(row));
                rows.type.push_back(static_cast<std::int8_t>(e.entity_type));
                rows.start.push_back(static_cast<std::int64_t>(e.start));
                rows.end.push_back(static_cast<std::int64_t>(e.end));
                if (with_text) {
                    const std::string_view piece = nlp::entity_text(doc, e);
                    rows.text_bytes.insert(rows.text_bytes.end(), piece.begin(), piece.end());
                    rows.text_ends.push_back(rows.text_bytes.size());
                }
            }
        }
    });

    EntityRows all;
    std::vector<std::int64_t> text_offsets{0};
    for (EntityRows& part : parts) {
        append(all.doc, part.doc);
        append(all.type, part.type);
        append(all.start, part.start);
        append(all.end, part.end);
        if (with_text) {
            const auto base = static_cast<std::int64_t>(all.text_bytes.size());
            append(all.text_bytes, part.text_bytes);
            for (std::size_t end : part.text_ends)
                text_offsets.push_back(base + static_cast<std::int64_t>(end));
        }
        part = {};
    }
    std::optional<TextPieces> text;
    if (with_text)
        text.emplace(owning_array(std::move(text_offsets)),
                     owning_array(std::move(all.text_bytes)));
    return {owning_array(std::move(all.doc)), owning_array(std::move(all.type)),
            owning_array(std::move(all.start)), owning_array(std::move(all.end)), std::move(text)};
}

// The str of each UTF-8 piece data[offsets[i]:offsets[i + 1]], for tables without Arrow.
nb::typed<nb::list, nb::str> strings_of(
    const nb::ndarray<const std::int64_t, nb::ndim<1>, nb::device::cpu>& offsets,
    const nb::ndarray<const std::uint8_t, nb::ndim<1>, nb::device::cpu>& data) {
    nb::typed<nb::list, nb::str> out;
    const std::size_t count = offsets.shape(0) == 0 ? 0 : offsets.shape(0) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t begin = offsets(i);
        const std::int64_t end = offsets(i + 1);
        if (begin < 0 || end < begin || static_cast<std::size_t>(end) > data.shape(0))
            throw nb::value_error("offsets outside the data");
        out.append(nb::str(reinterpret_cast<const char*>(data.data()) + begin,
                           static_cast<std::size_t>(end - begin)));
    }
    return out;
}

}  // namespace

void define_text(nb::module_& m) {
    m.def("sentiment", &sentiment, "texts"_a, "missing"_a.none(), "sector"_a.none(), "threads"_a);
    m.def("entities", &entities, "texts"_a, "missing"_a.none(), "with_text"_a, "threads"_a);
    m.def("strings_of", &strings_of, "offsets"_a, "data"_a);
    m.def("sentiment_columns", [] {
        return std::vector<std::string_view>(nlp::kSentimentKeys.begin(),
                                             nlp::kSentimentKeys.end());
    });
    m.def("sentiment_labels", [] {
        return std::vector<std::string_view>(nlp::kSentimentLabelNames.begin(),
                                             nlp::kSentimentLabelNames.end());
    });
    m.def("entity_types", [] {
        return std::vector<std::string_view>(nlp::kEntityTypeNames.begin(),
                                             nlp::kEntityTypeNames.end());
    });
}

}  // namespace tarmelix::native
