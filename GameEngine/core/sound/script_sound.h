#pragma once

#include <cstdint>

struct lua_State;
class SoundScript;

// The object behind the Lua global "soundManager" (class "SoundManager"):
// scene and global sounds and the script volumes. Channel values outside
// 0..4 are refused with "Use valid sound channel".
class ScriptSoundManager {
public:
    bool test(int32_t channel, const char* name);
    SoundScript* get(int32_t channel, const char* name);
    SoundScript* create(int32_t channel, const char* name, const char* ogg_name);
    bool remove(int32_t channel, const char* name);  // "delete"
    int32_t get_count(int32_t channel);
    SoundScript* get_by_index(int32_t channel, int32_t index);

    bool g_test(int32_t channel, const char* name);
    SoundScript* g_get(int32_t channel, const char* name);
    SoundScript* g_create(int32_t channel, const char* name, const char* ogg_name);
    bool g_delete(int32_t channel, const char* name);
    SoundScript* g_play(int32_t channel, const char* name, const char* ogg_name);

    // Channels 0..4 and 6 (the master), percent.
    void set_volume(int32_t channel, float percent);
    float get_volume(int32_t channel);
};

// Binds "Sound" and "SoundManager" and sets the global "soundManager" (the
// device's manager; left unset, logged, without a device). A script's "Sound"
// shares the sound's SoundScript: after the sound is deleted its calls log and
// answer false, 0 or "".
void register_sound_script(lua_State* state);
// Adds register_sound_script to the script API's registrations.
void add_sound_script_registration();
