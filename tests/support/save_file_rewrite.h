#pragma once

// Header only: the save-file functions live in the app library.

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/save/save_file.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"

// Rewrites the save file at the OS path with its world stream changed by the
// function: picture, header, footer and compression stay valid, so only the
// world's own sections can refuse it. False when the file is not a save.
inline bool rewrite_save_world(const std::string& os_path, const std::function<void(std::string&)>& change) {
    std::string bytes;
    {
        std::ifstream in(os_path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    MemoryStream file;
    file.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    SaveGameHeader header;
    MemoryStream world;
    if (read_save_header(header, file) < 0 || read_stream_block(true, 0, file, world) < 0) return false;
    std::string world_bytes(reinterpret_cast<const char*>(world.buffer()), static_cast<size_t>(world.size()));
    change(world_bytes);

    MemoryStream changed;
    changed.write(world_bytes.data(), static_cast<int32_t>(world_bytes.size()));
    MemoryStream out;
    if (write_save_header(out, header) < 0 || write_stream_block(true, kSaveDataLevel, changed, out) < 0 ||
        write_save_footer(out, header, header.display_name) < 0)
        return false;
    std::ofstream(os_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.buffer()), out.size());
    return true;
}
