// Stream blocks, the chunks of package entries, directories and saves: read
// from memory and as a stream, with the length known, unknown and the rest.

#include <string>
#include <vector>

#include "core/foundation/stream_block.h"
#include "fuzz_target.h"
#include "package_writer/package_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    MemoryStream block;
    read_stream_block(false, 0, input.stream(), block);
    read_stream_block(false, -1, input.stream(), block);
    read_stream_block(true, input.size(), input.stream(), block);
    if (read_stream_block(true, 0, input.stream(), block) < 0) return 0;

    // A block read back is written and read again to the same bytes.
    const std::string first = stream_text(block);
    block.set_position(0);
    MemoryStream written;
    if (write_stream_block(true, 6, block, written) < 0) fuzz_fault("a block read can't be written");
    written.set_position(0);
    MemoryStream again;
    if (read_stream_block(true, 0, written, again) < 0 || stream_text(again) != first)
        fuzz_fault("a written block reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    const std::string contents[] = {"", "short", std::string(5000, 'a'),
                                    "a block of text that repeats, repeats"};
    for (const std::string& content : contents) {
        for (bool compress : {true, false}) {
            MemoryStream source;
            source.write(content.data(), static_cast<int32_t>(content.size()));
            MemoryStream target;
            write_stream_block(compress, 6, source, target);
            seeds.push_back(stream_text(target));
        }
        std::string stored;
        PackageWriter::append_block(stored, content, false);
        seeds.push_back(stored);
    }
    return seeds;
}
