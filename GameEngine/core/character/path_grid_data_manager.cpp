/*
 * Maps scene names to path grid records and answers queries on the grids they hold. A record loads
 * its header on demand in load_grid, and grid() then reaches the path grid by casting down from
 * the record's model entry. The untyped record pointers are cast back unchecked, so callers must
 * pass null or a record from get_grid.
 */
#include "core/character/path_grid_data_manager.h"

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/model/x4_model.h"

PathGridRecord::PathGridRecord(const char* name)
    : X4ResourceItem(resource_family(kFamilyGrid).descriptor, name) {}

PathGridRecord::~PathGridRecord() = default;

PathGridData* PathGridRecord::grid() const {
    const auto* model = dynamic_cast<const X4ModelGrid*>(entry.data.get());
    return model ? dynamic_cast<PathGridData*>(model->grid.get()) : nullptr;
}

PathGridData* PathGridRecord::load_grid() {
    if (!entry.has(kResourceHeaderLoaded) && !load_header()) return nullptr;
    return grid();
}

int32_t PathGridRecord::read_header(MemoryStream& stream) {
    const int32_t total = read_model_entry(stream, name(), entry);
    if (total < 0) return total;
    if (!grid()) {
        // The entry is already filled when the kind is checked, so its data is dropped here; a
        // refused model would otherwise stay in the record.
        entry.data.reset();
        log_error("Can't read path grid [%s]: the model is not a path grid", name());
        return -1;
    }
    return total;
}

PathGridRecord* PathGridDataManager::get_grid(const char* scene_name, bool reload) {
    Name128 name;
    name.format("grid_%s", scene_name ? scene_name : "");
    PathGridRecord* record = find_or_create(name.c_str());
    if (record && reload && record->entry.has(kResourceHeaderLoaded)) record->release();
    return record;
}

bool PathGridDataManager::is_path_grid(void* record) {
    return record && static_cast<PathGridRecord*>(record)->load_grid();
}

bool PathGridDataManager::find_cell(void* record, const Vector3& position, Vector3& cell) {
    PathGridData* grid = record ? static_cast<PathGridRecord*>(record)->load_grid() : nullptr;
    if (!grid) return false;
    // The negative window sets no limit on how far below the floor may lie. Handle 0, for no cell,
    // makes get_cell_position return false and leave the output untouched.
    return grid->get_cell_position(grid->find_cell(position, true, -1.0f), cell);
}
