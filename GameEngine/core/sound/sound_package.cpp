#include "core/sound/sound_package.h"

// Placeholder: the package code lands with its own change.
SoundThread::SoundThread(SoundAlias* owner, bool is_3d) : alias(owner), buffer(this, is_3d) {}
SoundThread::~SoundThread() = default;
std::unique_ptr<SoundThread> SoundThread::duplicate() {
    return nullptr;
}
bool SoundThread::allocate() {
    return false;
}
bool SoundThread::set_stream_time(double) {
    return false;
}
bool SoundThread::update() {
    return false;
}
bool SoundThread::destroy() {
    return false;
}

ResolvedSoundName resolve_sound_alias(int32_t, const char* requested) {
    ResolvedSoundName resolved;
    resolved.resource_name.assign(requested ? requested : "");
    resolved.alias_path.assign("direct");
    return resolved;
}
bool sound_resource_exists(int32_t, const char*) {
    return false;
}

SoundAlias::SoundAlias(int32_t channel_index, const char* resource, const char* path)
    : channel(channel_index), data(this) {
    resource_name.assign(resource ? resource : "");
    alias_path.assign(path ? path : "");
}
SoundAlias::~SoundAlias() = default;
Sound* SoundAlias::create_sound(uint32_t, const char*, bool, bool) {
    return nullptr;
}
bool SoundAlias::open_data() {
    return false;
}
bool SoundAlias::release_data() {
    return true;
}
double SoundAlias::duration() {
    return 0.0;
}
bool SoundAlias::push_sound(Sound*) {
    return true;
}
bool SoundAlias::pop_sound(Sound*) {
    return true;
}
SoundThread* SoundAlias::acquire_thread(bool, bool) {
    return nullptr;
}
bool SoundAlias::release_thread(SoundThread*) {
    return false;
}
bool SoundAlias::delete_thread(int32_t) {
    return false;
}
void SoundAlias::update(const CurrentTime&) {}

SoundPackageManager::SoundPackageManager() = default;
SoundPackageManager::~SoundPackageManager() = default;
SoundAlias* SoundPackageManager::find_alias(int32_t, const char*) {
    return nullptr;
}
SoundAlias* SoundPackageManager::get_alias(int32_t, const char*, const char*) {
    return nullptr;
}
void SoundPackageManager::update(const CurrentTime&) {}
bool SoundPackageManager::deallocate_unused() {
    return true;
}
bool SoundPackageManager::allocate_used() {
    return true;
}
bool SoundPackageManager::release_all() {
    return true;
}
SoundAlias* SoundPackageManager::find_existing(int32_t, const char*) const {
    return nullptr;
}
