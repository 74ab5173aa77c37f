// Compiled light sets (".ls" stream blocks) and light-set source texts. A
// record read from any block writes its 304 bytes, which read back to the
// same record.

#include <string>
#include <vector>

#include "core/foundation/stream_block.h"
#include "core/scene/light_set.h"
#include "fuzz_target.h"
#include "light_set_package/light_set_package.h"

namespace {

// Tries the same input twice, once as source text and once as a compiled light set. Both records
// are turned into bytes by this helper, which also checks their size. A compiled set that reads
// well is copied through its bytes into a second record, and the two must write the same bytes.
std::string record_bytes(const LightSet& record) {
    MemoryStream stream;
    if (record.write(stream) != LightSet::kRecordSize) fuzz_fault("a record can't be written whole");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    LightSet source_record("source");
    source_record.read_source(input.text());
    // Called for its size check alone: whatever the text held, the record must still write whole.
    record_bytes(source_record);

    LightSet record("fuzzed");
    if (!read_compiled_light_set(input.stream(), record)) return 0;
    if (record.name != "fuzzed") fuzz_fault("a read record lost its name");
    if ((record.flags & LightSet::kLoadedFromPackages) == 0) fuzz_fault("a read record is not marked loaded");

    const std::string first = record_bytes(record);
    // This record starts with another name, so equal bytes also show that the name it was made
    // with doesn't matter.
    LightSet again("other");
    again.overwrite(reinterpret_cast<const uint8_t*>(first.data()), static_cast<int32_t>(first.size()));
    if (record_bytes(again) != first) fuzz_fault("a written record reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    LightSetFile plain;
    plain.name = "plain";
    const std::string bytes = light_set_file_bytes(plain);
    const std::string demo = light_set_file_bytes(demo_room_light_set());

    MemoryStream source;
    source.write(demo.data(), static_cast<int32_t>(demo.size()));
    MemoryStream compressed;
    write_stream_block(true, 6, source, compressed);

    // The plain set appears raw and as a stored block, the demo set raw, compressed and cut to 200
    // bytes. The last seed is for the source reader, with mixed case, a decimal comma in "1,5" and
    // a negative power.
    return {
        bytes,
        demo,
        stream_text(compressed),
        light_set_stored_block(bytes),
        demo.substr(0, 200),
        "EXTERIOR\r\nAmbient 255 128 0\r\nInterior\r\nenv 1,5 2.5 3\r\nshadow\r\npower -2.5\r\ncolor 1 2 3\r\n"};
}
