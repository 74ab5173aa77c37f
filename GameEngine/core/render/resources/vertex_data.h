#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/vector_math.h"
#include "platform/gfx/constant_table.h"

class PassState;
class ShaderGlobals;

namespace platform {
class GfxDevice;
}

// Where a new binding sends its value: the device, the owning shader's
// constant table (not owned) and the constant's handle in it.
struct VertexDataTarget {
    ShaderGlobals* globals = nullptr;
    PassState* pass_state = nullptr;
    platform::GfxDevice* device = nullptr;
    platform::ConstantTable* table = nullptr;
    platform::ConstantHandle handle = platform::ConstantHandle::none;
};

// Modes of VertexData::set_matrix.
enum MatrixMode : int32_t {
    kMatrixPlain = 0,
    kMatrixTransposed = 1,
    kMatrixViewProjection = 2,  // the matrix times the globals' view and projection
    kMatrixView = 6,            // the matrix times the globals' view
};

// Camera matrices of the shader globals that set_global_matrix takes.
enum GlobalMatrix : int32_t {
    kGlobalView = 3,
    kGlobalViewInverse = 4,
    kGlobalViewProjection = 5,
};

// One constant of a loaded shader bound to an engine shader variable. Setters
// keep the value and note whether it changed since the last commit; commit
// uploads it through the constant table. Each class answers the setters that
// fit its value and ignores the others.
class VertexData {
public:
    static constexpr int32_t kRegisterSlots = 8;

    VertexData(const VertexDataTarget& target, int32_t elements, int32_t register_index);
    virtual ~VertexData() = default;
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    virtual void set_vec3(const Vector3& value) { (void)value; }
    virtual void set_xyzw(float x, float y, float z, float w) { (void)x, (void)y, (void)z, (void)w; }
    virtual void set_vec4(const float* value) { (void)value; }
    // w stays as it is.
    virtual void set_xyz(const Vector3& value) { (void)value; }
    virtual void set_array_vec3(const Vector3& value, int32_t index) { (void)value, (void)index; }
    virtual void set_matrix(const Matrix4& matrix, int32_t mode) { (void)matrix, (void)mode; }
    virtual void set_array_matrix(const Matrix4& matrix, int32_t index) { (void)matrix, (void)index; }
    virtual void set_global_matrix(int32_t which) { (void)which; }
    // Uploads the value; with only_if_changed, only when a setter changed it.
    virtual void commit(bool only_if_changed) = 0;
    virtual void set_array_scalar(float value, int32_t index) { (void)value, (void)index; }

    // A later constant of the same shader that maps to this variable; a ninth is dropped.
    void add_register(int32_t register_index);
    // -1 for a slot no constant has taken.
    int32_t register_index(int32_t slot) const {
        return registers_[slot] == kNoRegister ? -1 : static_cast<int32_t>(registers_[slot]);
    }
    int32_t element_count() const { return elements_; }
    bool changed() const { return changed_; }
    // The device the value goes to; a shader's device object made again brings a new one.
    void set_device(platform::GfxDevice* device) { target_.device = device; }
    platform::GfxDevice* device() const { return target_.device; }
    platform::ConstantHandle handle() const { return target_.handle; }

protected:
    bool can_upload() const { return target_.device && target_.table; }

    // Register files are far smaller than 16 bits; thousands of bindings are loaded.
    static constexpr uint16_t kNoRegister = 0xFFFF;
    uint16_t registers_[kRegisterSlots];
    int32_t elements_;
    bool changed_ = false;
    VertexDataTarget target_;
};

class VertexDataScalar : public VertexData {
public:
    using VertexData::VertexData;
    void set_vec3(const Vector3& value) override { set(value.x); }
    void set_xyzw(float x, float, float, float) override { set(x); }
    void set_vec4(const float* value) override { set(value[0]); }
    void set_xyz(const Vector3& value) override { set(value.x); }
    void commit(bool only_if_changed) override;
    float value() const { return value_; }

private:
    void set(float value);
    float value_ = 0.0f;
};

class VertexDataScalarArray : public VertexData {
public:
    static constexpr int32_t kCapacity = 32;
    VertexDataScalarArray(const VertexDataTarget& target, int32_t elements, int32_t register_index);
    void commit(bool only_if_changed) override;
    // An index at or beyond the capacity is refused.
    void set_array_scalar(float value, int32_t index) override;
    // Indexes below the element count or the highest index written.
    float value(int32_t index) const { return values_[index]; }
    // Elements the next commit uploads: those written since the last commit.
    int32_t count() const { return count_; }
    // The array's length as the shader declares it (within the capacity);
    // commits leave it as it is.
    int32_t length() const { return length_; }

private:
    // Sized by the constant's element count, grown by a write past it.
    std::vector<float> values_;
    int32_t count_;
    int32_t length_;
};

class VertexDataVector : public VertexData {
public:
    using VertexData::VertexData;
    void set_vec3(const Vector3& value) override;
    void set_xyzw(float x, float y, float z, float w) override;
    void set_vec4(const float* value) override;
    void set_xyz(const Vector3& value) override;
    void commit(bool only_if_changed) override;
    const Vector4& value() const { return value_; }

private:
    void set_bits(const float* value, int32_t components);
    Vector4 value_{0.0f, 0.0f, 0.0f, 0.0f};
};

class VertexDataVectorArray : public VertexData {
public:
    static constexpr int32_t kCapacity = 32;
    VertexDataVectorArray(const VertexDataTarget& target, int32_t elements, int32_t register_index);
    // An index at or beyond the capacity is refused.
    void set_array_vec3(const Vector3& value, int32_t index) override;
    void commit(bool only_if_changed) override;
    // Indexes below the element count or the highest index written.
    const Vector4& value(int32_t index) const { return values_[index]; }
    // Elements the next commit uploads: those written since the last commit.
    int32_t count() const { return count_; }
    // The array's length as the shader declares it (within the capacity);
    // commits leave it as it is.
    int32_t length() const { return length_; }

private:
    // Sized by the constant's element count, grown by a write past it.
    std::vector<Vector4> values_;
    int32_t count_;
    int32_t length_;
};

class VertexDataMatrix : public VertexData {
public:
    using VertexData::VertexData;
    void set_matrix(const Matrix4& matrix, int32_t mode) override;
    void set_global_matrix(int32_t which) override;
    void commit(bool only_if_changed) override;
    const Matrix4& value() const { return value_; }
    bool transposed() const { return transposed_; }

private:
    void set_bits(const Matrix4& matrix);
    Matrix4 value_ = {};
    bool transposed_ = false;
};

class VertexDataMatrixArray : public VertexData {
public:
    static constexpr int32_t kCapacity = 300;
    VertexDataMatrixArray(const VertexDataTarget& target, int32_t elements, int32_t register_index);
    // An index at or beyond the capacity is refused.
    void set_array_matrix(const Matrix4& matrix, int32_t index) override;
    void commit(bool only_if_changed) override;
    // Indexes below the element count or the highest index written; zero
    // where nothing was written yet.
    const Matrix4& value(int32_t index) const;
    // Matrices the next commit uploads: those written since the last commit
    // (at first, the declared length).
    int32_t count() const { return count_; }
    // The array's length as the shader declares it (within the capacity);
    // commits leave it as it is. A palette is bounded by this, not by count().
    int32_t length() const { return length_; }

private:
    // Grown by the writes and, at the first upload, to the element count: a
    // loaded shader that is never drawn keeps no palette.
    std::vector<Matrix4> values_;
    int32_t count_;
    int32_t length_;
};

// A texture sampler: its registers only; nothing to upload.
class VertexDataSampler : public VertexData {
public:
    using VertexData::VertexData;
    void commit(bool) override {}
};
