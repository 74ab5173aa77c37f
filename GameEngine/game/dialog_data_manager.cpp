#include "game/dialog_data_manager.h"

#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "game/dialog.h"

X4DialogData::X4DialogData(const char* name)
    : X4ResourceItem(resource_family(kFamilyDialog).descriptor, name) {}

Dialog* X4DialogData::create_dialog(Scene* scene, const char* label) {
    if (entry.has(kResourceUnavailable)) {
        entry.report("resource is invalid");
        return nullptr;
    }
    return new Dialog(this, scene, label);
}

int32_t X4DialogData::read_header(MemoryStream& /*stream*/) {
    return -1;
}

bool DialogDataManager::initialize() {
    return true;
}

void DialogDataManager::release() {
    clear();
}

bool split_dialog_label(const char* full, Name128& resource, Name128& label) {
    const char* text = full ? full : "";
    const std::string lower = to_lower_ascii(text);
    const size_t point = lower.find('.');
    if (point == std::string::npos)
        return log_error("Invalid dialog label Name: must be [dialog.label], but [%s]", text);
    resource.assign(lower.substr(0, point).c_str());
    label.assign(lower.substr(point + 1).c_str());
    return true;
}
