#include "core/sound/script_sound.h"

// Placeholder: the script classes land with their own change.
bool ScriptSoundManager::test(int32_t, const char*) {
    return false;
}
SoundScript* ScriptSoundManager::get(int32_t, const char*) {
    return nullptr;
}
SoundScript* ScriptSoundManager::create(int32_t, const char*, const char*) {
    return nullptr;
}
bool ScriptSoundManager::remove(int32_t, const char*) {
    return false;
}
int32_t ScriptSoundManager::get_count(int32_t) {
    return 0;
}
SoundScript* ScriptSoundManager::get_by_index(int32_t, int32_t) {
    return nullptr;
}
bool ScriptSoundManager::g_test(int32_t, const char*) {
    return false;
}
SoundScript* ScriptSoundManager::g_get(int32_t, const char*) {
    return nullptr;
}
SoundScript* ScriptSoundManager::g_create(int32_t, const char*, const char*) {
    return nullptr;
}
bool ScriptSoundManager::g_delete(int32_t, const char*) {
    return false;
}
SoundScript* ScriptSoundManager::g_play(int32_t, const char*, const char*) {
    return nullptr;
}
void ScriptSoundManager::set_volume(int32_t, float) {}
float ScriptSoundManager::get_volume(int32_t) {
    return 0.0f;
}
void register_sound_script(lua_State*) {}
