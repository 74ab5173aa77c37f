#include "core/sound/sound_buffer.h"

// Placeholder: the buffer code lands with its own change.
SoundBuffer::SoundBuffer(SoundThread* owner, bool is_3d) : thread(owner) {
    if (is_3d) flags = k3D;
}
SoundBuffer::~SoundBuffer() = default;
bool SoundBuffer::describe(SoundBufferDesc&) {
    return false;
}
bool SoundBuffer::allocate() {
    return false;
}
bool SoundBuffer::deallocate() {
    return false;
}
bool SoundBuffer::duplicate_into(SoundBuffer&) {
    return false;
}
bool SoundBuffer::reset() {
    return false;
}
bool SoundBuffer::rewind() {
    return false;
}
bool SoundBuffer::query_status() {
    return false;
}
bool SoundBuffer::free_region() {
    return false;
}
bool SoundBuffer::write(const uint8_t*, uint32_t, uint32_t) {
    return false;
}
bool SoundBuffer::play(bool) {
    return false;
}
bool SoundBuffer::stop() {
    return false;
}
bool SoundBuffer::restore(bool) {
    return false;
}
bool SoundBuffer::check_end() {
    return true;
}
bool SoundBuffer::set_volume(int32_t) {
    return false;
}
bool SoundBuffer::set_3d_parameters(const platform::Audio3DParameters&) {
    return false;
}
const char* SoundBuffer::name() const {
    return "";
}
void SoundBuffer::advance(uint32_t&, int64_t&, uint32_t, uint32_t) {}
const char* dsound_error_name(platform::AudioResult) {
    return "Unknown DSound Error";
}
