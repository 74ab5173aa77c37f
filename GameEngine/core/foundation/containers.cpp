/*
 * Releases nested lists and byte buffers, fills fixed-size name fields and expands environment
 * variables in text. The release functions leave empty containers behind, so they can be filled
 * again. The two name formatters share one helper that takes a va_list.
 */
#include "core/foundation/containers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/foundation/logger.h"
#include "platform/system/environment.h"

namespace {

// Values can name each other, so an expansion can grow without end.
constexpr size_t kMaxExpandedLength = 32767;

void vformat_name(Name128& destination, const char* format, va_list args) {
    destination.clear();
    // The field is cleared first, so a null format gives an empty name. For the same reason the
    // arguments must not point into the destination.
    if (format) std::vsnprintf(destination.data(), Name128::kCapacity - 1, format, args);
}

}  // namespace

void nested_list_free_entries(NestedListRecord& record) {
    // The values go first: once the entries' storage is freed, there is no way left to reach them.
    for (NestedListEntry& entry : record.entries) entry.values.free();
    record.entries.free();
}

void nested_list_free(NestedListRecord& record) {
    nested_list_free_entries(record);
    record.third.free();
    record.second.free();
    record.entries.free();
}

void byte_buffer_init(ByteBuffer& buffer) {
    // Overwrites the fields without freeing. Use it on a buffer that owns nothing; a block already
    // held would be lost.
    buffer.count = 0;
    buffer.data = nullptr;
}

void byte_buffer_free(ByteBuffer& buffer) {
    free_counted_buffer(buffer);
}

bool byte_buffer_allocate(ByteBuffer& buffer, int32_t size) {
    // The old block goes before the size is checked, so a failed call also loses the former
    // contents. Size 0 succeeds with null data.
    byte_buffer_free(buffer);
    if (size < 0) return false;
    if (size == 0) return true;
    buffer.data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (!buffer.data) return false;
    buffer.count = size;
    return true;
}

int32_t int_array_find(const DynamicArray<int32_t>& array, int32_t value) {
    for (int32_t i = 0; i < array.count(); ++i) {
        if (array[i] == value) return i;
    }
    return -1;
}

Name128& copy_name128(Name128& destination, const char* text) {
    destination.assign(text);
    return destination;
}

Text512& copy_text_512(Text512& destination, const char* text) {
    destination.assign(text);
    return destination;
}

Name128& format_name(Name128& destination, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_name(destination, format, args);
    va_end(args);
    return destination;
}

Name128& format_name128(Name128& destination, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_name(destination, format, args);
    va_end(args);
    return destination;
}

std::string expand_environment_variables(const std::string& text) {
    std::string result = text;
    size_t position = 0;
    while (position < result.size()) {
        size_t open = result.find('%', position);
        if (open == std::string::npos) break;
        size_t close = result.find('%', open + 1);
        if (close == std::string::npos) break;
        std::string value = platform::environment_variable(result.substr(open + 1, close - open - 1));
        // The length after the replacement: in "a%X%" with a value of 5 characters, 4 - 3 + 5 = 6.
        // Past the limit the text is returned as expanded so far, with this pair left in place.
        if (result.size() - (close + 1 - open) + value.size() > kMaxExpandedLength) {
            log_error("Environment variables of [%s] expand beyond %i characters", text.c_str(),
                      static_cast<int>(kMaxExpandedLength));
            break;
        }
        result.replace(open, close + 1 - open, value);
        // An index from before the replacement: if "%A%x" becomes "12345x", the scan resumes at
        // "45x", so a "%" late in a long value is expanded too.
        position = close + 1;
    }
    return result;
}
