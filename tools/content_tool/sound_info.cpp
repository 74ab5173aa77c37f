/*
 * Finds a sound's entry, decodes it from a mapped view of the package and prints its format,
 * duration and decoded size. The stream is opened on the view's memory, so the view is unmapped
 * only after the stream is closed.
 */
#include <cstdio>

#include "content_tool/content_tool.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "platform/audio/vorbis_stream.h"

// "sound": a sound decoded as the sound device reads it.

namespace content_tool {

// Decodes the sound from its mapped entry, as the sound device does, and
// prints its format and length.
bool show_sound(FilePackageDBData& database, const char* channel_folder, const char* name) {
    const uint32_t handle = database.find(".ogg", name, channel_folder);
    if (!handle) return log_error("Can't find sound [%s.ogg] in folder [%s]", name, channel_folder);
    const DataFileMap* map = database.map_view(handle);
    if (!map) return log_error("Can't map sound [%s.ogg]", name);
    platform::VorbisStream stream;
    const platform::VorbisResult opened = stream.open(map->data(), static_cast<size_t>(map->size()));
    bool shown = false;
    if (opened != platform::VorbisResult::kOk) {
        log_error("Can't decode sound [%s.ogg]: %s", name, platform::vorbis_error_name(opened));
    } else {
        const platform::VorbisInfo info = stream.info();
        const int64_t frames = stream.pcm_total();
        // A stream can open and still hold nothing to play, which counts as a failure too.
        if (info.channels < 1 || info.rate < 1 || frames <= 0) {
            log_error("Can't decode sound [%s.ogg]: no samples (%i channels, %ld Hz, %lld frames)", name,
                      info.channels, info.rate, static_cast<long long>(frames));
        } else {
            // The size counts two bytes per sample in each channel: 44100 stereo frames give 44100
            // * 2 * 2 = 176400 bytes.
            std::printf("channels\t%i\nrate\t%ld\nduration\t%.3f\nbytes\t%lld\n", info.channels, info.rate,
                        stream.time_total(), static_cast<long long>(frames) * info.channels * 2);
            shown = true;
        }
    }
    // Reached on both good and failed opens, so the mapped view is given back either way.
    stream.close();
    database.unmap_view(handle);
    return shown;
}

}  // namespace content_tool
