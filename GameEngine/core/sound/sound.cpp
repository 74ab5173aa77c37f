#include "core/sound/sound.h"

// Placeholder: the sound object code lands with its own change.
const char* SoundScript::script_owner_name() const {
    return owner ? owner->own_name.c_str() : "";
}
void SoundScript::push_script_object(lua_State*) {}

Sound::Sound(SoundAlias* alias, const char* name, bool loop, bool is_3d)
    : GameObject(""), alias_(alias), script_(std::make_unique<SoundScript>(this)) {
    own_name.assign(name ? name : "");
    if (loop) flags |= kLoop;
    if (is_3d) flags |= k3D | kAttenuated;
}
Sound::~Sound() = default;
bool Sound::push() {
    return false;
}
bool Sound::pop() {
    return false;
}
int32_t Sound::save(DataStream&) {
    return 0;
}
int32_t Sound::load(DataStream&) {
    return 0;
}
bool Sound::simulate(const CurrentTime&, uint32_t) {
    return true;
}
bool Sound::simulate_late(const CurrentTime&, uint32_t) {
    return true;
}
bool Sound::release() {
    return true;
}
bool Sound::play(bool, bool) {
    return false;
}
bool Sound::stop(bool) {
    flags &= ~kPlaying;
    return true;
}
bool Sound::set_volume(float) {
    return false;
}
bool Sound::apply_volume(float) {
    return false;
}
bool Sound::refresh_volume() {
    return true;
}
bool Sound::connect(bool) {
    return false;
}
bool Sound::disconnect() {
    return false;
}
bool Sound::set_position(const Vector3&) {
    return false;
}
bool Sound::set_min_distance(float) {
    return false;
}
void Sound::apply_3d() {}
void Sound::set_fade(float, float) {}
void Sound::fade_out(float) {}
void Sound::set_full_blend() {}
bool Sound::teleport(const char*) {
    return false;
}
bool Sound::update_link() {
    return false;
}
float Sound::duration() {
    return 0.0f;
}
int32_t Sound::get_channel() const {
    return 0;
}
bool Sound::set_event(int32_t, const char*) {
    return false;
}
bool Sound::fire_event(int32_t) {
    return true;
}
