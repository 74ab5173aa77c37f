// A physics scene's saved surface list: what loads is saved and loaded again
// to the same bytes.

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/physics/physics_surface.h"
#include "fuzz_target.h"
#include "support/byte_writer.h"

// Takes a list through load, save, load and save, and compares the two saves. The input itself is
// never compared, so a list that loads from bytes save() would lay out differently is no fault.
// Input the loader refuses ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    SceneSurfaceList list;
    if (list.load(input.stream()) < 0) return 0;
    MemoryStream saved;
    if (list.save(saved) < 0) fuzz_fault("a loaded surface list can't be saved");
    const std::string first = stream_text(saved);
    saved.set_position(0);
    SceneSurfaceList again;
    // The count must match exactly, so a load that stops early is a fault as well as one that
    // fails.
    if (again.load(saved) != static_cast<int32_t>(first.size()))
        fuzz_fault("a saved surface list can't be loaded");
    MemoryStream resaved;
    again.save(resaved);
    if (stream_text(resaved) != first) fuzz_fault("a saved surface list loads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // An empty list, then three entries, each a length, its characters and a number: 4 + 7 + 9 + 8
    // = 28 bytes.
    return {ByteWriter().u32(0).str(), ByteWriter()
                                           .u32(3)
                                           .u16(3)
                                           .bytes("ash")
                                           .u16(2)
                                           .u16(5)
                                           .bytes("stone")
                                           .u16(1)
                                           .u16(4)
                                           .bytes("wood")
                                           .u16(3)
                                           .str()};
}
