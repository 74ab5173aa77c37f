#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// A text of any length, kept in place while it is short and on the heap when
// longer. Copying or moving a short one moves one fixed block where a
// std::string branches and calls the C library: for texts that are copied and
// moved all the time and are nearly always short, as the quest commands'.
// Any bytes, zero bytes included; c_str() ends with a zero.
class SmallText {
public:
    // Characters kept without the heap.
    static constexpr size_t kInPlace = 23;

    SmallText() : place_{} {}
    explicit SmallText(std::string_view text) : place_{} { assign(text); }
    // Up to the first zero; a null text is empty. A short text is measured as
    // it is copied, without calling the library.
    explicit SmallText(const char* text) : place_{} {
        if (!text) return;
        for (size_t i = 0; i <= kInPlace; ++i) {
            if ((place_[i] = text[i]) == '\0') {
                size_ = i;
                return;
            }
        }
        place_[0] = '\0';
        assign_long(text);
    }
    SmallText(const SmallText& other) { copy_from(other); }
    SmallText(SmallText&& other) noexcept { take_from(other); }
    SmallText& operator=(const SmallText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    SmallText& operator=(SmallText&& other) noexcept {
        if (this != &other) {
            delete[] heap_;
            take_from(other);
        }
        return *this;
    }
    ~SmallText() { delete[] heap_; }

    // The view may lie inside this text.
    void assign(std::string_view text) {
        if (text.size() > kInPlace) return assign_long(text);
        std::memmove(place_, text.data(), text.size());
        place_[text.size()] = '\0';
        delete[] heap_;
        heap_ = nullptr;
        size_ = text.size();
    }
    void clear() {
        delete[] heap_;
        heap_ = nullptr;
        size_ = 0;
        place_[0] = '\0';
    }

    const char* c_str() const { return heap_ ? heap_ : place_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {c_str(), size_}; }

private:
    void assign_long(std::string_view text);
    // Into a text being made.
    void copy_from(const SmallText& other) {
        heap_ = nullptr;
        if (other.heap_) {
            std::memset(place_, 0, sizeof(place_));
            size_ = 0;
            return assign_long(other.view());
        }
        std::memcpy(place_, other.place_, sizeof(place_));
        size_ = other.size_;
    }
    // Leaves the other empty.
    void take_from(SmallText& other) {
        std::memcpy(place_, other.place_, sizeof(place_));
        heap_ = other.heap_;
        size_ = other.size_;
        other.heap_ = nullptr;
        other.size_ = 0;
        other.place_[0] = '\0';
    }

    char* heap_ = nullptr;
    size_t size_ = 0;
    // Every byte is set from birth, so that the whole block can be copied.
    char place_[kInPlace + 1];
};
