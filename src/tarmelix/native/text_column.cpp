/*
 * Builds a TextColumn from a Python list of str or from an Arrow C stream capsule. Each row is
 * recorded through add or add_missing as a string_view plus a missing flag. The memory behind the
 * views is held by a shared Keeper. For lists it is the str objects; for Arrow it is the imported
 * stream, its schema and every chunk read. Every copy of the column shares keeper_, so the views
 * stay valid while any copy lives. Both builders call the Python C API.
 */
#include "tarmelix/native/text_column.hpp"

#include <cstring>
#include <string>

#include "tarmelix/common/utf8.hpp"

// The Arrow C data and stream interfaces: plain structs whose layout the Arrow project fixes
// for every producer and consumer (guarded so that a header defining them elsewhere wins).
extern "C" {
#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE
struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    int64_t flags;
    int64_t n_children;
    struct ArrowSchema** children;
    struct ArrowSchema* dictionary;
    void (*release)(struct ArrowSchema*);
    void* private_data;
};
struct ArrowArray {
    int64_t length;
    int64_t null_count;
    int64_t offset;
    int64_t n_buffers;
    int64_t n_children;
    const void** buffers;
    struct ArrowArray** children;
    struct ArrowArray* dictionary;
    void (*release)(struct ArrowArray*);
    void* private_data;
};
#endif
#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE
struct ArrowArrayStream {
    int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
    int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
    const char* (*get_last_error)(struct ArrowArrayStream*);
    void (*release)(struct ArrowArrayStream*);
    void* private_data;
};
#endif
}

namespace nb = nanobind;

namespace tarmelix::native {

// Owns whatever the views point into. It cannot be copied, because a copy would call the same
// Arrow release callbacks twice.
struct TextColumn::Keeper {
    std::vector<nb::object> strings;  // the str objects the views point into
    ArrowArrayStream stream{};
    ArrowSchema schema{};
    // Arrow lets a consumer move these structs by copying them bitwise, so each copy in this
    // vector is the one that gets released.
    std::vector<ArrowArray> chunks;

    Keeper() = default;
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    // Releases chunks before the schema and stream they came from. A null release marks a struct
    // that was already released or never filled, such as a schema left zeroed by a failed
    // get_schema.
    ~Keeper() {
        for (ArrowArray& chunk : chunks)
            if (chunk.release != nullptr) chunk.release(&chunk);
        if (schema.release != nullptr) schema.release(&schema);
        if (stream.release != nullptr) stream.release(&stream);
    }
};

namespace {

// Row 3 gives "texts[3]". On the Arrow path the row is counted across all chunks read so far.
std::string position(std::size_t row) { return "texts[" + std::to_string(row) + "]"; }

// Where a stream's strings lie, by their Arrow layout.
enum class StringLayout { Offsets32, Offsets64, Views };

// "u" means int32 offsets (utf8), "U" means int64 offsets (large_utf8) and "vu" means 16-byte
// views (utf8_view). A null format is treated as empty and rejected like any other type.
StringLayout layout_of(const char* format) {
    const std::string_view f = format == nullptr ? "" : format;
    if (f == "u") return StringLayout::Offsets32;
    if (f == "U") return StringLayout::Offsets64;
    if (f == "vu") return StringLayout::Views;
    throw nb::type_error(
        ("texts must hold strings; the Arrow stream holds type '" + std::string(f) + "'").c_str());
}

// `i` already includes the chunk's offset. With offsets, row i spans offsets[i] to offsets[i+1] of
// buffers[2]. For example, offsets {0,3,3,8} give row 1 empty and row 2 bytes 3 to 8.
std::string_view string_at(const ArrowArray& chunk, StringLayout layout, std::int64_t i) {
    const auto* data = static_cast<const char*>(chunk.buffers[2]);
    switch (layout) {
        case StringLayout::Offsets32: {
            const auto* offsets = static_cast<const std::int32_t*>(chunk.buffers[1]);
            return {data + offsets[i], static_cast<std::size_t>(offsets[i + 1] - offsets[i])};
        }
        case StringLayout::Offsets64: {
            const auto* offsets = static_cast<const std::int64_t*>(chunk.buffers[1]);
            return {data + offsets[i], static_cast<std::size_t>(offsets[i + 1] - offsets[i])};
        }
        case StringLayout::Views: {
            // 16 bytes a row: the length, then up to 12 bytes inline, or a prefix, the index of
            // a data buffer (after the validity and view buffers) and an offset into it.
            const auto* view = static_cast<const unsigned char*>(chunk.buffers[1]) + 16 * i;
            std::int32_t length = 0, buffer = 0, offset = 0;
            std::memcpy(&length, view, 4);
            // A short string is stored whole in the view, starting after the 4 length bytes.
            if (length <= 12)
                return {reinterpret_cast<const char*>(view + 4), static_cast<std::size_t>(length)};
            std::memcpy(&buffer, view + 8, 4);
            std::memcpy(&offset, view + 12, 4);
            // Buffer index 0 is the first data buffer, buffers[2].
            const auto* bytes = static_cast<const char*>(chunk.buffers[2 + buffer]);
            return {bytes + offset, static_cast<std::size_t>(length)};
        }
    }
    return {};
}

// With no nulls or no validity buffer, every row is valid. Bits are least significant first: row
// 10 is bit 2 of byte 1, and a 0 bit means null.
bool is_null(const ArrowArray& chunk, std::int64_t i) {
    if (chunk.null_count == 0 || chunk.buffers[0] == nullptr) return false;
    const auto* validity = static_cast<const std::uint8_t*>(chunk.buffers[0]);
    return ((validity[i >> 3] >> (i & 7)) & 1) == 0;
}

}  // namespace

TextColumn TextColumn::from_list(nb::handle list, nb::handle missing) {
    PyObject* const items = list.ptr();
    if (!PyList_Check(items)) throw nb::type_error("texts must be a list");
    const std::size_t rows = static_cast<std::size_t>(PyList_GET_SIZE(items));
    // The flags of the rows that may hold anything, read while this call holds the array.
    struct Flags {
        Py_buffer view{};
        bool held = false;
        ~Flags() {
            if (held) PyBuffer_Release(&view);
        }
    } flags;
    if (!missing.is_none()) {
        // view.len counts bytes, so each flag is read as one byte and any nonzero byte marks the
        // row missing.
        if (PyObject_GetBuffer(missing.ptr(), &flags.view, PyBUF_C_CONTIGUOUS) != 0)
            throw nb::python_error();
        // Set only after a successful GetBuffer, so the destructor releases the buffer on every
        // later throw and never releases one that was not acquired.
        flags.held = true;
        if (static_cast<std::size_t>(flags.view.len) != rows)
            throw nb::value_error("missing must have one flag per text");
    }
    const auto* skip = flags.held ? static_cast<const std::uint8_t*>(flags.view.buf) : nullptr;

    TextColumn column;
    // Created even for an empty list, so every column has a Keeper.
    column.keeper_ = std::make_shared<Keeper>();
    column.keeper_->strings.reserve(rows);
    column.texts_.reserve(rows);
    column.missing_.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        // A reference of our own: the list may change once the lock is released.
        nb::object item = nb::borrow(PyList_GET_ITEM(items, static_cast<Py_ssize_t>(row)));
        // Flagged rows are neither type-checked nor kept in strings.
        if (skip != nullptr && skip[row] != 0) {
            column.add_missing();
            continue;
        }
        if (!PyUnicode_Check(item.ptr()))
            throw nb::type_error(
                (position(row) + " must be str, got " + std::string(Py_TYPE(item.ptr())->tp_name))
                    .c_str());
        Py_ssize_t length = 0;
        // The UTF-8 is cached inside the str object and lives as long as the object does, which is
        // why the item is kept below. A failure leaves a Python error set, which python_error
        // rethrows.
        const char* utf8 = PyUnicode_AsUTF8AndSize(item.ptr(), &length);
        if (utf8 == nullptr) throw nb::python_error();
        column.add({utf8, static_cast<std::size_t>(length)});
        column.keeper_->strings.push_back(std::move(item));
    }
    return column;
}

TextColumn TextColumn::from_arrow_stream(nb::handle capsule) {
    auto* given =
        static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.ptr(), "arrow_array_stream"));
    if (given == nullptr) throw nb::python_error();
    // A released stream has a null release, the Arrow marker of a consumed stream.
    if (given->release == nullptr) throw nb::value_error("the Arrow stream was already consumed");

    TextColumn column;
    column.keeper_ = std::make_shared<Keeper>();
    Keeper& keeper = *column.keeper_;
    // From here the column's Keeper owns the stream. Any later throw (a failed read, a non-string
    // type, invalid UTF-8) releases the stream, the schema and the chunks read so far.
    keeper.stream = *given;  // taken over: the capsule no longer releases it
    given->release = nullptr;

    // Returns the error rather than throwing it, so each call site reads "throw failed(...)". The
    // stream's own message is appended when it gives one.
    auto failed = [&](const char* what) {
        const char* detail = keeper.stream.get_last_error(&keeper.stream);
        return nb::value_error((std::string("reading the Arrow stream: ") + what +
                                (detail != nullptr ? std::string(": ") + detail : ""))
                                   .c_str());
    };
    if (keeper.stream.get_schema(&keeper.stream, &keeper.schema) != 0) throw failed("schema");
    // The type is checked before any chunk is read.
    const StringLayout layout = layout_of(keeper.schema.format);
    while (true) {
        ArrowArray chunk{};
        if (keeper.stream.get_next(&keeper.stream, &chunk) != 0) throw failed("next array");
        if (chunk.release == nullptr) break;  // the end of the stream
        // Stored before its rows are read, so a throw inside the loop still releases it.
        keeper.chunks.push_back(chunk);
        column.texts_.reserve(column.texts_.size() + static_cast<std::size_t>(chunk.length));
        column.missing_.reserve(column.missing_.size() + static_cast<std::size_t>(chunk.length));
        // Positions are absolute within the buffers, which is what string_at and is_null expect.
        for (std::int64_t i = chunk.offset; i < chunk.offset + chunk.length; ++i) {
            if (is_null(chunk, i)) {
                column.add_missing();
                continue;
            }
            const std::string_view text = string_at(chunk, layout, i);
            // Arrow promises UTF-8 but does not check it; the scanners need it.
            if (!utf8::is_valid(text))
                throw nb::value_error((position(column.size()) + " is not valid UTF-8").c_str());
            column.add(text);
        }
    }
    return column;
}

}  // namespace tarmelix::native
