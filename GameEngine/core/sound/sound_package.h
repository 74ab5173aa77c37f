#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/sound/ogg_sound_data.h"
#include "core/sound/sound_buffer.h"

class CurrentTime;
class Sound;
class SoundAlias;
class SoundPackageManager;

// One playback instance of an alias, with its buffer.
class SoundThread {
public:
    SoundThread(SoundAlias* alias, bool is_3d);
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // A new instance sharing this one's static PCM; none when it is not
    // allocated and static.
    std::unique_ptr<SoundThread> duplicate();
    bool allocate();
    bool set_stream_time(double seconds);
    // End check, and a refill of a streaming buffer that still plays.
    bool update();
    bool destroy();

    SoundAlias* alias = nullptr;
    SoundBuffer buffer;
};

// The sound name a request resolves to: the ".ogg" resource and the script
// variable path that named it ("direct" when none did).
struct ResolvedSoundName {
    Name128 resource_name;
    Text512 alias_path;
};

// Resolves a requested name on the channel: a resource of that name, else
// the scene's or the shared alias table, then "##" numbered variants.
ResolvedSoundName resolve_sound_alias(int32_t channel, const char* requested);
// Whether the channel's folder holds a ".ogg" resource of that name.
bool sound_resource_exists(int32_t channel, const char* name);

// The sounds of one ".ogg" resource: its decoder, the sounds pushed on it and
// its pool of playback instances.
class SoundAlias {
public:
    // Seconds without use after which an alias's decoder is closed.
    static constexpr double kIdleCloseSeconds = 30.0;

    SoundAlias(int32_t channel, const char* resource_name, const char* alias_path);
    ~SoundAlias();
    SoundAlias(const SoundAlias&) = delete;
    SoundAlias& operator=(const SoundAlias&) = delete;

    // Flags: 1 3D, 2 loop.
    Sound* create_sound(uint32_t flags, const char* name, bool push, bool make_inert);
    bool open_data();
    bool release_data();
    // Seconds of the data (opened when needed); 0 when it cannot be opened.
    double duration();

    bool push_sound(Sound* sound);
    bool pop_sound(Sound* sound);

    SoundThread* acquire_thread(bool is_3d, bool allocate_now);
    bool release_thread(SoundThread* thread);
    bool delete_thread(int32_t index);
    // The streaming pass over the pool.
    void update(const CurrentTime& time);

    Text512 alias_path;
    Name128 resource_name;
    std::vector<Sound*> sounds;
    int32_t channel = 0;
    std::vector<SoundThread*> threads;
    OggSoundData data;
    float idle_since = 0.0f;
    // The manager that made the alias: its `ready` flag decides immediate
    // allocation (always, for an alias made without one).
    SoundPackageManager* manager = nullptr;
};

// The aliases of the five channels, each sorted by resource name.
class SoundPackageManager {
public:
    SoundPackageManager();
    ~SoundPackageManager();
    SoundPackageManager(const SoundPackageManager&) = delete;
    SoundPackageManager& operator=(const SoundPackageManager&) = delete;

    // Resolves the requested name, then get_alias; none only for an empty
    // resource name.
    SoundAlias* find_alias(int32_t channel, const char* requested);
    SoundAlias* get_alias(int32_t channel, const char* resource_name, const char* alias_path);
    // The streaming pass; the streaming thread runs it under the sound lock.
    void update(const CurrentTime& time);
    // The loading stages: 6 gives back the buffers of unused aliases, 12
    // allocates those of the used ones again.
    bool deallocate_unused();
    bool allocate_used();
    bool release_all();

    // The alias of the resource on the channel, when one exists.
    SoundAlias* find_existing(int32_t channel, const char* resource_name) const;
    const std::vector<SoundAlias*>& aliases(int32_t channel) const { return aliases_[channel]; }

    // While set, a new playback instance allocates its buffer at once.
    bool ready = true;

private:
    std::vector<SoundAlias*> aliases_[5];
};
