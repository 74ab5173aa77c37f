#include "core/sound/ogg_sound_data.h"

// Placeholder: the decoder code lands with its own change.
OggSoundData::OggSoundData(SoundAlias* owner) : alias(owner) {}
OggSoundData::~OggSoundData() = default;
bool OggSoundData::open(bool) {
    return false;
}
bool OggSoundData::close() {
    return false;
}
bool OggSoundData::relink() {
    return false;
}
bool OggSoundData::decode_into(SoundBuffer&) {
    return false;
}
bool OggSoundData::fill(SoundBuffer&, uint32_t, uint32_t) {
    return false;
}
bool OggSoundData::map_resource() {
    return false;
}
void OggSoundData::unmap_resource() {}
const char* OggSoundData::name() const {
    return "";
}
