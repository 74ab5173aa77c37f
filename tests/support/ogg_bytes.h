#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sound_package/sound_package.h"

// The PCM as one Ogg Vorbis stream; a test failure when the encoder refuses it.
inline std::string encoded_ogg(const SoundPcm& pcm, const OggVorbisOptions& options = {}) {
    std::string bytes;
    std::string error;
    EXPECT_TRUE(encode_ogg_vorbis(pcm, options, bytes, error)) << error;
    return bytes;
}

// The same with pages closed at page_bytes.
inline std::string encoded_ogg(const SoundPcm& pcm, int page_bytes) {
    OggVorbisOptions options;
    options.page_bytes = page_bytes;
    return encoded_ogg(pcm, options);
}
