/*
 * Implements ArrayF32: every factory sizes its buffer with element_count, which throws on
 * overflow, and hands it to the private constructor that takes ownership. Copies allocate a fresh
 * buffer and copy every element. Moves and release hand the buffer over and reset the source's
 * shape to (0) and its size to 0.
 */
#include "tarmelix/tf/array.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarmelix::tf {

std::size_t element_count(const ArrayF32::Shape& shape) {
    std::size_t count = 1;
    for (std::size_t extent : shape) {
        // The check runs before the multiply so it can never wrap; a zero extent skips it, and
        // once count is 0 it stays 0. An empty shape returns 1, as for a scalar.
        if (extent != 0 && count > std::numeric_limits<std::size_t>::max() / extent)
            throw std::length_error("array shape has too many elements");
        count *= extent;
    }
    return count;
}

// A zero-length array allocation still gives a non-null pointer.
ArrayF32::ArrayF32() : shape_{0}, size_(0), data_(std::make_unique<float[]>(0)) {}

ArrayF32::ArrayF32(Shape shape, std::size_t size, std::unique_ptr<float[]> data)
    : shape_(std::move(shape)), size_(size), data_(std::move(data)) {}

ArrayF32 ArrayF32::zeros(Shape shape) {
    std::size_t size = element_count(shape);
    return ArrayF32(std::move(shape), size, std::make_unique<float[]>(size));
}

ArrayF32 ArrayF32::for_overwrite(Shape shape) {
    std::size_t size = element_count(shape);
    return ArrayF32(std::move(shape), size, std::make_unique_for_overwrite<float[]>(size));
}

ArrayF32 ArrayF32::from_values(Shape shape, std::span<const float> values) {
    // The buffer is allocated before the size check; if the check throws, the unique_ptr frees it.
    ArrayF32 array = for_overwrite(std::move(shape));
    if (values.size() != array.size_)
        throw std::invalid_argument("array values do not match the shape's element count");
    std::copy(values.begin(), values.end(), array.data_.get());
    return array;
}

ArrayF32::ArrayF32(const ArrayF32& other)
    : shape_(other.shape_),
      size_(other.size_),
      data_(std::make_unique_for_overwrite<float[]>(other.size_)) {
    std::copy(other.data_.get(), other.data_.get() + size_, data_.get());
}

ArrayF32& ArrayF32::operator=(const ArrayF32& other) {
    // The copy is built first, so a failed allocation leaves *this unchanged.
    if (this != &other) *this = ArrayF32(other);
    return *this;
}

// A moved-from array is a valid empty array, never one with a null buffer and a stale shape.
ArrayF32::ArrayF32(ArrayF32&& other) noexcept
    : shape_(std::exchange(other.shape_, Shape{0})),
      size_(std::exchange(other.size_, 0)),
      data_(std::move(other.data_)) {}

ArrayF32& ArrayF32::operator=(ArrayF32&& other) noexcept {
    if (this != &other) {
        shape_ = std::exchange(other.shape_, Shape{0});
        size_ = std::exchange(other.size_, 0);
        data_ = std::move(other.data_);
    }
    return *this;
}

std::unique_ptr<float[]> ArrayF32::release() {
    // Shape and size are reset first, so the array reads as empty once the buffer is gone.
    shape_ = Shape{0};
    size_ = 0;
    return std::move(data_);
}

}  // namespace tarmelix::tf
