// The ".sky" colour table and the text source it is imported from: a table
// read back is written to the same bytes; any text parses without fault.

#include <cstring>
#include <string>
#include <vector>

#include "core/scene/sky_data_manager.h"
#include "fuzz_target.h"
#include "support/sky_writer.h"

// Runs one input through two independent parsers. The binary reader comes first: success must
// leave a table and report exactly the fixed file size, and failure must leave the record without
// one. The text parser then runs whatever the first half gave, and nothing checks what it returns
// or fills in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    X4SkyDataInstance record("fuzz");
    const int32_t read = load_sky_data(record, "fuzz", input.stream());
    if (read >= 0) {
        if (!record.table() || read != SkyColorTable::kFileSize)
            fuzz_fault("a read table is missing or short");
        MemoryStream written;
        if (write_sky_data(*record.table(), written) != SkyColorTable::kFileSize)
            fuzz_fault("a read table can't be written");
        // The comparison covers only the table's fixed size, so an input with extra bytes after
        // the table still passes.
        if (std::memcmp(written.buffer(), data, SkyColorTable::kFileSize) != 0)
            fuzz_fault("a written table differs from the bytes read");
    } else if (record.table()) {
        fuzz_fault("a failed read left a table");
    }
    SkyColorTable table;
    parse_sky_text(table, input.text(), "fuzz");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    SkyFileWriter file;
    file.set_color(3, 1, SkyColors::kStarsColor, 1.0f, 0.5f, 0.25f).set(0, 2, SkyColors::kFogEnd, 800.0f);
    // The text mixes both header styles, comma and space separators, and lists of unequal length,
    // such as two values for starscolor and five for depth.
    return {file.bytes(),
            "[day]\n(clear)\nskycolor = 255, 128, 0\nfogtime = 10, 900\ndepth = 1, 2, 3, 4, 5\n"
            "[nighttime]\n(fog)\nstarscolor = 1, 2\nbloom = 1 2 3\ncloudsspeed = -0.5\n"};
}
