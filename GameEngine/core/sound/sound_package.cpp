/*
 * Turns a requested sound name into an alias, one per resource and channel, and runs the playback
 * buffers and decoded data behind it. A request is resolved to a resource name, looked up or
 * inserted in a sorted list, and the alias then makes sounds and hands out threads, opening its
 * data when first needed. The manager's update decodes into playing streams, drops cached threads
 * and closes data left idle. The alias and thread lists are shared with the streaming thread, so
 * they are changed under the sound lock, which nested calls take again. During a load,
 * deallocate_unused clears the ready flag and allocate_used sets it again.
 */
#include "core/sound/sound_package.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/time_system.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_services.h"
#include "core/sound/sound_settings.h"

namespace {

constexpr int32_t kDeallocateStage = 6;
constexpr int32_t kAllocateStage = 12;

// Zero without a time system, so a thread cached then counts as cached at the start of the world
// clock.
double world_time() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->world_clock.time : 0.0;
}

// The text of a global script variable, when the path names one.
bool find_global_text(const std::string& path, std::string& out) {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    if (!root || !root->test(path.c_str())) return false;
    const ScriptVariable* node = root->find(path.c_str());
    // A path that names a number or any other non-string variable counts as no alias, the same as
    // a missing one.
    if (!node || (node->type() != kVariableString && node->type() != kVariableWideString)) return false;
    out = node->get_string();
    return true;
}

// The order the alias lists are sorted by: plain byte order, case-sensitive. Insertion and both
// lookups must use the same comparison, or the binary search misses entries.
bool name_less(const SoundAlias* alias, const char* name) {
    return std::strcmp(alias->resource_name.c_str(), name) < 0;
}

}  // namespace

// ---- SoundThread

SoundThread::SoundThread(SoundAlias* owner, bool is_3d) : alias(owner), buffer(this, is_3d) {}

SoundThread::~SoundThread() = default;

// Null for a buffer that is not allocated or that streams, and when the copy fails; acquire_thread
// then makes a fresh thread instead.
std::unique_ptr<SoundThread> SoundThread::duplicate() {
    if (!buffer.allocated() || buffer.streaming()) return nullptr;
    auto copy = std::make_unique<SoundThread>(alias, (buffer.flags & SoundBuffer::k3D) != 0);
    if (!buffer.duplicate_into(copy->buffer)) {
        log_system_error("Can't duplicate sound buffer [%s]", buffer.name());
        return nullptr;
    }
    return copy;
}

// Fails on a buffer that is already allocated and leaves that buffer as it was.
bool SoundThread::allocate() {
    if (buffer.allocated())
        return log_error("Sound buffer [%s] already allocated: Can't allocate", buffer.name());
    if (!buffer.allocate()) return false;
    if (set_stream_time(0.0)) return true;
    buffer.deallocate();
    return false;
}

bool SoundThread::set_stream_time(double seconds) {
    buffer.stream_time = seconds;
    return true;
}

bool SoundThread::update() {
    SoundLockGuard guard;
    if (!buffer.playing()) return true;
    buffer.check_end();
    // Playing is asked again after check_end, so a buffer that has just ended is not decoded into.
    // A buffer that does not stream needs no more data here.
    if (buffer.streaming() && buffer.playing() && alias) return alias->data.decode_into(buffer);
    return true;
}

// Gives back the buffer but not the object: callers delete the thread themselves afterwards. A
// thread that never had a buffer succeeds.
bool SoundThread::destroy() {
    SoundLockGuard guard;
    return !buffer.allocated() || buffer.deallocate();
}

// ---- Resolving

bool sound_resource_exists(int32_t channel, const char* name) {
    FileResources* resources = FileResources::instance();
    if (!resources || !name || !is_sound_channel(channel)) return false;
    return resources->database().find(".ogg", name, sound_channel_folder(channel)) != 0;
}

// The name is tried as a resource first, then as an alias of the current scene, then as a shared
// alias. For "door" in a scene "hall" the paths are "sounds.alias.alias_hall.door" and
// "sounds.alias.alias_shared.door". When neither holds a string, the name itself stays, with the
// path "direct".
ResolvedSoundName resolve_sound_alias(int32_t channel, const char* requested) {
    ResolvedSoundName resolved;
    const std::string name = requested ? requested : "";
    resolved.resource_name.assign(name.c_str());
    resolved.alias_path.assign("direct");
    // An existing resource wins, so an alias variable of the same name is not even looked up.
    if (!sound_resource_exists(channel, name.c_str())) {
        std::string value;
        std::string path = std::string("sounds.alias.alias_") + sound_services().scene_name() + "." + name;
        if (!find_global_text(path, value)) {
            path = "sounds.alias.alias_shared." + name;
            if (!find_global_text(path, value)) path.clear();
        }
        if (!path.empty()) {
            resolved.resource_name.assign(value.c_str());
            resolved.alias_path.assign(path.c_str());
        }
    }

    // "name##": one of the numbered resources "name01", "name02" ... at random.
    const std::string resource = resolved.resource_name.c_str();
    // The length test comes first: for a name shorter than two characters the subtraction would
    // wrap around and compare would throw.
    if (resource.size() <= 1 || resource.compare(resource.size() - 2, 2, "##") != 0) return resolved;
    const std::string stem = resource.substr(0, resource.size() - 2);
    resolved.resource_name.assign(stem.c_str());
    FileResources* resources = FileResources::instance();
    const int32_t count =
        resources ? resources->count_variants(sound_channel_folder(channel), stem.c_str()) : 0;
    // Without numbered variants the result is the bare stem, the "##" already removed.
    if (count <= 0) return resolved;
    // Starts at a random number from 1 to the count and steps down over gaps in the numbering.
    // With stem "step", a count of 3 and a random value of 7, 7 % 3 + 1 gives "step02"; if that is
    // missing, "step01" is tried. At 0 the loop ends with "step00" without checking that it
    // exists.
    for (int32_t number = random_int15() % count + 1;; --number) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%02i", number);
        resolved.resource_name.assign((stem + digits).c_str());
        if (number == 0 || sound_resource_exists(channel, resolved.resource_name.c_str())) break;
    }
    return resolved;
}

// ---- SoundAlias

SoundAlias::SoundAlias(int32_t channel_index, const char* resource, const char* path)
    : channel(channel_index), data(this) {
    resource_name.assign(resource ? resource : "");
    alias_path.assign(path ? path : "");
}

// Remaining threads are destroyed here because the alias owns them. The sounds are only listed,
// not owned, so they are not deleted; leftovers are reported only while the engine quits.
SoundAlias::~SoundAlias() {
    if (sound_services().quitting()) {
        if (!threads.empty())
            log_error("Can't delete sound [%s]: Not all threads released", resource_name.c_str());
        if (!sounds.empty()) {
            log_error("Not all sounds instances released from sound [%s] from alias [%s]= %i",
                      resource_name.c_str(), alias_path.c_str(), static_cast<int>(sounds.size()));
        }
    }
    SoundLockGuard guard;
    for (SoundThread* thread : threads) {
        thread->destroy();
        delete thread;
    }
    threads.clear();
}

// Of the flags, only 1 (3D) and 2 (loop) are read here. While sound is muted the result is null
// unless make_inert is set, and such an inert sound is neither looped, 3D nor pushed, whatever the
// other arguments say.
Sound* SoundAlias::create_sound(uint32_t flags, const char* name, bool push, bool make_inert) {
    if (!name) name = "";
    if (!sound_muted()) {
        if (!sound_resource_exists(channel, resource_name.c_str())) {
            log_error("Sound resource [%s] NOT found: Fail create sounds object [%s]", resource_name.c_str(),
                      name);
            return nullptr;
        }
        SoundLockGuard guard;
        const SoundChannelInfo* info = sound_channel_info(channel);
        // A channel that always loops overrides a request without the loop flag.
        const bool loop = (info && info->always_loops) || (flags & 2) != 0;
        Sound* sound = new (std::nothrow) Sound(this, name, loop, (flags & 1) != 0);
        if (!sound) {
            log_error("Can't create [%s] sound [%s] with name [%s]", sound_channel_key_name(channel),
                      resource_name.c_str(), name);
            return nullptr;
        }
        // Without push the sound is not in the alias's list, so that list alone does not keep the
        // alias from counting as unused.
        if (push && !sound->push()) {
            delete sound;
            log_error("Can't push new sound instance [%s] to [%s] from alias [%s]", name,
                      resource_name.c_str(), alias_path.c_str());
            return nullptr;
        }
        return sound;
    }
    // A saved game's sounds are made while sound is off, to keep their records.
    if (make_inert) return new (std::nothrow) Sound(this, name, false, false);
    return nullptr;
}

// Opening twice is an error, so callers test is_open first.
bool SoundAlias::open_data() {
    if (data.is_open()) {
        return log_error("Fail create sound object [%s] from alias [%s]: Already created",
                         resource_name.c_str(), alias_path.c_str());
    }
    SoundLockGuard guard;
    const SoundChannelInfo* info = sound_channel_info(channel);
    if (data.open(info && info->opened_3d)) {
        // Stays zero until an update with threads stamps it. Data opened only to read a duration,
        // with no thread or sound, is therefore closed by the first manager update after the world
        // clock passes kIdleCloseSeconds.
        idle_since = 0.0f;
        return true;
    }
    return log_error("Fail create OGG source for sound [%s] from alias [%s] on channel [%s]",
                     resource_name.c_str(), alias_path.c_str(), sound_channel_key_name(channel));
}

// Outside quitting this only closes the data and leaves threads and sounds alone; the manager's
// update calls it only when both lists are empty. While quitting, threads are removed first, and
// any sound still listed makes it fail with the data left open.
bool SoundAlias::release_data() {
    bool result = true;
    if (sound_services().quitting()) {
        // Cached instances were given back by their sounds: not a leak.
        for (int32_t i = static_cast<int32_t>(threads.size()) - 1; i >= 0; --i) {
            // delete_thread moves the last entry into the freed place. Counting down means the
            // moved entry has already been examined, so none is skipped.
            if (threads[i]->buffer.flags & SoundBuffer::kCached) delete_thread(i);
        }
        if (!threads.empty()) {
            log_warning("Not all sounds threads released. Try automatic release.");
            log_warning("Threads count = [%i] name = [%s] alias = [%s]", static_cast<int>(threads.size()),
                        resource_name.c_str(), alias_path.c_str());
            // Ends even when a buffer fails to go, since delete_thread takes the entry out of the
            // list either way; the failure only turns the result false.
            while (!threads.empty()) {
                if (!delete_thread(static_cast<int32_t>(threads.size()) - 1)) {
                    result =
                        log_error(" Not all sounds threads released. Cant release sound [%s] from alias [%s]",
                                  resource_name.c_str(), alias_path.c_str());
                }
            }
        }
        if (!sounds.empty()) {
            result = log_error(" Not all sounds instances released. Cant release sound [%s] from alias [%s]",
                               resource_name.c_str(), alias_path.c_str());
        }
    }
    if (!result) return false;
    SoundLockGuard guard;
    return !data.is_open() || data.close();
}

// Opens the data if needed and leaves it open for the idle check to close; 0 when it cannot be
// opened.
double SoundAlias::duration() {
    SoundLockGuard guard;
    if (!data.is_open() && !open_data()) return 0.0;
    return data.duration;
}

bool SoundAlias::push_sound(Sound* sound) {
    if (!sound) return false;
    SoundLockGuard guard;
    // A sound may be listed once only: pop_sound removes a single entry, and a second would be
    // left pointing at a sound that may be gone.
    if (std::find(sounds.begin(), sounds.end(), sound) != sounds.end()) {
        return log_error("Can't push sound [%s] in [%s] from alias [%s]: Already pushed", sound->get_name(),
                         resource_name.c_str(), alias_path.c_str());
    }
    if (debug_flag(kDebugSoundLog))
        log_message("PUSH sound [%s] in [%s]", sound->get_name(), resource_name.c_str());
    try {
        sounds.push_back(sound);
    } catch (const std::bad_alloc&) {
        // A list that cannot grow still counts the push.
    }
    return true;
}

// True even when the sound is not listed, which is logged: push_sound can report success for a
// sound its list had no room for.
bool SoundAlias::pop_sound(Sound* sound) {
    SoundLockGuard guard;
    auto found = std::find(sounds.begin(), sounds.end(), sound);
    if (found == sounds.end()) {
        log_error("Cannot pop sound [%s] from [%s] from alias [%s]: Not pushed now",
                  sound ? sound->get_name() : "", resource_name.c_str(), alias_path.c_str());
        return true;
    }
    *found = sounds.back();
    // The last entry has taken the freed place, so the order of the list is not kept.
    sounds.pop_back();
    return true;
}

// The alias keeps ownership of a listed thread; the caller gives it back through release_thread
// and does not delete it. Null when the data cannot be opened or the buffer cannot be allocated.
SoundThread* SoundAlias::acquire_thread(bool is_3d, bool allocate_now) {
    SoundLockGuard guard;
    if (!data.is_open() && !open_data()) return nullptr;
    // A static sound decoded once is shared by every instance that follows.
    std::unique_ptr<SoundThread> thread;
    // is_3d counts only when no duplicate is made: a copy takes the 3D flag of the front thread's
    // buffer.
    if (!threads.empty()) thread = threads.front()->duplicate();
    if (!thread) {
        thread = std::make_unique<SoundThread>(this, is_3d);
        // While a load has cleared the manager's flag, a new thread is handed out without a buffer
        // unless allocate_now asks for one. An alias without a manager counts as ready.
        const bool ready = !manager || manager->ready;
        if ((allocate_now || ready) && !thread->allocate()) {
            thread->destroy();
            return nullptr;
        }
    }
    try {
        threads.push_back(thread.get());
    } catch (const std::bad_alloc&) {
        // Handed out unlisted, as a full pool does.
    }
    return thread.release();
}

// After this call the caller must not use the thread: it is either deleted at once or cached, and
// a later update may delete it.
bool SoundAlias::release_thread(SoundThread* thread) {
    SoundLockGuard guard;
    auto found = std::find(threads.begin(), threads.end(), thread);
    if (!thread || found == threads.end()) {
        return log_error("Can't release sound [%s] from alias [%s] thread: not found", resource_name.c_str(),
                         alias_path.c_str());
    }
    // duplicate refuses exactly these two kinds, so keeping them would serve no replay.
    if (!thread->buffer.allocated() || thread->buffer.streaming()) {
        delete_thread(static_cast<int32_t>(found - threads.begin()));
        return true;
    }
    // Kept for a quick replay: the next instance duplicates it. Stopped
    // first: its sound was stopped or muted, and a duplicate that plays
    // decodes from the stopped buffer's cursors, the start.
    if (thread->buffer.playing()) thread->buffer.stop();
    thread->buffer.flags |= SoundBuffer::kCached;
    thread->buffer.cache_time = world_time();
    return true;
}

// The entry is removed and the thread deleted even when its buffer could not be given back; false
// then reports that failure, as it does an index out of range. Any index held from before may now
// mean another thread, since the last one moves into the gap.
bool SoundAlias::delete_thread(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(threads.size())) return false;
    SoundLockGuard guard;
    SoundThread* thread = threads[index];
    const bool result = thread->destroy();
    delete thread;
    threads[index] = threads.back();
    threads.pop_back();
    return result;
}

void SoundAlias::update(const CurrentTime& time) {
    if (threads.empty()) return;
    SoundLockGuard guard;
    // Stamped only while there are threads, so the idle time runs from the last update that saw
    // one.
    idle_since = static_cast<float>(time.world.time);
    const double keep = sound_settings().device.duplicate_thread_cache_time;
    for (size_t i = 0; i < threads.size();) {
        SoundThread* thread = threads[i];
        if (thread->buffer.flags & SoundBuffer::kCached) {
            // A cached thread survives only alone and within the keep time. Cached at 10 with a
            // keep of 5, it goes once the world clock is past 15; with a second thread in the list
            // it goes at once, as the remaining one can be the source of the next duplicate.
            if (time.world.time - thread->buffer.cache_time > keep || threads.size() > 1) {
                // The last entry moves into this place: examined next.
                delete_thread(static_cast<int32_t>(i));
                continue;
            }
        } else {
            thread->update();
        }
        ++i;
    }
}

// ---- SoundPackageManager

SoundPackageManager::SoundPackageManager() = default;

// release_all keeps the aliases of a channel that failed to release; they are deleted here
// regardless.
SoundPackageManager::~SoundPackageManager() {
    release_all();
    for (std::vector<SoundAlias*>& list : aliases_) {
        for (SoundAlias* alias : list) delete alias;
        list.clear();
    }
}

// Null for an empty resolved name, a bad channel or no memory. The alias is made whether or not
// its resource exists; create_sound checks that. A "##" name is drawn anew on each call, so the
// same request can give different aliases.
SoundAlias* SoundPackageManager::find_alias(int32_t channel, const char* requested) {
    const ResolvedSoundName resolved = resolve_sound_alias(channel, requested);
    if (resolved.resource_name.empty()) return nullptr;
    return get_alias(channel, resolved.resource_name.c_str(), resolved.alias_path.c_str());
}

// Returns the listed alias or inserts a new one. An alias already listed keeps the path it was
// first made with, and alias_path is then ignored.
SoundAlias* SoundPackageManager::get_alias(int32_t channel, const char* resource_name,
                                           const char* alias_path) {
    if (!is_sound_channel(channel) || !resource_name) return nullptr;
    // The streaming thread walks the lists.
    SoundLockGuard guard;
    std::vector<SoundAlias*>& list = aliases_[channel];
    auto at = std::lower_bound(list.begin(), list.end(), resource_name, name_less);
    if (at != list.end() && std::strcmp((*at)->resource_name.c_str(), resource_name) == 0) return *at;
    SoundAlias* alias = new (std::nothrow) SoundAlias(channel, resource_name, alias_path);
    if (!alias) return nullptr;
    alias->manager = this;
    try {
        // The place found by the search is where the name belongs, so the list stays sorted:
        // "bell" goes between "axe" and "door".
        list.insert(at, alias);
    } catch (const std::bad_alloc&) {
        // A list that cannot grow: the alias is given out unstored.
    }
    return alias;
}

// Takes a resource name, not an alias name: nothing is resolved and nothing is created.
SoundAlias* SoundPackageManager::find_existing(int32_t channel, const char* resource_name) const {
    if (!is_sound_channel(channel) || !resource_name) return nullptr;
    SoundLockGuard guard;
    const std::vector<SoundAlias*>& list = aliases_[channel];
    auto at = std::lower_bound(list.begin(), list.end(), resource_name, name_less);
    if (at != list.end() && std::strcmp((*at)->resource_name.c_str(), resource_name) == 0) return *at;
    return nullptr;
}

void SoundPackageManager::update(const CurrentTime& time) {
    SoundLockGuard guard;
    for (std::vector<SoundAlias*>& list : aliases_) {
        for (SoundAlias* alias : list) {
            if (!alias->data.is_open()) continue;
            if (!alias->threads.empty() || !alias->sounds.empty()) {
                alias->update(time);
            } else if (time.world.time - alias->idle_since > SoundAlias::kIdleCloseSeconds) {
                // Only the data is closed. The alias stays in its list, so pointers to it remain
                // valid and a later request opens the data again.
                alias->release_data();
            }
        }
    }
}

// Unused means open data and no listed sound. Only the buffers go: the threads stay listed and the
// data stays open. One failed buffer does not stop the rest.
bool SoundPackageManager::deallocate_unused() {
    SoundLockGuard guard;
    ready = false;
    std::vector<SoundAlias*> unused;
    for (const std::vector<SoundAlias*>& list : aliases_) {
        for (SoundAlias* alias : list) {
            if (alias->data.is_open() && alias->sounds.empty()) unused.push_back(alias);
        }
    }
    bool result = true;
    for (size_t k = 0; k < unused.size(); ++k) {
        for (SoundThread* thread : unused[k]->threads) {
            if (thread->buffer.allocated() && !thread->buffer.deallocate()) result = false;
        }
        // With four aliases this reports 0, 0.25, 0.5 and 0.75, and the call after the loop
        // reports 1. With none the loop does not run, so nothing is divided by zero.
        report_loading_progress(kDeallocateStage, static_cast<float>(k) / static_cast<float>(unused.size()));
    }
    report_loading_progress(kDeallocateStage, 1.0f);
    return result;
}

// A failed buffer makes the result false, but the remaining ones are still tried.
bool SoundPackageManager::allocate_used() {
    SoundLockGuard guard;
    std::vector<SoundAlias*> used;
    for (const std::vector<SoundAlias*>& list : aliases_) {
        for (SoundAlias* alias : list) {
            if (!alias->data.is_open() && !alias->sounds.empty()) used.push_back(alias);
        }
    }
    bool result = true;
    for (size_t k = 0; k < used.size(); ++k) {
        for (SoundThread* thread : used[k]->threads) {
            if (thread->buffer.allocated()) {
                result =
                    log_error("Sound buffer [%s] already allocated: Can't allocate", thread->buffer.name());
            } else if (!thread->buffer.allocate()) {
                result = false;
            } else if (!thread->set_stream_time(0.0)) {
                thread->buffer.deallocate();
                result = false;
            }
        }
        report_loading_progress(kAllocateStage, static_cast<float>(k) / static_cast<float>(used.size()));
    }
    report_loading_progress(kAllocateStage, 1.0f);
    // One failure leaves the flag false, and acquire_thread then goes on handing out new threads
    // without buffers unless told to allocate.
    ready = result;
    return result;
}

// Works channel by channel in two steps: the data of every alias is released first, and the
// aliases are deleted only if all of them succeeded. One failure keeps that channel's whole list,
// while the other channels are still released. Pointers to deleted aliases are invalid afterwards.
bool SoundPackageManager::release_all() {
    SoundLockGuard guard;
    bool result = true;
    for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
        std::vector<SoundAlias*>& list = aliases_[channel];
        bool released = true;
        for (SoundAlias* alias : list) {
            if (!alias->release_data()) released = false;
        }
        if (!released) {
            result =
                log_error("Not all sounds released from sound package %s", sound_channel_key_name(channel));
            continue;
        }
        for (SoundAlias* alias : list) delete alias;
        list.clear();
    }
    return result;
}
