/*
 * Encodes test sines as Ogg Vorbis and files them by channel in one package. Entries only collect
 * in the writer until build() puts the package on disk and then starts the database. Encoding and
 * build errors become non-fatal test failures, so the caller still gets an empty string or false
 * back.
 */
#include "support/sound_content.h"

#include <gtest/gtest.h>

#include "core/sound/sound_channels.h"
#include "sound_package/sound_package.h"

std::string sine_ogg(int channels, int rate, double seconds, double frequency) {
    std::string bytes;
    std::string error;
    if (!encode_ogg_vorbis(sine_pcm(channels, rate, frequency, seconds), OggVorbisOptions(), bytes, error)) {
        ADD_FAILURE() << "sine of " << channels << " channels at " << rate << " Hz: " << error;
        return std::string();
    }
    return bytes;
}

std::string sound_folder_name(int32_t channel) {
    const SoundChannelInfo* info = sound_channel_info(channel);
    // A channel without info yields the bare ".ogg@".
    return std::string(".ogg@") + (info ? info->folder : "");
}

SoundContent::SoundContent() {
    // Only the address of the writer's package is kept, for the later add() calls.
    package_ = &writer.package("[sounds_#.bin]").mask("x.ogg >> x");
}

PackageWriter::Entry& SoundContent::add(int32_t channel, const std::string& name, const std::string& bytes) {
    return writer.add(*package_, 0, sound_folder_name(channel), name, bytes, PackageWriter::Storage::Plain);
}

std::string SoundContent::add_sine(int32_t channel, const std::string& name, int channels, int rate,
                                   double seconds, double frequency) {
    std::string bytes = sine_ogg(channels, rate, seconds, frequency);
    // After a failed encode this still adds an entry, with empty bytes.
    add(channel, name, bytes);
    return bytes;
}

bool SoundContent::build(const std::string& os_folder) {
    if (!writer.write(os_folder)) {
        ADD_FAILURE() << writer.error();
        return false;
    }
    if (!resources.initialize()) {
        ADD_FAILURE() << "the package database was not built";
        return false;
    }
    return true;
}
