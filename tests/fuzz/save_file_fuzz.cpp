// Save files: the check of the footer and markers that the save list makes,
// the header with its JPEG screenshot, then the world's stream block, as a
// game load reads them.

#include <string>
#include <vector>

#include "app/save/save_file.h"
#include "core/foundation/stream_block.h"
#include "fuzz_target.h"
#include "support/save_file_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::u16string display_name;
    check_save_file(input.stream(), display_name);

    MemoryStream& stream = input.stream();
    SaveGameHeader header;
    if (read_save_header(header, stream) < 0) return 0;
    MemoryStream world;
    read_stream_block(true, 0, stream, world);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    for (const std::u16string& name : {std::u16string(u"Chapter one"), std::u16string(300, u'\u0416')}) {
        SaveGameHeader header;
        header.screenshot.set_size(false, 24, 32);
        header.screenshot.fill(0x204080);
        header.save_core_value = 12.5;
        MemoryStream file;
        write_save_header(file, header);
        MemoryStream world;
        const std::string world_bytes(2000, 'w');
        world.write(world_bytes.data(), static_cast<int32_t>(world_bytes.size()));
        write_stream_block(true, kSaveDataLevel, world, file);
        write_save_footer(file, header, name);
        seeds.push_back(stream_text(file));
    }
    seeds.push_back(save_file_bytes(1200, 100, kSaveFooterTag, u"name"));
    seeds.push_back(save_file_bytes(1024, 0));
    return seeds;
}
