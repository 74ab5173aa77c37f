/*
 * Fills a clip with moving-bar frames, encodes it to bytes, and writes them only when the encoding
 * came out non-empty.
 */
#include <string>

#include "demo_content/demo_content.h"
#include "movie_package/movie_package.h"

// The menu's clip.
namespace demo_content {

bool write_menu_clip(const fs::path& path) {
    movie_package::ClipDesc clip;
    clip.frames = movie_package::moving_bar(clip.width, clip.height, 10, 5);
    const std::string bytes = movie_package::write_clip(clip);
    return !bytes.empty() && write_file(path, bytes);
}

}  // namespace demo_content
