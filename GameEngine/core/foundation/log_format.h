#pragma once

#include <cstdarg>
#include <cstddef>

// vsnprintf for log texts: the same output and result, faster on the
// conversions log lines use (%s %c %d %i %u %x %X %f, widths, "-" and "0",
// string and float precisions); any other format is handed to vsnprintf.
int format_log_text(char* out, size_t capacity, const char* format, va_list args);
