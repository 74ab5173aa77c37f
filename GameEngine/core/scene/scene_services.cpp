/*
 * Gives scene code its services, looked up afresh on every call.
 */
#include "core/scene/scene_services.h"

SceneServices& scene_services() {
    static SceneServices none;
    SceneServices* installed = SceneServices::instance();
    return installed ? *installed : none;
}
