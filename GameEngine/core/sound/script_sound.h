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

// Binds "Sound" and "SoundManager" and sets the global "soundManager".
void register_sound_script(lua_State* state);
