#include "core/sound/sound_device.h"

#include "core/scene/scene.h"
#include "core/sound/script_sound.h"
#include "core/sound/sound.h"
#include "core/sound/sound_package.h"

// Placeholder: the device code lands with its own change.
SoundDevice::SoundDevice()
    : packages_(std::make_unique<SoundPackageManager>()),
      script_manager_(std::make_unique<ScriptSoundManager>()) {
    SoundLock::set_instance(&lock_);
}

SoundDevice::~SoundDevice() {
    if (SoundLock::instance() == &lock_) SoundLock::set_instance(nullptr);
}

void SoundDevice::set_current_scene(Scene* scene) {
    lock_.lock().enter();
    current_scene_ = scene;
    lock_.lock().leave();
}

bool SoundDevice::initialize() {
    if (audio_) return false;
    audio_ = std::make_unique<platform::AudioDevice>();
    audio_->create(primary_format());
    return true;
}
bool SoundDevice::update(const CurrentTime&) {
    return true;
}
bool SoundDevice::allocate_sound_data() {
    return true;
}
bool SoundDevice::deallocate_unused_sound_data() {
    return true;
}
bool SoundDevice::release() {
    audio_.reset();
    return true;
}
SoundAlias* SoundDevice::resolve_alias_text(const char*, int32_t&) {
    return nullptr;
}
Sound* SoundDevice::create_alias_sound(SoundAlias&, const char*, bool) {
    return nullptr;
}
Sound* SoundDevice::create_global_sound(const char*, int32_t, const char*, uint32_t) {
    return nullptr;
}
bool SoundDevice::append_global_sound(int32_t, Sound*) {
    return false;
}
int32_t SoundDevice::find_global_sound(int32_t, const char*) {
    return -1;
}
bool SoundDevice::delete_global_sound(int32_t, int32_t, const char*) {
    return false;
}
bool SoundDevice::delete_global_sounds_by_name(const char*, int32_t, bool) {
    return false;
}
bool SoundDevice::delete_global_sound_object(Sound*) {
    return false;
}
void SoundDevice::release_global_sounds() {}
bool SoundDevice::attenuation_enabled() const {
    return false;
}
float SoundDevice::attenuated_volume(const Vector3&) const {
    return 1.0f;
}
bool SoundDevice::refresh_volumes() {
    return !current_scene_ || current_scene_->refresh_sound_volumes(false);
}
bool SoundDevice::has_output() const {
    return false;
}
float SoundDevice::overall_volume() const {
    return 0.0f;
}
float SoundDevice::channel_volume(int32_t) const {
    return 0.0f;
}
platform::AudioFormat SoundDevice::primary_format() const {
    return platform::AudioFormat();
}
void SoundDevice::stream_thread() {}
void SoundDevice::stop_thread() {}
void SoundDevice::apply_default_volumes() {}
bool SoundDevice::stream_pass() {
    return enabled_;
}
void SoundDevice::rest(int) {}
void SoundDevice::update_listener() {}
