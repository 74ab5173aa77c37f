#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/scoped_instance.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"

// The bytes of an ".ogg" file of a sine (1 or 2 channels, 22050 to 48000 Hz,
// round(seconds * rate) frames); empty, with a test failure, when the encoder
// refuses it.
std::string sine_ogg(int channels, int rate, double seconds, double frequency = 440.0);

// The package folder a sound channel's ".ogg" entries are filed under:
// ".ogg@effect", ".ogg@voice", ".ogg@ambient" (both ambient channels) or
// ".ogg@music".
std::string sound_folder_name(int32_t channel);

// Sound resources of a test: ".ogg" entries in the channels' folders of one
// package, written into a content folder and read into a package database
// installed for the object's life. The engine's paths table must already
// point at the folder (ContentFolderTest or set_content_paths).
class SoundContent {
public:
    SoundContent();
    SoundContent(const SoundContent&) = delete;
    SoundContent& operator=(const SoundContent&) = delete;

    // An ".ogg" of the channel's folder. Entries are stored plain, as sounds
    // are packed: the decoder reads the mapped bytes in place.
    PackageWriter::Entry& add(int32_t channel, const std::string& name, const std::string& bytes);
    // A sine's ".ogg" added to the channel's folder; returns its bytes.
    std::string add_sine(int32_t channel, const std::string& name, int channels, int rate, double seconds,
                         double frequency = 440.0);
    // Writes the package into the OS folder and builds the database; false (and
    // a test failure) when either fails.
    bool build(const std::string& os_folder);

    PackageWriter writer;
    FileResources resources;

private:
    PackageWriter::Package* package_ = nullptr;
    ScopedInstance<FileResources> installed_{&resources};
};

// A content folder whose package database holds the sounds the test adds.
class SoundContentTest : public ContentFolderTest {
protected:
    PackageWriter::Entry& add_sound(int32_t channel, const std::string& name, const std::string& bytes) {
        return sounds.add(channel, name, bytes);
    }
    std::string add_sine(int32_t channel, const std::string& name, int channels, int rate, double seconds,
                         double frequency = 440.0) {
        return sounds.add_sine(channel, name, channels, rate, seconds, frequency);
    }
    bool build() { return sounds.build(folder()); }

    SoundContent sounds;
};
