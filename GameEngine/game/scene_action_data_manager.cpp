#include "game/scene_action_data_manager.h"

#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "game/screen_action_state.h"

namespace {

const DataManagerDescriptor& scene_action_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("SceneActionDataManager");
    return *descriptor;
}

}  // namespace

X4SceneActionData::X4SceneActionData(const char* name)
    : X4ResourceItem(resource_family(kFamilySceneAction).descriptor, name) {}

X4SceneActionData::~X4SceneActionData() = default;

ScreenActionList* X4SceneActionData::screens() {
    return nullptr;
}

ScreenActionState* X4SceneActionData::create_instance(Scene* scene) {
    return new ScreenActionState(scene, this);
}

bool X4SceneActionData::push_instance(ScreenActionState& /*state*/) {
    return false;
}

bool X4SceneActionData::pop_instance(ScreenActionState& /*state*/) {
    return false;
}

int32_t X4SceneActionData::read_header(MemoryStream& /*stream*/) {
    return -1;
}

SceneActionDataManager::SceneActionDataManager() : DescribedDataManager(scene_action_descriptor()) {}

SceneActionDataManager::~SceneActionDataManager() = default;

int32_t SceneActionDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/,
                                              uint32_t /*flags*/) {
    return -1;
}

int32_t SceneActionDataManager::export_resource(DataStream& /*stream*/, const char* /*name*/) {
    return -1;
}

bool SceneActionDataManager::compile(const char* /*source_path*/) {
    return false;
}

bool SceneActionDataManager::compile(const char* /*source_path*/, const char* /*destination_path*/,
                                     const char* /*name*/) {
    return false;
}

bool SceneActionDataManager::initialize() {
    return true;
}

void SceneActionDataManager::release() {
    clear();
}

X4SceneActionData* SceneActionDataManager::get_data(const char* /*name*/) {
    return nullptr;
}
