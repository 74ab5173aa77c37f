/*
 * Turns the scripts' achievement calls into changes of a store file in the per-user folder. Both
 * calls check the name before they touch the store, so a refused name does not open it, and the
 * outcome goes to the log only.
 */
#include "app/world/steam_manager.h"

#include <string>

#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"
#include "core/foundation/string_utils.h"
#include "platform/store/achievement_store.h"

// Defined here, where AchievementStore is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
steam_manager_script_t::steam_manager_script_t() = default;

steam_manager_script_t::~steam_manager_script_t() = default;

platform::AchievementStore& steam_manager_script_t::store() {
    if (!store_) {
        GamePaths* paths = GamePaths::instance();
        const std::string folder = paths ? paths->get(GamePaths::kUserFolder) : "";
        store_ = std::make_unique<platform::AchievementStore>(folder + "\\" + kFileName);
    }
    return *store_;
}

void steam_manager_script_t::set_achievement(const char* name) {
    const std::string achievement = text_or_empty(name);
    if (!platform::AchievementStore::valid_name(achievement)) {
        // A refused name may have any length, so the message shows at most 64 bytes of it.
        log_error("Achievement name [%.64s] is not usable", achievement.c_str());
        return;
    }
    if (!store().set(achievement)) {
        log_error("Achievement [%s] could not be stored", achievement.c_str());
        return;
    }
    log_message("Achievement [%s] set", achievement.c_str());
}

void steam_manager_script_t::clear_achievement(const char* name) {
    const std::string achievement = text_or_empty(name);
    if (!platform::AchievementStore::valid_name(achievement)) {
        log_error("Achievement name [%.64s] is not usable", achievement.c_str());
        return;
    }
    if (!store().clear(achievement)) {
        log_error("Achievement [%s] could not be stored", achievement.c_str());
        return;
    }
    log_message("Achievement [%s] cleared", achievement.c_str());
}

void steam_manager_script_t::reset() {
    store_.reset();
}

steam_manager_script_t& steam_manager() {
    // The reset drops only the opened store. The manager itself keeps its address, which the
    // script global points to.
    static ListedRecord<steam_manager_script_t> manager(
        [](steam_manager_script_t& record) { record.reset(); });
    return manager.get();
}
