#pragma once

#include <cstdint>

#include "core/character/camera/camera_stack.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/script/blender.h"

class CurrentTime;
class DataStream;
class SceneCamera;
class CameraStackBlender;

// One shot being played: its fade envelope, its screenshot cross-fade and the
// poses it was computed from.
struct CameraStackItem {
    // The still frame of the screenshot cross-fade.
    static constexpr const char* kBlendFrameName = "camera_blend";

    // Advances the item; false when it failed (logged).
    bool update(CameraStackBlender& blender, const CurrentTime& time);
    // The pose from the shot's word and commands; false when it fails (logged).
    bool compute_pose(CameraStackBlender& blender);
    // Blends a (the previous item) into b by t into this item's rotation and
    // position; the zoom output is written only when either shot has an 'f'.
    static bool blend(const CameraStackItem& a, CameraStackItem& b, float t, float& zoom_out,
                      Quaternion& rotation, Vector3& position);
    // Fully in at the pose: no longer follows targets.
    void freeze(const Matrix4x3& pose);
    void stop();

    void start_screen_blend();
    bool update_screen_blend(const CurrentTime& time);
    void stop_screen_blend();

    // The record of the save: bytes moved or the first negative result.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    bool playing = false;
    BlenderHeader screen_envelope;
    // "camera_blend" while the cross-fade runs, empty otherwise.
    Name128 screen_frame;
    CameraCommand command;
    BlenderHeader envelope;
    Quaternion rotation = {0, 0, 0, 1};
    Vector3 position = {};
    // 1 + the shot's fov with an 'f' command, else 0.
    float zoom = 0;
    bool has_target = false;
    bool has_centre = false;
    Matrix4x3 target_pose = {};
    Matrix4x3 base_pose = {};
    Matrix4x3 pivot_pose = {};
    Matrix4x3 look_pose = {};
};

// The envelope in its 96-byte memory form, reserved bytes zero.
int32_t write_blender_memory_form(DataStream& stream, const BlenderHeader& envelope);
int32_t read_blender_memory_form(DataStream& stream, BlenderHeader& envelope);

// Plays camera stacks on its camera: each shot fades in over the one before,
// and playback stops by itself after the last shot.
class CameraStackBlender {
public:
    explicit CameraStackBlender(SceneCamera* owner = nullptr);
    virtual ~CameraStackBlender();
    CameraStackBlender(const CameraStackBlender&) = delete;
    CameraStackBlender& operator=(const CameraStackBlender&) = delete;

    // Starts or replaces the playback. Always true.
    virtual bool play(CameraStack& stack, const CurrentTime& time);
    // The frame's pose and zoom; false when an item failed (the pose is still
    // written) or no item was queued.
    virtual bool update(Matrix4x3& pose, float& zoom, const CurrentTime& time);
    // Ends the playback: the view style back, the items freed, the game's
    // stack flag cleared and the camera mode re-applied.
    virtual void stop(const CurrentTime& time);
    virtual int32_t save(DataStream& stream) const;
    virtual int32_t load(DataStream& stream);

    // The pose the owner's own camera kind gives now.
    void base_pose(Matrix4x3& out, const CurrentTime& time);
    void append_item(const CameraCommand& shot, const CameraCommand* next, bool first);
    // Hands the pose to the fly, eye, GTA and fixed cameras.
    void apply_pose_to_cameras(const Matrix4x3& pose, const CurrentTime& time);
    bool playing() const { return items.count() > 0; }

    SceneCamera* owner;
    Matrix4x3 start_pose = {};
    // The eye camera's and then the GTA camera's pose of this frame.
    Matrix4x3 follow_pose = {};
    float zoom = 0;
    Matrix4x3 current_pose = {};
    DynamicArray<CameraStackItem> items;

private:
    // Removes the item (keeping the order) or all of them, with their screenshots.
    void drop_item(int32_t index);
    void drop_all();
};
