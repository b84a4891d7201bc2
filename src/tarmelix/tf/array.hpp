#pragma once

// A float32 array of any rank that owns its buffer, stored in row-major (C) order. The buffer
// is a plain heap block so it can be handed to another owner (for example a NumPy array)
// without copying.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tarmelix::tf {

class ArrayF32 {
  public:
    using Shape = std::vector<std::size_t>;

    // An empty one-dimensional array: shape (0).
    ArrayF32();

    // An array of the given shape filled with zeros.
    static ArrayF32 zeros(Shape shape);
    // An array of the given shape whose elements the caller must write before reading; saves
    // a pass over memory when the contents come from a copy anyway.
    static ArrayF32 for_overwrite(Shape shape);
    // An array of the given shape holding a copy of `values` (row-major; sizes must agree).
    static ArrayF32 from_values(Shape shape, std::span<const float> values);

    ArrayF32(const ArrayF32& other);
    ArrayF32& operator=(const ArrayF32& other);
    ArrayF32(ArrayF32&& other) noexcept;
    ArrayF32& operator=(ArrayF32&& other) noexcept;
    ~ArrayF32() = default;

    const Shape& shape() const { return shape_; }
    std::size_t ndim() const { return shape_.size(); }
    // Number of elements: the product of the shape (1 for a zero-dimensional array).
    std::size_t size() const { return size_; }

    float* data() { return data_.get(); }
    const float* data() const { return data_.get(); }
    std::span<float> values() { return {data_.get(), size_}; }
    std::span<const float> values() const { return {data_.get(), size_}; }

    // Gives up the buffer (allocated with new[]; release it with delete[]). The array is left
    // empty with shape (0).
    std::unique_ptr<float[]> release();

  private:
    ArrayF32(Shape shape, std::size_t size, std::unique_ptr<float[]> data);

    Shape shape_;
    std::size_t size_ = 0;
    std::unique_ptr<float[]> data_;
};

// The element count of a shape; throws std::length_error when it does not fit in size_t.
std::size_t element_count(const ArrayF32::Shape& shape);

}  // namespace tarmelix::tf
