/*
 * Holds the heap path of SmallText, for texts too long to keep in place.
 */
#include "core/foundation/small_text.h"

#include <memory>

void SmallText::assign_long(std::string_view text) {
    std::unique_ptr<char[]> made(new char[text.size() + 1]);
    std::memcpy(made.get(), text.data(), text.size());
    made[text.size()] = '\0';
    // Freed only after the copy, since the text may lie in this buffer.
    delete[] heap_;
    heap_ = made.release();
    size_ = text.size();
}
