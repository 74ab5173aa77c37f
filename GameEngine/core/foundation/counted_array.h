#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/foundation/data_stream.h"
#include "core/foundation/dynamic_array.h"

// A counted array in a stream is a u32 element count followed by the elements'
// bytes. Elements are packed records of 4-byte numbers (a float, a vector, a
// transform), so their bytes in memory are their bytes in the file; the size
// check below keeps padding out.

// False (logged, nothing read) when count elements of element_size bytes do
// not fit in what remains of the stream.
bool counted_array_fits(DataStream& stream, uint32_t count, int32_t element_size);

template <int32_t Size, class T>
int32_t read_counted_array(DynamicArray<T>& array, DataStream& stream) {
    static_assert(sizeof(T) == Size && std::is_trivially_copyable<T>::value,
                  "element must be a packed record of the counted array's size");
    array.free();
    uint32_t count = 0;
    int32_t total = read_value(stream, count);
    if (total < 0) return total;
    if (count == 0) return total;
    if (!counted_array_fits(stream, count, Size)) return -1;
    if (!array.resize_exact(static_cast<int32_t>(count))) {
        array.free();
        return -1;
    }
    int32_t got = stream.read(array.data(), static_cast<int32_t>(count) * Size);
    if (got < 0) {
        array.free();
        return got;
    }
    return total + got;
}

template <int32_t Size, class T>
int32_t write_counted_array(DataStream& stream, const DynamicArray<T>& array) {
    static_assert(sizeof(T) == Size && std::is_trivially_copyable<T>::value,
                  "element must be a packed record of the counted array's size");
    uint32_t count = static_cast<uint32_t>(array.count());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, count))) return total;
    if (count > 0 && !add_count(total, stream.write(array.data(), array.count() * Size))) return total;
    return total;
}

// Sizes the destination to the source's count and copies the elements; false
// when the room cannot be allocated.
template <int32_t Size, class T>
bool copy_counted_array(DynamicArray<T>& destination, const DynamicArray<T>& source) {
    static_assert(sizeof(T) == Size && std::is_trivially_copyable<T>::value,
                  "element must be a packed record of the counted array's size");
    if (&destination == &source) return true;
    if (!destination.resize_exact(source.count())) return false;
    if (source.count() > 0) {
        std::memcpy(static_cast<void*>(destination.data()), source.data(),
                    static_cast<size_t>(source.count()) * Size);
    }
    return true;
}

// Reads return 4 + the element bytes read, or the first negative result;
// writes return the bytes written, or the first negative result.
template <class T>
int32_t read_dword_array(DynamicArray<T>& array, DataStream& stream) {
    return read_counted_array<4>(array, stream);
}
template <class T>
int32_t write_dword_array(DataStream& stream, const DynamicArray<T>& array) {
    return write_counted_array<4>(stream, array);
}
template <class T>
bool copy_dword_array(DynamicArray<T>& destination, const DynamicArray<T>& source) {
    return copy_counted_array<4>(destination, source);
}

template <class T>
int32_t read_vec3_array(DynamicArray<T>& array, DataStream& stream) {
    return read_counted_array<12>(array, stream);
}
template <class T>
int32_t write_vec3_array(DataStream& stream, const DynamicArray<T>& array) {
    return write_counted_array<12>(stream, array);
}
template <class T>
bool vec3_array_assign(DynamicArray<T>& destination, const DynamicArray<T>& source) {
    return copy_counted_array<12>(destination, source);
}

template <class T>
int32_t read_array_20(DynamicArray<T>& array, DataStream& stream) {
    return read_counted_array<20>(array, stream);
}
template <class T>
int32_t read_array_32(DynamicArray<T>& array, DataStream& stream) {
    return read_counted_array<32>(array, stream);
}
template <class T>
int32_t read_matrix_array(DynamicArray<T>& array, DataStream& stream) {
    return read_counted_array<48>(array, stream);
}
