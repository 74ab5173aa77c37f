/*
 * Holds the temporary-root count in one process-wide record and reads it from the settings.
 */
#include "core/script/variable_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"
#include "core/script/script_variable_store.h"

VariableSettings& variable_settings() {
    static ListedRecord<VariableSettings> settings;
    return settings.get();
}

void read_temp_vars_count() {
    // Restores the default 10 first, so an earlier read leaves nothing behind.
    VariableSettings& s = variable_settings() = VariableSettings();
    read_setting("script", "temp_vars_count", s.temp_vars_count, 0, ScriptVariableStore::kMaxTempRoots);
}
