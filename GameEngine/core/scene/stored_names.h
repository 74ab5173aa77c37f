#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"

class DataStream;

// Stored names of the 128-byte fields: a length prefix of 8 or 16 bits, then
// the bytes. A length above 127 or beyond what remains is refused (logged, -1);
// `what` names the field in the message.
int32_t read_name8(DataStream& stream, Name128& name, const char* what);
int32_t read_name16(DataStream& stream, Name128& name, const char* what);
int32_t write_name8(DataStream& stream, const Name128& name);
int32_t write_name16(DataStream& stream, const Name128& name);
// A u32 count of items of at least min_item_bytes each: refused (logged, -1)
// when so many items can't fit in what remains of the stream.
int32_t read_item_count(DataStream& stream, int32_t& count, int32_t min_item_bytes, const char* what);
