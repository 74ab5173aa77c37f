#pragma once

#include <cstdint>

class DataStream;
class MemoryStream;

// A stream block is the chunk of package entries, directories and save data:
// compressed: byte 1, i32 stored size S, i32 raw size R, S bytes of zlib data;
// stored:     byte 0, i32 S, i32 R (unused), S bytes as they are;
// plain:      the bytes alone, for a reader that knows the block's length.
constexpr int32_t kStreamBlockHeaderSize = 9;

// Writes the source as a compressed block when compress is true (the source is
// compressed in place), else as a plain block. Returns the bytes written or the
// first negative write result.
int32_t write_stream_block(bool compress, int32_t level, MemoryStream& source, DataStream& target);

// Reads one block into the target (position 0). length < 0 means the rest of
// the source, 0 that the length is unknown (a header is then required). With a
// known length the header is trusted only when it is consistent with it;
// otherwise the bytes are plain. source_in_memory lets a MemoryStream source be
// inflated without copying. The target's own buffer is filled again when it is
// large enough. Returns the bytes taken from the source, or -1 /
// a negative stream error.
int32_t read_stream_block(bool source_in_memory, int32_t length, DataStream& source, MemoryStream& target);

// Replace the stream's bytes by their zlib form or inflate them back to
// exactly raw_size bytes; false (logged) leaves the stream unchanged. Inflating
// reports zlib's result codes whichever library does the work.
bool compress_memory_stream(MemoryStream& stream, int32_t level);
bool decompress_memory_stream(MemoryStream& stream, int32_t raw_size);

// Creates the folders of the path and the file, and writes the stream's bytes
// as a plain block.
bool write_stream_to_file(const char* path, MemoryStream& stream);
