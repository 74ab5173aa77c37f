#include "core/foundation/game_paths.h"

#include <cstdarg>
#include <cstdio>

#include "core/foundation/file_path.h"

namespace {
GamePaths* g_paths = nullptr;
}

GamePaths::GamePaths() {
    slots_[kDebugLanguage].assign("ru");
    slots_[kExecutableDrive].assign("r:\\");
}

GamePaths* GamePaths::instance() { return g_paths; }

void GamePaths::set_instance(GamePaths* paths) { g_paths = paths; }

void GamePaths::set(int32_t slot, const char* text) {
    if (slot < 0 || slot >= kSlotCount) return;
    slots_[slot].assign(text);
    rebuild();
}

void GamePaths::set_formatted(int32_t slot, const char* format, ...) {
    char buffer[2048] = {};
    va_list args;
    va_start(args, format);
    if (format) std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    set(slot, buffer);
}

void GamePaths::set_from_path(int32_t slot, const FilePath& path) { set(slot, path.build().c_str()); }

const char* GamePaths::get(int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount) return "";
    return slots_[slot].c_str();
}

void GamePaths::rebuild() {
    // The derived slots' compositions come with the table itself.
}
