#pragma once

#include <memory>

struct lua_State;

namespace platform {
class AchievementStore;
}

// The scripts' side of the store's achievements: the class "steam_manager_t"
// and its one instance, the global "steam_manager". Nothing of it is visible
// to the scripts but its two methods.
class steam_manager_script_t {
public:
    // The file of the per-user folder that keeps the achievements.
    static constexpr const char* kFileName = "achievements.txt";

    steam_manager_script_t();
    ~steam_manager_script_t();
    steam_manager_script_t(const steam_manager_script_t&) = delete;
    steam_manager_script_t& operator=(const steam_manager_script_t&) = delete;

    // Unlocks the named achievement for the user; a failure is logged.
    void set_achievement(const char* name);
    // Locks it again.
    void clear_achievement(const char* name);

    // Forgets the store, so the next call reads the file again (tests).
    void reset();

private:
    // Opened on first use, when the per-user folder is known.
    platform::AchievementStore& store();

    std::unique_ptr<platform::AchievementStore> store_;
};

// The one instance the scripts reach.
steam_manager_script_t& steam_manager();

void register_store_achievements_script(lua_State* state, steam_manager_script_t& manager);
// Registers it last of the script API (step 26).
void add_steam_manager_script_registration();
