// The ".rain" header: a header read back is written to the same bytes; a
// refused one leaves the record as it was.

#include <cstring>
#include <string>
#include <vector>

#include "core/scene/rain_map_data.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    RainMapData map("fuzz");
    const int32_t read = read_rain_header(map, input.stream());
    if (read < 0) {
        if (std::strcmp(map.name.c_str(), "fuzz") != 0 || map.header.samples_per_unit != 0)
            fuzz_fault("a refused header changed the record");
        return 0;
    }
    if (map.header.samples_per_unit < 1 || map.header.samples_per_unit > RainMapData::kMaxSamplesPerUnit)
        fuzz_fault("a header with an R that can't be indexed was taken");
    MemoryStream written;
    if (write_rain_header(map.name.c_str(), map.header, written) != read)
        fuzz_fault("a read header can't be written to its size");
    // Texture names end at their terminator; the bytes after it are written as zeros.
    MemoryStream again;
    RainMapData copy("fuzz");
    written.set_position(0);
    if (read_rain_header(copy, written) != read) fuzz_fault("a written header can't be read");
    if (write_rain_header(copy.name.c_str(), copy.header, again) != read ||
        std::memcmp(again.buffer(), written.buffer(), static_cast<size_t>(read)) != 0)
        fuzz_fault("a header differs after a second round");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    for (int32_t r : {1, 4, 12}) {
        RainHeader header;
        header.samples_per_unit = r;
        header.intensity = 0.5f * static_cast<float>(r);
        MemoryStream stream;
        write_rain_header(r == 4 ? "harbour" : "", header, stream);
        seeds.push_back(stream_text(stream));
    }
    return seeds;
}
