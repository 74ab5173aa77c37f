// Light records of scene data and model resources: a record read back is
// written and read again to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/scene/x4_light.h"
#include "fuzz_target.h"
#include "support/light_records.h"

// Reads a light from the input, writes it, reads that back and writes it again; the two written
// forms must match byte for byte. A refused input ends the run without a fault. The seeds are a
// light with the default type and a light of type 1 that carries a texture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<X4Light> light;
    if (X4Light::read(input.stream(), light) < 0) return 0;

    MemoryStream written;
    if (X4Light::write(*light, written) < 0) fuzz_fault("a light read can't be written");
    const std::string first = stream_text(written);
    written.set_position(0);
    std::unique_ptr<X4Light> again;
    // The read returns the bytes it used, so a shorter read is a fault just as a failed one is.
    if (X4Light::read(written, again) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written light can't be read");
    MemoryStream rewritten;
    X4Light::write(*again, rewritten);
    if (stream_text(rewritten) != first) fuzz_fault("a written light reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    LightRecordFields point;
    point.name = "shadowforced_key";
    point.flags = 0x8 | 0x3;
    LightRecordFields direct;
    direct.type = 1;
    direct.name = "fill_sun";
    TextureRef texture;
    texture.set(TextureRef::kKind2D, "sun", 1, 2, 0);
    MemoryStream texture_bytes;
    texture.write(texture_bytes);
    // The record fields hold a texture as its raw bytes, so the reference is first written to a
    // stream of its own.
    direct.textures[1] = stream_text(texture_bytes);
    for (const LightRecordFields& fields : {point, direct}) seeds.push_back(LightRecordWriter::write(fields));
    return seeds;
}
