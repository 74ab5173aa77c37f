/*
 * Passes still-frame requests on a script variable to whichever loader is installed at the moment
 * of the call. The instance is looked up each time and not cached, so both functions answer false,
 * through one shared logged report, whenever none is installed.
 */
#include "core/script/still_frame_table_hook.h"

#include "core/script/script_variable.h"

namespace {

bool no_loader(const ScriptVariable& variable) {
    return report_variable_error(&variable, "Can't load still frames from [%s]: no still-frame loader",
                                 variable.name());
}

}  // namespace

bool create_still_frame_items(ScriptVariable& variable) {
    StillFrameTableHook* loader = StillFrameTableHook::instance();
    return loader ? loader->create_items(variable) : no_loader(variable);
}

bool replace_still_frame_item(ScriptVariable& variable, const char* item_name, const char* element,
                              bool rebuild_text) {
    StillFrameTableHook* loader = StillFrameTableHook::instance();
    return loader ? loader->replace_item(variable, item_name, element, rebuild_text) : no_loader(variable);
}
