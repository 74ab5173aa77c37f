#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"

class DataStream;
class SceneCamera;
class ScreenActionState;
class TeleportPointList;
class TriggersCore;

// The parts of a scene's record whose owners come after the scene code: one
// camera, the trigger set, the teleport points, the screen actions and the shared camera
// controllers' states. Each operation returns the bytes moved or the first
// negative result. The application installs the real one; without one these
// parts move no bytes, and a camera can be neither written nor read.
class SceneSaveServices : public EngineSingleton<SceneSaveServices> {
public:
    virtual ~SceneSaveServices() = default;

    virtual int32_t save_camera(DataStream& stream, SceneCamera& camera);
    // Into a camera made for the scene with an empty name.
    virtual int32_t load_camera(DataStream& stream, SceneCamera& camera);
    // The set may be none; it is then written as empty, and a stored one dropped.
    virtual int32_t save_triggers(DataStream& /*stream*/, TriggersCore* /*triggers*/) { return 0; }
    virtual int32_t load_triggers(DataStream& /*stream*/, TriggersCore* /*triggers*/) { return 0; }
    // The list may be none; it is then written as empty, and a stored one dropped.
    virtual int32_t save_teleport_points(DataStream& /*stream*/, TeleportPointList* /*points*/) { return 0; }
    virtual int32_t load_teleport_points(DataStream& /*stream*/, TeleportPointList* /*points*/) { return 0; }
    virtual int32_t save_screen_actions(DataStream& /*stream*/, ScreenActionState* /*actions*/) { return 0; }
    virtual int32_t load_screen_actions(DataStream& /*stream*/, ScreenActionState* /*actions*/) { return 0; }
    // The eye camera's, the fixed camera's and the third-person camera's states.
    virtual int32_t save_camera_states(DataStream& /*stream*/) { return 0; }
    virtual int32_t load_camera_states(DataStream& /*stream*/) { return 0; }
};

// The installed services, or a shared one that moves nothing.
SceneSaveServices& scene_save_services();
