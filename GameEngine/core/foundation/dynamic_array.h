#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

template <class T>
class DynamicArray;

// Elements move as bytes when an array grows, and new room starts as zero
// bytes. Plain records qualify; so does an array (its three fields, all zero
// when empty) and a record made of such parts, which says so by specialising
// this trait.
template <class T>
struct is_byte_movable : std::is_trivially_copyable<T> {};
template <class U>
struct is_byte_movable<DynamicArray<U>> : std::true_type {};

// The engine's growable list: grows by doubling from 1, new room is
// zero-filled, removal moves the last element into the gap. Elements that own
// storage (nested arrays) are destroyed when they leave the array.
template <class T>
class DynamicArray {
    static_assert(is_byte_movable<T>::value, "DynamicArray holds elements that move as bytes");
    static constexpr bool kPlain = std::is_trivially_copyable<T>::value;

public:
    DynamicArray() = default;
    ~DynamicArray() { free(); }
    DynamicArray(const DynamicArray&) = delete;
    DynamicArray& operator=(const DynamicArray&) = delete;
    DynamicArray(DynamicArray&& other) noexcept { take(other); }
    DynamicArray& operator=(DynamicArray&& other) noexcept {
        if (this != &other) {
            free();
            take(other);
        }
        return *this;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    // Frees the storage: data null, capacity and count 0.
    void free() {
        destroy(0, count_);
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

    // Appends one element; false (and nothing changed) when the room cannot grow.
    template <class U = T, class = std::enable_if_t<std::is_trivially_copyable<U>::value>>
    bool append(const T& value) {
        return insert_at(count_, value);
    }
    // An element that owns storage is moved in; the source is left empty.
    bool append(T&& value) { return insert_at(count_, std::move(value)); }

    // Inserts at an index from 0 to count, moving the later elements up.
    template <class U = T, class = std::enable_if_t<std::is_trivially_copyable<U>::value>>
    bool insert_at(int32_t index, const T& value) {
        T copy = value;  // the value may be an element of this array, which growing moves
        if (!open_gap(index)) return false;
        std::memcpy(static_cast<void*>(data_ + index), &copy, sizeof(T));
        return true;
    }
    bool insert_at(int32_t index, T&& value) {
        if (!open_gap(index)) return false;
        std::memcpy(static_cast<void*>(data_ + index), static_cast<const void*>(&value), sizeof(T));
        if constexpr (!kPlain) std::memset(static_cast<void*>(&value), 0, sizeof(T));
        return true;
    }

    // Sizes the array to exactly n elements: in place (zero-filling) when n lies
    // between count and capacity, else into a new block of exactly n.
    bool resize_exact(int32_t n) {
        if (n < 0) return false;
        if (n == count_) return true;
        if (n > count_ && n <= capacity_) {
            std::memset(static_cast<void*>(data_ + count_), 0, static_cast<size_t>(n - count_) * sizeof(T));
            count_ = n;
            return true;
        }
        if (n == 0) {
            free();
            return true;
        }
        T* block = allocate(n);
        if (!block) return false;
        int32_t keep = count_ < n ? count_ : n;
        destroy(keep, count_);
        if (keep > 0) std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_), bytes(keep));
        std::free(data_);
        data_ = block;
        capacity_ = n;
        count_ = n;
        return true;
    }

    // Makes room for at least n elements without changing the count.
    bool reserve(int32_t n) {
        if (n <= capacity_) return true;
        return move_to(n);
    }

    // Removes an element by moving the last one into its place.
    void remove_at(int32_t index) {
        if (index < 0 || index >= count_) return;
        destroy(index, index + 1);
        --count_;
        if (index != count_) {
            std::memcpy(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + count_),
                        sizeof(T));
        }
        std::memset(static_cast<void*>(data_ + count_), 0, sizeof(T));
    }

    // Removes an element and moves every later one down a place, keeping their order.
    void remove_ordered(int32_t index) {
        if (index < 0 || index >= count_) return;
        destroy(index, index + 1);
        std::memmove(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + index + 1),
                     bytes(count_ - index - 1));
        --count_;
        std::memset(static_cast<void*>(data_ + count_), 0, sizeof(T));
    }

    // Removes the first n elements and moves the rest down, keeping their
    // order and the storage.
    void remove_first(int32_t n) {
        if (n <= 0) return;
        if (n > count_) n = count_;
        destroy(0, n);
        std::memmove(static_cast<void*>(data_), static_cast<const void*>(data_ + n), bytes(count_ - n));
        std::memset(static_cast<void*>(data_ + count_ - n), 0, bytes(n));
        count_ -= n;
    }

private:
    static size_t bytes(int32_t n) { return static_cast<size_t>(n) * sizeof(T); }

    static T* allocate(int32_t n) {
        if (n <= 0 || static_cast<size_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
        return static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T)));
    }

    void destroy(int32_t from, int32_t to) {
        if constexpr (!std::is_trivially_destructible<T>::value) {
            for (int32_t i = from; i < to; ++i) data_[i].~T();
        }
    }

    // Grows when full, then shifts the elements from index up by one.
    bool open_gap(int32_t index) {
        if (index < 0 || index > count_) return false;
        if (count_ + 1 > capacity_ && !grow_to(count_ + 1)) return false;
        std::memmove(static_cast<void*>(data_ + index + 1), static_cast<const void*>(data_ + index),
                     bytes(count_ - index));
        ++count_;
        return true;
    }

    bool grow_to(int32_t needed) {
        int64_t capacity = capacity_ > 0 ? capacity_ : 1;
        while (capacity < needed) capacity *= 2;
        if (capacity > INT32_MAX) return false;
        return move_to(static_cast<int32_t>(capacity));
    }

    // Moves the elements into a new zero-filled block of the given capacity.
    bool move_to(int32_t capacity) {
        T* block = allocate(capacity);
        if (!block) return false;
        if (count_ > 0)
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_), bytes(count_));
        std::free(data_);
        data_ = block;
        capacity_ = capacity;
        return true;
    }

    void take(DynamicArray& other) {
        data_ = other.data_;
        capacity_ = other.capacity_;
        count_ = other.count_;
        other.data_ = nullptr;
        other.capacity_ = 0;
        other.count_ = 0;
    }

    T* data_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
