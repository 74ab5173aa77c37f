/*
 * Keeps the latest value of each shader constant on the CPU side and sends it to the constant
 * table on request. Setters compare the new value with the stored one and raise changed_; commit
 * uploads and lowers it again. The array classes also track count_, the extent written since the
 * last commit, which bounds the upload and returns to zero afterwards. Nothing is uploaded until
 * the target has both a device and a table.
 */
#include "core/render/resources/vertex_data.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/render/shaders/shader_globals.h"

namespace {

// Float comparison: a NaN never equals anything, so it always counts as a change.
bool same_float(float a, float b) {
    // Zero and negative zero compare equal here, so a change of sign alone is not stored.
    return a == b;
}

// Byte comparison, so a NaN with the same bits counts as unchanged while 0.0 and -0.0 differ, the
// reverse of same_float in both cases.
bool same_bits(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// An array index the value arrays can hold; others are refused with a log line.
bool index_fits(int32_t index, int32_t capacity, const char* what) {
    if (index >= 0 && index < capacity) return true;
    log_error("Shader constant %s index %i is outside 0..%i", what, index, capacity - 1);
    return false;
}

// Clamps the declared element count: with a capacity of 32, -1 gives 0 and 40 gives 32.
int32_t initial_count(int32_t elements, int32_t capacity) {
    return std::min(std::max(elements, 0), capacity);
}

// Room for the element at an index the capacity allows.
template <typename T>
void grow_to_index(std::vector<T>& values, int32_t index) {
    // Only ever grows: index 9 in a vector of 4 resizes it to 10. Callers run index_fits first,
    // because a negative index would become a huge size in this cast.
    if (static_cast<size_t>(index) >= values.size()) values.resize(static_cast<size_t>(index) + 1);
}

}  // namespace

VertexData::VertexData(const VertexDataTarget& target, int32_t elements, int32_t register_index)
    : elements_(elements), target_(target) {
    // The slots must be marked free before add_register runs, since it searches for the first
    // kNoRegister entry and the array has no initialiser of its own.
    for (uint16_t& slot : registers_) slot = kNoRegister;
    add_register(register_index);
}

void VertexData::add_register(int32_t register_index) {
    // 0xFFFF is refused along with larger numbers because it marks a free slot. Repeats are not
    // detected: the same register added twice takes two slots.
    if (register_index < 0 || register_index >= kNoRegister) return;
    for (uint16_t& slot : registers_) {
        if (slot == kNoRegister) {
            slot = static_cast<uint16_t>(register_index);
            return;
        }
    }
}

void VertexDataScalar::set(float value) {
    // The comparison only counts while no change is pending. After a commit of 1, setting 2 and
    // then 1 leaves changed_ raised, so the next commit sends 1 again.
    if (!changed_ && same_float(value_, value)) return;
    value_ = value;
    changed_ = true;
}

void VertexDataScalar::commit(bool only_if_changed) {
    // commit(false) sends the value whatever the flag says, which is how an unchanged value can
    // reach a device given later through set_device.
    if (only_if_changed && !changed_) return;
    if (can_upload()) target_.table->set_float(*target_.device, target_.handle, value_);
    changed_ = false;
}

// The base gets an element count of 1, so element_count() does not give the array's size; length()
// does. count_ and length_ read values_ and each other, so the members must stay declared in this
// order.
VertexDataScalarArray::VertexDataScalarArray(const VertexDataTarget& target, int32_t elements,
                                             int32_t register_index)
    : VertexData(target, 1, register_index),
      values_(static_cast<size_t>(initial_count(elements, kCapacity))),
      count_(static_cast<int32_t>(values_.size())),
      length_(count_) {}

void VertexDataScalarArray::set_array_scalar(float value, int32_t index) {
    if (!index_fits(index, kCapacity, "scalar")) return;
    grow_to_index(values_, index);
    // An index at or past count_ has not been covered since the last commit, so it is stored
    // without comparing. After a commit count_ is 0; writing index 5 makes it 6, and the next
    // commit sends elements 0 to 5, the first five with their earlier values.
    if (index >= count_) {
        count_ = index + 1;
    } else if (!changed_ && same_float(values_[index], value)) {
        return;
    }
    values_[index] = value;
    changed_ = true;
}

void VertexDataScalarArray::commit(bool only_if_changed) {
    if (only_if_changed && !changed_) return;
    if (can_upload() && count_ > 0) {
        target_.table->set_float_array(*target_.device, target_.handle, values_.data(),
                                       static_cast<uint32_t>(count_));
    }
    changed_ = false;
    // With the count at zero, even commit(false) uploads nothing until another element is written.
    count_ = 0;
}

void VertexDataVector::set_vec3(const Vector3& value) {
    if (!changed_ && same_float(value_.x, value.x) && same_float(value_.y, value.y) &&
        same_float(value_.z, value.z) && same_float(value_.w, 1.0f)) {
        return;
    }
    // w is forced to 1 here, whereas set_xyz leaves the stored w alone.
    value_ = Vector4{value.x, value.y, value.z, 1.0f};
    changed_ = true;
}

void VertexDataVector::set_bits(const float* value, int32_t components) {
    // The vector is treated as four floats in a row, so x, y, z and w must stay adjacent and in
    // that order. With 3 components, w is neither compared nor written.
    float* stored = &value_.x;
    if (!changed_ && same_bits(stored, value, sizeof(float) * components)) return;
    std::memcpy(stored, value, sizeof(float) * components);
    changed_ = true;
}

void VertexDataVector::set_xyzw(float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    set_bits(value, 4);
}

void VertexDataVector::set_vec4(const float* value) {
    set_bits(value, 4);
}

void VertexDataVector::set_xyz(const Vector3& value) {
    const float xyz[3] = {value.x, value.y, value.z};
    set_bits(xyz, 3);
}

void VertexDataVector::commit(bool only_if_changed) {
    if (only_if_changed && !changed_) return;
    if (can_upload()) target_.table->set_vector(*target_.device, target_.handle, &value_.x);
    changed_ = false;
}

VertexDataVectorArray::VertexDataVectorArray(const VertexDataTarget& target, int32_t elements,
                                             int32_t register_index)
    : VertexData(target, 1, register_index),
      values_(static_cast<size_t>(initial_count(elements, kCapacity))),
      count_(static_cast<int32_t>(values_.size())),
      length_(count_) {}

void VertexDataVectorArray::set_array_vec3(const Vector3& value, int32_t index) {
    if (!index_fits(index, kCapacity, "vector")) return;
    grow_to_index(values_, index);
    Vector4& stored = values_[index];
    // Follows the same extent rule as the scalar array: a write past count_ extends the upload and
    // skips the comparison.
    if (index >= count_) {
        count_ = index + 1;
    } else if (!changed_ && same_float(stored.x, value.x) && same_float(stored.y, value.y) &&
               same_float(stored.z, value.z) && same_float(stored.w, 1.0f)) {
        return;
    }
    stored = Vector4{value.x, value.y, value.z, 1.0f};
    changed_ = true;
}

void VertexDataVectorArray::commit(bool only_if_changed) {
    if (only_if_changed && !changed_) return;
    if (can_upload() && count_ > 0) {
        target_.table->set_vector_array(*target_.device, target_.handle, &values_[0].x,
                                        static_cast<uint32_t>(count_));
    }
    changed_ = false;
    count_ = 0;
}

void VertexDataMatrix::set_bits(const Matrix4& matrix) {
    if (!changed_ && same_bits(&value_, &matrix, sizeof(Matrix4))) return;
    value_ = matrix;
    changed_ = true;
}

void VertexDataMatrix::set_matrix(const Matrix4& matrix, int32_t mode) {
    // The upload differs with the flag even when the value does not.
    bool was_transposed = transposed_;
    // Set before the switch, so a mode the switch ignores still clears the transposed flag, and
    // that alone can mark the value as changed.
    transposed_ = mode == kMatrixTransposed;
    if (was_transposed != transposed_) changed_ = true;
    switch (mode) {
        case kMatrixPlain:
        case kMatrixTransposed:
            set_bits(matrix);
            break;
        case kMatrixViewProjection:
            // Without globals the previous matrix is kept.
            if (target_.globals) {
                Matrix4 world_view;
                // The view is applied to the matrix first and the projection to that result;
                // matrix products depend on operand order, so these calls cannot be swapped.
                matrix4_multiply(world_view, target_.globals->view, matrix);
                Matrix4 product;
                matrix4_multiply(product, target_.globals->projection, world_view);
                set_bits(product);
            }
            break;
        case kMatrixView:
            if (target_.globals) {
                Matrix4 product;
                matrix4_multiply(product, target_.globals->view, matrix);
                set_bits(product);
            }
            break;
        default:
            break;
    }
}

void VertexDataMatrix::set_global_matrix(int32_t which) {
    if (!target_.globals) return;
    const Matrix4* source = nullptr;
    switch (which) {
        case kGlobalView:
            source = &target_.globals->view;
            break;
        case kGlobalViewInverse:
            source = &target_.globals->inverse_view;
            break;
        case kGlobalViewProjection:
            source = &target_.globals->view_projection;
            break;
        default:
            return;
    }
    // Global matrices upload untransposed, so dropping the flag counts as a change even if the
    // matrix is the same. An unknown selector has already returned and leaves the flag as it was.
    if (transposed_) changed_ = true;
    transposed_ = false;
    set_bits(*source);
}

void VertexDataMatrix::commit(bool only_if_changed) {
    if (only_if_changed && !changed_) return;
    if (can_upload()) {
        const float* values = &value_.m[0][0];
        // value_ holds the matrix as it was given; transposing is left to the constant table at
        // upload.
        if (transposed_) {
            target_.table->set_matrix_transpose(*target_.device, target_.handle, values);
        } else {
            target_.table->set_matrix(*target_.device, target_.handle, values);
        }
    }
    changed_ = false;
}

// Unlike the other arrays, only the counts are set here and values_ starts empty, so count_ can
// exceed the stored size until the first upload.
VertexDataMatrixArray::VertexDataMatrixArray(const VertexDataTarget& target, int32_t elements,
                                             int32_t register_index)
    : VertexData(target, 1, register_index), count_(initial_count(elements, kCapacity)), length_(count_) {}

const Matrix4& VertexDataMatrixArray::value(int32_t index) const {
    // The size_t cast turns a negative index into a huge one, so it also yields this matrix. It is
    // static because the function returns a reference.
    static const Matrix4 kZero = {};
    return static_cast<size_t>(index) < values_.size() ? values_[index] : kZero;
}

void VertexDataMatrixArray::set_array_matrix(const Matrix4& matrix, int32_t index) {
    if (!index_fits(index, kCapacity, "matrix")) return;
    // Growth comes before the comparison below, which reads values_[index] even when the index is
    // under count_ but not stored yet.
    grow_to_index(values_, index);
    if (index >= count_) {
        count_ = index + 1;
    } else if (!changed_ && same_bits(&values_[index], &matrix, sizeof(Matrix4))) {
        return;
    }
    values_[index] = matrix;
    changed_ = true;
}

void VertexDataMatrixArray::commit(bool only_if_changed) {
    if (only_if_changed && !changed_) return;
    if (can_upload() && count_ > 0) {
        // With a declared length of 60 and only index 2 written, values_ holds 3 matrices while
        // count_ is 60; the upload reads count_ matrices, so storage must catch up first.
        if (values_.size() < static_cast<size_t>(count_)) values_.resize(static_cast<size_t>(count_));
        target_.table->set_matrix_array(*target_.device, target_.handle, &values_[0].m[0][0],
                                        static_cast<uint32_t>(count_));
    }
    changed_ = false;
    count_ = 0;
}
