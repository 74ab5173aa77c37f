/*
 * Looks up families in the constant table by exact, case-sensitive item type and picks the
 * missing-file policy.
 */
#include "core/foundation/resource_families.h"

#include <cstring>

const ResourceFamily* find_resource_family(const char* item_type) {
    if (!item_type) return nullptr;
    for (const ResourceFamily& family : kResourceFamilies) {
        if (std::strcmp(family.item_type, item_type) == 0) return &family;
    }
    return nullptr;
}

X4ResourceItem::MissingFile missing_file_policy(const ResourceFamily& family, bool caller_asks) {
    // Only a family with warns_on_request can be silent; the others warn whatever the caller asks.
    if (family.warns_on_request && !caller_asks) return X4ResourceItem::MissingFile::kSilent;
    return X4ResourceItem::MissingFile::kWarn;
}
