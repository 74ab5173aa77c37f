// Stored materials of model sub-meshes: a record read back is written and
// read again to the same bytes, and a material is set up from it.

#include <string>
#include <vector>

#include "core/model/x4_material.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    X4MaterialRecord record;
    if (record.read(input.stream()) < 0) return 0;

    MemoryStream written;
    if (record.write(written) < 0) fuzz_fault("a material read can't be written");
    const std::string first = stream_text(written);
    written.set_position(0);
    X4MaterialRecord again;
    if (again.read(written) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written material can't be read");
    MemoryStream rewritten;
    again.write(rewritten);
    if (stream_text(rewritten) != first) fuzz_fault("a written material reads back different");

    // The texture names drive the animated-texture notation.
    X4Material material;
    material.setup(record);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    X4MaterialRecord plain;
    X4MaterialRecord full;
    full.params.type = 22;
    full.params.alpha_test = 1;
    full.params.opacity = 0.5f;
    full.slots[0].set(TextureRef::kKind2D, "water#h8x12", 1, 1, 0);
    full.slots[1].set(TextureRef::kKind2D, "water_lm", 0, 0, 0);
    full.slots[3].set(TextureRef::kKindCube, "@ground", 2, 3, 1);
    for (const X4MaterialRecord* record : {&plain, &full}) {
        MemoryStream stream;
        record->write(stream);
        seeds.push_back(stream_text(stream));
    }
    return seeds;
}
