/*
 * Plays a queue of camera shots and works out one camera pose and zoom per frame. play() turns the
 * shots of a stack into items whose envelopes follow one another in time, and update() then steps
 * the envelopes, drops leading items that have ended and either blends the first two items or
 * fades from the start pose into the first. Items read the player's start_pose and follow_pose, so
 * the player refreshes follow_pose before it steps them. When the queue runs empty, update() calls
 * stop(), which hands the view back to the game. Saving and loading carry the queue with its
 * envelopes in mid-flight.
 */
#include "core/character/camera/camera_stack_blender.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/batch_records.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/resources/texture_ref.h"
#include "core/scene/x4_pose.h"

namespace {

// The frame listeners the view style is chosen by.
constexpr int32_t kListenerFps = 0;
constexpr int32_t kListenerGta = 1;
constexpr int32_t kListenerFpsDialogCursor = 4;
// The camera kind that, like the eye camera's, gives the eye camera's pose.
constexpr int32_t kKindEyeAlias = 3;
// The screenshot's place on the 1024 x 768 virtual screen.
constexpr float kScreenWidth = 1024.0f;
constexpr float kScreenHeight = 768.0f;
constexpr const char* kScreenShotTexture = "procScreenShot";
// The least bytes a saved item takes: playing, the screen blend's envelope
// and name, the reserved word, the command, the envelope, rotation, position,
// has target and four poses.
constexpr int32_t kSavedItemBytes =
    1 + 96 + 128 + 4 + CameraCommand::kRecordSize + BlenderHeader::kSavedSize + 16 + 12 + 1 + 4 * 48;

// Only the lengths are mended: axes that are not at right angles stay so, and the position is left
// alone.
void normalise_axes(Matrix4x3& pose) {
    pose.x_axis = vec3_normalized(pose.x_axis);
    pose.y_axis = vec3_normalized(pose.y_axis);
    pose.z_axis = vec3_normalized(pose.z_axis);
}

// The quaternion's matrix rows become the axis rows, the way back from the matrix4x3_to_quaternion
// calls that store a shot's pose.
Matrix4x3 pose_of(const Quaternion& rotation, const Vector3& position) {
    Matrix3x3 m;
    quaternion_to_matrix3(rotation, m);
    Matrix4x3 pose;
    pose.x_axis = {m.m[0][0], m.m[0][1], m.m[0][2]};
    pose.y_axis = {m.m[1][0], m.m[1][1], m.m[1][2]};
    pose.z_axis = {m.m[2][0], m.m[2][1], m.m[2][2]};
    pose.position = position;
    return pose;
}

// One shot having the setting is enough for a blend, because the other then takes part with its
// own field, zero by default. That lets a twist or zoom grow from nothing or die away.
bool has_command(const CameraStackItem& a, const CameraStackItem& b, uint32_t flag) {
    return ((a.command.flags | b.command.flags) & flag) != 0;
}

// A time of the shot as the envelope takes it: a negative one (or NaN) is 0,
// so every shot ends.
float lasting(float seconds) {
    return seconds > 0.0f ? seconds : 0.0f;
}

// A zero-filled command has shape 0, which is taken as 1, the linear curve.
float curve_coefficient(float shape) {
    return shape == 0.0f ? 1.0f : shape;
}

// Zero bytes of the memory form's padding.
int32_t write_padding(DataStream& stream, int32_t count) {
    // The count may be at most the 8 bytes of this array; the callers ask for 3 or 4.
    static const uint8_t zeros[8] = {};
    return stream.write(zeros, count);
}

// The bytes are read and thrown away, so their values are not checked. A short read becomes -1, so
// a cut-off stream counts as a failure and not as fewer bytes. The count may be at most 8.
int32_t skip_padding(DataStream& stream, int32_t count) {
    uint8_t bytes[8];
    const int32_t got = stream.read(bytes, count);
    if (got < 0) return got;
    return got == count ? got : -1;
}

int32_t write_fade_memory_form(DataStream& stream, const BlenderFade& fade) {
    int32_t total = 0;
    // The chain stops at the first step that add_count refuses, and total then carries the outcome
    // to the caller. The other save and load methods here use the same pattern.
    if (!add_count(total, write_value(stream, fade.rate)) ||
        !add_count(total, write_value(stream, fade.shape)) ||
        !add_count(total, write_value(stream, fade.from)) || !add_count(total, write_value(stream, fade.to)))
        return total;
    // The padding brings a fade to 24 bytes: 8 for the rate, three floats of 4 and these 4.
    add_count(total, write_padding(stream, 4));
    return total;
}

// An envelope holding numbers throughout, its time not run backwards.
bool envelope_sound(const BlenderHeader& envelope) {
    // Both fades are checked even if only one is in use, since a NaN in either could later reach
    // the level and from there the camera pose.
    for (const BlenderFade* fade : {&envelope.fade_in, &envelope.fade_out}) {
        const float values[] = {fade->shape, fade->from, fade->to};
        if (!std::isfinite(fade->rate) || !floats_finite(values, 3)) return false;
    }
    const float levels[] = {envelope.value, envelope.low, envelope.high, envelope.coefficient};
    // The times are tested one by one with isfinite because floats_finite takes floats. A negative
    // end passes here: it means that no end is set, and the caller decides whether that is
    // allowed.
    return floats_finite(levels, 4) && std::isfinite(envelope.start) && std::isfinite(envelope.end) &&
           std::isfinite(envelope.elapsed) && envelope.elapsed >= 0.0;
}

// A shot as the command text gives it: numbers throughout, no negative time.
bool command_sound(const CameraCommand& shot) {
    // The integer fields (flags, shake axes, screen blend) are left out as they can't hold NaN. A
    // float added to the command belongs in this list; the count below follows by itself.
    const float values[] = {shot.duration,      shot.shake_x[0],   shot.shake_x[1],  shot.shake_y[0],
                            shot.shake_y[1],    shot.shake_z[0],   shot.shake_z[1],  shot.blend_time,
                            shot.blend_shape,   shot.rotation[0],  shot.rotation[1], shot.twist,
                            shot.zoom,          shot.fov,          shot.pan[0],      shot.pan[1],
                            shot.target.offset, shot.centre.offset};
    // Only the two times must not be negative; angles, pans, zoom and offsets may have either
    // sign.
    return floats_finite(values, static_cast<int32_t>(std::size(values))) && shot.duration >= 0.0f &&
           shot.blend_time >= 0.0f;
}

// What makes a loaded item impossible to play, or none.
const char* impossible_item(const CameraStackItem& item) {
    // The tests run from the command to the poses and the first that fails gives the text for the
    // log, so one reason is reported even when several apply.
    if (!command_sound(item.command)) return "the shot holds a negative time or a value that is not a number";
    // A shot leaves the queue when its envelope ends, so one without an end (negative) would hold
    // the camera for good.
    if (!envelope_sound(item.envelope) || item.envelope.end < 0.0)
        return "its envelope holds values that are not numbers or never ends";
    // The end is not asked for here, because a shot without a screenshot never sets one on this
    // envelope.
    if (!envelope_sound(item.screen_envelope)) return "its screenshot fade holds values that are not numbers";
    // stop_screen_blend() deletes the overlay item of this name, so a foreign name from a save
    // would remove somebody else's item.
    if (!item.screen_frame.empty() && item.screen_frame != CameraStackItem::kBlendFrameName)
        return "its screenshot frame is not the shot's own";
    const Quaternion& q = item.rotation;
    // This is the squared length, so the limit 1e-6 stands for a length of 0.001. A NaN or
    // infinity in one component spreads into the sum, so the single isfinite covers all four. Unit
    // length is not required.
    const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(length) || length < 1e-6f) return "its rotation is no rotation";
    if (!floats_finite(&item.position.x, 3) || !pose_finite(item.target_pose) ||
        !pose_finite(item.base_pose) || !pose_finite(item.pivot_pose) || !pose_finite(item.look_pose))
        return "its poses hold values that are not numbers";
    return nullptr;
}

// Reads the fields in the order write_fade_memory_form() writes them; the two must change
// together.
int32_t read_fade_memory_form(DataStream& stream, BlenderFade& fade) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, fade.rate)) ||
        !add_count(total, read_value(stream, fade.shape)) ||
        !add_count(total, read_value(stream, fade.from)) || !add_count(total, read_value(stream, fade.to)))
        return total;
    add_count(total, skip_padding(stream, 4));
    return total;
}

}  // namespace

// ---- The envelope's memory form

int32_t write_blender_memory_form(DataStream& stream, const BlenderHeader& envelope) {
    // The layout is 8 bytes for the level, the active byte and padding, 48 for the two fades, 24
    // for the three times, 12 for three floats and 4 of padding: 96 in all, the figure
    // kSavedItemBytes counts on.
    int32_t total = 0;
    if (!add_count(total, write_value(stream, envelope.value)) ||
        !add_count(total, write_value(stream, static_cast<uint8_t>(envelope.active ? 1 : 0))) ||
        !add_count(total, write_padding(stream, 3)) ||
        !add_count(total, write_fade_memory_form(stream, envelope.fade_in)) ||
        !add_count(total, write_fade_memory_form(stream, envelope.fade_out)) ||
        !add_count(total, write_value(stream, envelope.start)) ||
        !add_count(total, write_value(stream, envelope.end)) ||
        !add_count(total, write_value(stream, envelope.elapsed)) ||
        !add_count(total, write_value(stream, envelope.low)) ||
        !add_count(total, write_value(stream, envelope.high)) ||
        !add_count(total, write_value(stream, envelope.coefficient)))
        return total;
    add_count(total, write_padding(stream, 4));
    return total;
}

// The values go straight into the envelope, so a failure midway leaves it partly overwritten and
// the caller must discard it.
int32_t read_blender_memory_form(DataStream& stream, BlenderHeader& envelope) {
    int32_t total = 0;
    uint8_t active = 0;
    if (!add_count(total, read_value(stream, envelope.value)) ||
        !add_count(total, read_value(stream, active)) || !add_count(total, skip_padding(stream, 3)))
        return total;
    // Any byte but 0 counts as active.
    envelope.active = active != 0;
    if (!add_count(total, read_fade_memory_form(stream, envelope.fade_in)) ||
        !add_count(total, read_fade_memory_form(stream, envelope.fade_out)) ||
        !add_count(total, read_value(stream, envelope.start)) ||
        !add_count(total, read_value(stream, envelope.end)) ||
        !add_count(total, read_value(stream, envelope.elapsed)) ||
        !add_count(total, read_value(stream, envelope.low)) ||
        !add_count(total, read_value(stream, envelope.high)) ||
        !add_count(total, read_value(stream, envelope.coefficient)))
        return total;
    add_count(total, skip_padding(stream, 4));
    return total;
}

// ---- One playing shot

bool CameraStackItem::update(CameraStackBlender& blender, const CurrentTime& time) {
    // Returns false on an error without taking the shot out of the queue: it stays for as long as
    // its envelope runs, showing the last pose it has.
    const char* word = command.word.c_str();
    // An inactive envelope means the shot is over. It must have gone through stop(), which clears
    // playing; otherwise its screenshot might still be on the overlay.
    if (!envelope.active) {
        if (playing) return log_error("Camera [%s] must be stopped when stack blender disabled", word);
        return true;
    }
    bool ok = update_screen_blend(time);
    // Sampled before the envelope moves: a level still at 0 here and above 0 after the step marks
    // the frame on which the shot first shows.
    const bool first = envelope.value == 0.0f;
    if (!envelope.update(time)) return log_error("Camera [%s] blender not updated correctly", word);
    // The envelope ran out during this step, so the shot ends here and no pose is computed for it.
    if (!envelope.active) {
        stop();
        return ok;
    }
    // The shot is still waiting for its start time behind the shots before it.
    if (envelope.value == 0.0f) return ok;
    playing = true;
    // The one-time work of a shot. The screenshot is set up before the new pose is computed, and a
    // failed pose leaves the shot playing with the start pose that append_item() gave it.
    if (first) {
        start_screen_blend();
        if (!compute_pose(blender)) return false;
        // This also replaces the player's start_pose, so a later "current" shot begins from here.
        if (command.flags & CameraCommand::kApplyToCameras)
            blender.apply_pose_to_cameras(pose_of(rotation, position), time);
    } else if (command.flags & CameraCommand::kFollowTargets) {
        // Targets may move, so the pose is worked out again on each frame. A shot without the flag
        // keeps the pose of its first frame.
        if (!compute_pose(blender)) return false;
    }
    return ok;
}

// Picks a base pose by the command word, then applies the command's settings to a copy of it. The
// rotation and position are stored at the very end, so a failure on the way leaves the pose shown
// before.
bool CameraStackItem::compute_pose(CameraStackBlender& blender) {
    // Both are taken from the flags on each call, because the trace and link branch below clears
    // them once it has used them up.
    has_target = (command.flags & CameraCommand::kHasTarget) != 0;
    has_centre = (command.flags & CameraCommand::kHasCentre) != 0;
    const char* word = command.word.c_str();
    if (has_target && !camera_target_pose(command.target, target_pose))
        return log_error("Can't find camera target [%s] of camera [%s]", command.target.object_name.c_str(),
                         word);

    const bool trace = command.word == "trace";
    if (trace || command.word == "link") {
        if (!has_target) {
            // Nothing to trace or link to: the shot holds where the stack began.
            base_pose = blender.start_pose;
        } else {
            // Builds a view from the target towards the centre. The camera looks along -z, so z
            // points from the centre to the target. With the target at (0,0,10) and the centre at
            // the origin, z is (0,0,1), x is (1,0,0) and y is (0,1,0).
            if (trace && has_centre) {
                Vector3 point = target_pose.position;
                if (!camera_target_point(command.centre, point, target_pose))
                    return log_error("Can't find camera centre [%s] of camera [%s]",
                                     command.centre.object_name.c_str(), word);
                const Vector3 view = vec3_sub(target_pose.position, point);
                // A zero vector has no direction to normalise, so the shot is refused.
                if (vec3_length(view) == 0.0f)
                    return log_error("Camera [%s] centre coincides with its target", word);
                target_pose.z_axis = vec3_normalized(view);
                target_pose.x_axis = vec3_normalized(vec3_cross(Vector3{0, 1, 0}, target_pose.z_axis));
                target_pose.y_axis = vec3_normalized(vec3_cross(target_pose.z_axis, target_pose.x_axis));
                // The centre has already set the direction and must not serve as the pivot below
                // as well.
                has_centre = false;
            }
            // The target's axes may carry a scale, which the later rotations and the quaternion
            // must not see.
            base_pose = target_pose;
            normalise_axes(base_pose);
        }
        // The camera now stands at the target, so looking at it below would mean aiming at its own
        // position.
        has_target = false;
    } else if (command.word == "current") {
        // start_pose is where the stack began, or the pose last given by a shot that applies
        // itself to the cameras.
        base_pose = blender.start_pose;
    } else if (command.word == "head") {
        // follow_pose is refreshed in the player's update() before the items are stepped, so this
        // is the pose of the present frame when the player has an owner.
        base_pose = blender.follow_pose;
    } else {
        // Any other word is looked up as the name of a camera waypoint.
        const X4Pose* waypoint = camera_services().find_waypoint(X4Pose::kCamera, word);
        if (!waypoint) return log_error("Can't find camera with name [%s]", word);
        base_pose = waypoint->pose;
        normalise_axes(base_pose);
        // A waypoint looks along its z row, the camera along its -z row.
        base_pose.z_axis = vec3_scaled(base_pose.z_axis, -1.0f);
    }

    // The changes go to v, while base_pose stays as it was: blend() starts from the untouched base
    // and applies the mixed settings itself.
    Matrix4x3 v = base_pose;
    // Without a centre the pivot is the camera's own position, so a rotation turns it on the spot;
    // with one, only the pivot's position is replaced below and the camera orbits it.
    pivot_pose = base_pose;
    look_pose = has_target ? target_pose : pivot_pose;
    if (has_centre && !camera_target_point(command.centre, pivot_pose.position, v))
        return log_error("Can't find camera centre [%s] of camera [%s]", command.centre.object_name.c_str(),
                         word);

    const uint32_t flags = command.flags;
    // The order matters: the rotation changes the axes that the later steps work with, and each
    // step starts from the pose the one before it left.
    if (flags & CameraCommand::kHasRotation)
        camera_rotate_about(v, command.rotation[0], command.rotation[1], pivot_pose.position);
    if (flags & CameraCommand::kHasTwist) camera_twist(v, command.twist);
    if (flags & CameraCommand::kHasPan) camera_pan(v, command.pan[0], command.pan[1]);
    if (flags & CameraCommand::kHasZoom) camera_zoom(v, command.zoom);
    // A fov of 0.2 gives a zoom of 1.2; 0 says that the shot sets none.
    zoom = (flags & CameraCommand::kHasFov) ? 1.0f + command.fov : 0.0f;
    // Comes after the moves so that the camera aims from its final position, and before the shake,
    // which it would otherwise undo.
    if (has_target) camera_look_at(v, look_pose.position);
    // The axis is passed as a copy because camera_shake() changes the rows of v while it still
    // needs the axis. The angle is random on each call, so the shake varies from frame to frame
    // only for a shot that follows its targets.
    if (command.shake_axes & CameraCommand::kShakeX) camera_shake(v, Vector3(v.x_axis), command.shake_x[0]);
    if (command.shake_axes & CameraCommand::kShakeY) camera_shake(v, Vector3(v.y_axis), command.shake_y[0]);
    if (command.shake_axes & CameraCommand::kShakeZ) camera_shake(v, Vector3(v.z_axis), command.shake_z[0]);

    // Storing only now keeps the earlier pose whole on all the failure returns above.
    rotation = matrix4x3_to_quaternion(v);
    position = v.position;
    return true;
}

// Mixes two shots by their settings and not by their finished poses, so a turn about a pivot
// remains a turn halfway through. At t = 0 the result is a, at t = 1 it is b.
bool CameraStackItem::blend(const CameraStackItem& a, CameraStackItem& b, float t, float& zoom_out,
                            Quaternion& rotation_out, Vector3& position_out) {
    // The interpolation gives its first pose at t = 1.
    Matrix4x3 target;
    Matrix4x3 base;
    Matrix4x3 pivot;
    Matrix4x3 look;
    matrix4x3_interpolate(b.target_pose, a.target_pose, t, target);
    matrix4x3_interpolate(b.base_pose, a.base_pose, t, base);
    matrix4x3_interpolate(b.pivot_pose, a.pivot_pose, t, pivot);
    matrix4x3_interpolate(b.look_pose, a.look_pose, t, look);
    // Starts from the mixed base poses, which hold none of the shots' rotations, pans or zooms;
    // those are added below in the order compute_pose() uses.
    Matrix4x3 v = base;
    bool ok = true;
    if (b.has_centre) {
        // Resolving needs a target it may change. Shot a is const, so a copy is handed over, while
        // b gives its own centre.
        CameraTarget from = a.command.centre;
        if (!camera_blend_targets(from, b.command.centre, t, pivot.position, v))
            ok = log_error("Can't find camera centre [%s] of camera [%s]",
                           b.command.centre.object_name.c_str(), b.command.word.c_str());
    }
    // If the centre can't be found, the settings are left out but the mixed base pose is still
    // returned, so the caller has a usable pose along with the false.
    if (ok) {
        const CameraCommand& p = a.command;
        const CameraCommand& q = b.command;
        // Pairs of settings are mixed when at least one shot has them. For the zoom, 0 in a and 4
        // in b at t = 0.25 give a distance of 1.
        if (has_command(a, b, CameraCommand::kHasRotation))
            camera_rotate_about_blended(v, p.rotation, q.rotation, t, pivot.position);
        if (has_command(a, b, CameraCommand::kHasTwist)) camera_twist_blended(v, p.twist, q.twist, t);
        if (has_command(a, b, CameraCommand::kHasPan)) camera_pan_blended(v, p.pan, q.pan, t);
        if (has_command(a, b, CameraCommand::kHasZoom)) camera_zoom(v, (1.0f - t) * p.zoom + t * q.zoom);
        // With fov 0 and 0.2 at t = 0.5 this gives 1.1. When neither shot sets a fov, zoom_out
        // keeps the value the caller put in.
        if (has_command(a, b, CameraCommand::kHasFov)) zoom_out = (1.0f - t) * p.fov + t * q.fov + 1.0f;
        if (b.has_target) camera_look_at(v, look.position);
    }
    rotation_out = matrix4x3_to_quaternion(v);
    position_out = v.position;
    return ok;
}

// Turns a running shot into a still at the given pose, for a new stack to blend away from.
void CameraStackItem::freeze(const Matrix4x3& pose) {
    // Otherwise the next update() would work out the pose from the targets again and overwrite the
    // still.
    command.flags &= ~CameraCommand::kFollowTargets;
    rotation = matrix4x3_to_quaternion(pose);
    position = pose.position;
    // Fully in at once, yet still ending when it was going to: the next
    // stack's first shot starts from that end.
    const bool has_end = envelope.end >= 0.0;
    // The time left and the fade-out must be read before the envelope is restarted, since that
    // changes them.
    const double remaining = envelope.end - envelope.elapsed;
    const BlenderFade fade_out = envelope.fade_out;
    envelope.set_start(0.0, 0.0);
    // Steps the restarted envelope, which has no delay and no fade-in, so that its level is up at
    // once.
    envelope.update(CurrentTime(1.0));
    if (has_end) {
        envelope.fade_out = fade_out;
        // The end is set again relative to the new elapsed time. An end of 5 at elapsed 3 leaves
        // 2, so the still ends 2 after now; an end already past becomes now.
        envelope.end = envelope.elapsed + (remaining > 0.0 ? remaining : 0.0);
    }
}

// Ends a shot that is showing. Clearing playing is what lets the player drop the item and lets a
// further update() of it pass without an error.
void CameraStackItem::stop() {
    if (!playing) {
        log_error("Camera item [%s] already stopped. Can't stop twice", command.word.c_str());
        return;
    }
    envelope.value = 0.0f;
    envelope.active = false;
    stop_screen_blend();
    playing = false;
}

void CameraStackItem::start_screen_blend() {
    // Cleared even for a shot without a screenshot, so that no old fade goes on running.
    screen_envelope.value = 0.0f;
    screen_envelope.active = false;
    if (!command.screen_blend) return;
    RenderOverlay* overlay = RenderOverlay::instance();
    // With no overlay or no item the shot still plays, only without its cross-fade.
    OverlayItem* image = overlay ? overlay->create_item(kBlendFrameName) : nullptr;
    if (!image) {
        log_error("Can't create stillframe [%s]", kBlendFrameName);
        return;
    }
    // The name is set only once the item exists: a name that is not empty means there is an
    // overlay item to delete later.
    screen_frame.assign(kBlendFrameName);
    overlay->set_item_texture(*image, kScreenShotTexture);
    // A picture still held from an earlier shot is taken again.
    if (TextureRef* picture = overlay->item_texture(*image)) {
        if (auto* shot = dynamic_cast<ProcScreenShot*>(picture->handler); shot && shot->texture())
            shot->capture_back_buffer();
    }
    // The screenshot is a plain texture: neither video nor animated.
    OverlayItemFields fields = overlay->item_fields(*image);
    // The fields are read, changed and written back, so those not named here keep their values.
    fields.x = 0.0f;
    fields.y = 0.0f;
    fields.width = kScreenWidth;
    fields.height = kScreenHeight;
    fields.image_flags &= ~(BatchTextureState::kBit2 | BatchTextureState::kBit3);
    overlay->set_item_fields(*image, fields);
    // The picture covers the screen at full level at once, with no delay or fade-in, and then
    // fades out over the blend time. The shot itself cuts in underneath, as append_item() gives it
    // no blend of its own.
    screen_envelope.set_low(0.0f);
    screen_envelope.set_high(1.0f);
    screen_envelope.coefficient = curve_coefficient(command.blend_shape);
    screen_envelope.set_start(0.0, 0.0);
    screen_envelope.set_end(0.0, lasting(command.blend_time));
    screen_envelope.run();
}

bool CameraStackItem::update_screen_blend(const CurrentTime& time) {
    if (!screen_envelope.active) return true;
    if (!screen_envelope.update(time))
        return log_error("Camera effect [%s] blender not updated correctly", command.word.c_str());
    // The fade has finished, so its picture is taken off the overlay now and not when the shot
    // ends.
    if (!screen_envelope.active) {
        stop_screen_blend();
        return true;
    }
    RenderOverlay* overlay = RenderOverlay::instance();
    // The item is looked up by name on each frame instead of being held by pointer. If it is gone,
    // the fade just runs on without a picture.
    OverlayItem* image =
        overlay && !screen_frame.empty() ? overlay->find_item(screen_frame.c_str()) : nullptr;
    if (image) {
        const float v = screen_envelope.value;
        OverlayItemFields fields = overlay->item_fields(*image);
        // The colour gets half the level and alpha the whole: a level of 0.5 gives 0.25 for red,
        // green and blue and 0.5 for alpha.
        fields.color = {v / 2.0f, v / 2.0f, v / 2.0f, v};
        overlay->set_item_fields(*image, fields);
    }
    return true;
}

void CameraStackItem::stop_screen_blend() {
    // Makes a second call harmless, which stop(), the drop methods and the destructor depend on:
    // they call this without knowing whether a picture is up.
    if (screen_frame.empty()) return;
    screen_envelope.active = false;
    screen_envelope.value = 0.0f;
    if (RenderOverlay* overlay = RenderOverlay::instance())
        overlay->delete_item_by_name(screen_frame.c_str());
    screen_frame.clear();
}

int32_t CameraStackItem::save(DataStream& stream) const {
    int32_t total = 0;
    // The order of the fields is the format, and load() reads the same one. A change must be made
    // in both and in kSavedItemBytes.
    if (!add_count(total, write_value(stream, static_cast<uint8_t>(playing ? 1 : 0))) ||
        !add_count(total, write_blender_memory_form(stream, screen_envelope)) ||
        !add_count(total, write_name_field(stream, screen_frame)) ||
        !add_count(total, write_value(stream, static_cast<uint32_t>(0))) ||
        !add_count(total, write_camera_command(stream, command)) ||
        !add_count(total, envelope.save(stream)) || !add_count(total, write_floats(stream, &rotation.x, 4)) ||
        !add_count(total, write_vector3(stream, position)) ||
        !add_count(total, write_value(stream, static_cast<uint8_t>(has_target ? 1 : 0))) ||
        !add_count(total, write_matrix4x3(stream, target_pose)) ||
        !add_count(total, write_matrix4x3(stream, base_pose)) ||
        !add_count(total, write_matrix4x3(stream, pivot_pose)))
        return total;
    add_count(total, write_matrix4x3(stream, look_pose));
    return total;
}

int32_t CameraStackItem::load(DataStream& stream) {
    int32_t total = 0;
    uint8_t playing_byte = 0;
    uint32_t reserved = 0;
    uint8_t target_byte = 0;
    float quaternion[4] = {};
    // Reads straight into the item, so after a failure it is half filled; the player frees its
    // items in that case.
    if (!add_count(total, read_value(stream, playing_byte)) ||
        !add_count(total, read_blender_memory_form(stream, screen_envelope)) ||
        !add_count(total, read_name_field(stream, screen_frame)) ||
        !add_count(total, read_value(stream, reserved)) ||
        !add_count(total, read_camera_command(stream, command)) || !add_count(total, envelope.load(stream)) ||
        !add_count(total, read_floats(stream, quaternion, 4)) ||
        !add_count(total, read_vector3(stream, position)) ||
        !add_count(total, read_value(stream, target_byte)) ||
        !add_count(total, read_matrix4x3(stream, target_pose)) ||
        !add_count(total, read_matrix4x3(stream, base_pose)) ||
        !add_count(total, read_matrix4x3(stream, pivot_pose)) ||
        !add_count(total, read_matrix4x3(stream, look_pose)))
        return total;
    playing = playing_byte != 0;
    rotation = {quaternion[0], quaternion[1], quaternion[2], quaternion[3]};
    has_target = target_byte != 0;
    // Checked after the last field is stored, since the test looks at the item itself. The -1
    // makes the player give up the whole stack.
    if (const char* wrong = impossible_item(*this)) {
        log_error("Can't load camera shot [%s]: %s", command.word.c_str(), wrong);
        return -1;
    }
    return total;
}

// ---- The player

CameraStackBlender::CameraStackBlender(SceneCamera* camera) : owner(camera) {
    items.reserve(16);
}

CameraStackBlender::~CameraStackBlender() {
    // The screenshot of a cross-fade goes with its item.
    for (int32_t i = 0; i < items.count(); ++i) items[i].stop_screen_blend();
}

bool CameraStackBlender::play(CameraStack& stack, const CurrentTime& time) {
    // With nothing playing, the start is the pose of the owner's present camera. When a stack is
    // interrupted, it is the pose now on screen, so the picture doesn't jump.
    if (items.empty())
        base_pose(start_pose, time);
    else
        start_pose = owner ? owner->pose : current_pose;
    current_pose = start_pose;
    if (!items.empty()) {
        // The shot on top becomes a still of the present view and the others go, so the new
        // stack's first shot has one fixed pose to blend from.
        items[0].freeze(current_pose);
        while (items.count() > 1) drop_item(items.count() - 1);
    }
    // Each shot is given its successor because its fade-out must match the successor's blend-in.
    // Only the first one clears away what was left from before.
    for (int32_t i = 0; i < stack.count(); ++i)
        append_item(stack[i], i + 1 < stack.count() ? &stack[i + 1] : nullptr, i == 0);
    CameraServices& game = camera_services();
    // The playing mark and the view style are set before the camera mode is applied; stop() keeps
    // to the same order.
    game.set_camera_stack_playing(true);
    game.set_view_style(1);
    game.apply_camera_mode(time);
    return true;
}

void CameraStackBlender::append_item(const CameraCommand& shot, const CameraCommand* next, bool first) {
    // A screenshot cross-fade hides the change, so the shot itself cuts in at once.
    const float blend_in = shot.screen_blend ? 0.0f : lasting(shot.blend_time);
    if (first) {
        // Only a shot that blends in needs something to blend from. The last playing item is kept
        // for that; with no blend-in, -1 stays and everything is dropped.
        int32_t keep = -1;
        if (blend_in > 0.0f) {
            for (int32_t i = 0; i < items.count(); ++i) {
                if (items[i].playing) keep = i;
            }
        }
        // Runs backwards so that removing an item doesn't shift those still to be looked at.
        for (int32_t i = items.count() - 1; i >= 0; --i) {
            if (i != keep) drop_item(i);
        }
        if (!items.empty()) {
            // The kept shot fades out while this one blends in; its own
            // fade-out was for a successor that is gone.
            BlenderHeader& kept = items[0].envelope;
            const double remaining = kept.end - kept.elapsed;
            // The curve is set before the end, so that the kept shot fades out on the curve and
            // over the time with which the new one blends in.
            kept.coefficient = curve_coefficient(shot.blend_shape);
            kept.set_end(remaining > 0.0 ? remaining : 0.0, blend_in);
        }
    }
    double start = 0.0;
    if (!items.empty()) {
        const BlenderHeader& last = items[items.count() - 1].envelope;
        // Times are counted from now, so the new shot begins when the last one's remaining time is
        // over: an end of 4 at elapsed 1 gives a start of 3. An end already past means now.
        start = last.end - last.elapsed;
        if (start < 0.0) start = 0.0;
    }

    // New room in the array is zero-filled.
    if (items.count() == items.capacity() &&
        !items.reserve(items.capacity() > 0 ? items.capacity() * 2 : 16)) {
        // The shot is left out and the ones queued before it stay.
        log_error("Camera [%s] can't be queued", shot.word.c_str());
        return;
    }
    items.resize_exact(items.count() + 1);
    // The reference holds only until the array grows again, so it must not be kept beyond this
    // call.
    CameraStackItem& item = items[items.count() - 1];
    item.command = shot;
    // A shot whose pose can't be computed shows where the stack began.
    item.rotation = matrix4x3_to_quaternion(start_pose);
    item.position = start_pose.position;

    BlenderHeader& envelope = item.envelope;
    envelope.value = 0.0f;
    envelope.active = false;
    envelope.set_low(0.0f);
    envelope.set_high(1.0f);
    envelope.coefficient = curve_coefficient(shot.blend_shape);
    envelope.set_start(start, blend_in);
    // The coefficient is set anew between the two calls, so the fade-in gets this shot's curve and
    // the fade-out that of its successor.
    envelope.coefficient = curve_coefficient(next ? next->blend_shape : shot.blend_shape);
    const float blend_out = next && !next->screen_blend ? lasting(next->blend_time) : 0.0f;
    // The end counts the wait, the blend-in and the hold. A first shot with blend 1 and duration
    // 3, followed by one with blend 2, gets end 4 and fade-out 2, the same 2 its successor gets as
    // blend-in.
    envelope.set_end(start + blend_in + lasting(shot.duration), blend_out);
    // A shot that still has to wait is made active at level 0 and time 0; an inactive one would be
    // passed over by update() and dropped as finished.
    if (envelope.value == 0.0f || !envelope.active) {
        envelope.active = true;
        envelope.value = 0.0f;
        envelope.elapsed = 0.0;
    }
}

bool CameraStackBlender::update(Matrix4x3& pose, float& zoom_out, const CurrentTime& time) {
    if (items.empty()) return log_error("INVALID CAMERA BLENDER STATE: STACK IS EMPTY AT UPDATE START");

    // Has to come before the items are stepped, because "head" shots read follow_pose. Both
    // controllers are handed the same follow_pose, so what the second one writes stands. The eye
    // camera is reset before each.
    if (owner) {
        CameraPoseSources* sources = CameraPoseSources::instance();
        owner->reset_eye_camera(time);
        if (sources) sources->controller_pose(CAMERA_KIND_EYE, *owner, time, follow_pose);
        owner->reset_eye_camera(time);
        if (sources) sources->controller_pose(CAMERA_KIND_GTA, *owner, time, follow_pose);
    }

    bool ok = true;
    // An error in one shot doesn't hold back the others: their envelopes must stay in step with
    // each other.
    for (int32_t i = 0; i < items.count(); ++i) {
        if (!items[i].update(*this, time)) ok = false;
    }

    int32_t first_playing = 0;
    while (first_playing < items.count() && !items[first_playing].playing) ++first_playing;
    // Only items ahead of the first playing one go; those waiting behind it stay. With one ended,
    // one playing and one waiting, just the first is dropped. If none is playing, the whole queue
    // goes.
    for (int32_t i = first_playing - 1; i >= 0; --i) drop_item(i);

    if (!items.empty()) {
        const CameraStackItem& first = items[0];
        Quaternion rotation;
        Vector3 position;
        float next_zoom = zoom_out;
        // The second shot has begun, so its level is the share it has in the mix. No item after
        // the second adds to the pose.
        if (items.count() >= 2 && items[1].envelope.enabled()) {
            if (!CameraStackItem::blend(first, items[1], items[1].envelope.value, next_zoom, rotation,
                                        position))
                ok = false;
        } else {
            // A single shot is faded in from the start pose by its own level; at 1 it stands
            // alone.
            const float f = first.envelope.value;
            quaternion_slerp(matrix4x3_to_quaternion(start_pose), rotation, first.rotation, f);
            vec3_lerp(first.position, start_pose.position, position, f);
            // The zoom grows with the level too: a shot's zoom of 1.2 at level 0.5 gives 0.6.
            next_zoom = f * first.zoom;
        }
        // Interpolation can leave the length slightly off, and pose_of() needs a proper rotation.
        quaternion_normalize(rotation);
        current_pose = pose_of(rotation, position);
        zoom = next_zoom;
    }

    // Written even when the last item has just been dropped, so the closing frame repeats the last
    // pose.
    pose = current_pose;
    zoom_out = zoom;
    // Called last, after the results are out, since it changes the game's camera mode.
    if (items.empty()) stop(time);
    return ok;
}

void CameraStackBlender::stop(const CurrentTime& time) {
    CameraServices& game = camera_services();
    int32_t style = 1;
    // The Gta listener is asked first and so wins when several are active; without any of the
    // three the style stays 1.
    if (game.is_frame_listener(kListenerGta))
        style = 0;
    else if (game.is_frame_listener(kListenerFps) || game.is_frame_listener(kListenerFpsDialogCursor))
        style = 2;
    game.set_view_style(style);
    drop_all();
    game.set_camera_stack_playing(false);
    game.apply_camera_mode(time);
}

int32_t CameraStackBlender::save(DataStream& stream) const {
    int32_t total = 0;
    // follow_pose is not stored: load() fills it from the start pose until the next update().
    if (!add_count(total, write_matrix4x3(stream, start_pose)) ||
        !add_count(total, write_matrix4x3(stream, current_pose)) ||
        !add_count(total, write_value(stream, items.count())))
        return total;
    for (int32_t i = 0; i < items.count(); ++i) {
        if (!add_count(total, items[i].save(stream))) return total;
    }
    return total;
}

int32_t CameraStackBlender::load(DataStream& stream) {
    // The old stack goes first, so a failed load leaves an empty queue and not a mix of two.
    drop_all();
    int32_t total = 0;
    int32_t count = 0;
    Matrix4x3 loaded_start = {};
    Matrix4x3 loaded_current = {};
    if (!add_count(total, read_matrix4x3(stream, loaded_start)) ||
        !add_count(total, read_matrix4x3(stream, loaded_current)) ||
        !add_count(total, read_value(stream, count)))
        return total;
    // The poses are read into locals and checked first, so bad ones leave the player's own poses
    // as they were.
    if (!pose_finite(loaded_start) || !pose_finite(loaded_current)) {
        log_error("Can't load camera stack: its poses hold values that are not numbers");
        return -1;
    }
    start_pose = loaded_start;
    follow_pose = start_pose;
    current_pose = loaded_current;
    // Every item has its fixed bytes: a count beyond what remains is damage.
    if (count < 0 || count > stream.remaining() / kSavedItemBytes) {
        log_error("Camera stack of %d items can't be loaded", count);
        return -1;
    }
    if (!items.resize_exact(count)) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (!add_count(total, items[i].load(stream))) {
            // One bad item discards all of them, as the envelopes of the rest are timed to follow
            // one another. append_item() can start again from an array without capacity.
            items.free();
            return total;
        }
    }
    return total;
}

// Finds the pose from which a stack starts when nothing is queued; without an owner that is the
// last pose given.
void CameraStackBlender::base_pose(Matrix4x3& out, const CurrentTime& time) {
    if (!owner) {
        out = current_pose;
        return;
    }
    out = owner->pose;
    int32_t kind = owner->kind;
    // Follow mode names no camera itself, so it is first turned into the kind that the present
    // camera mode stands for.
    if (kind == CAMERA_KIND_FOLLOW_MODE) kind = camera_kind_of_mode(camera_services().camera_mode());
    if (kind == kKindEyeAlias) kind = CAMERA_KIND_EYE;
    // With nothing queued this player's own pose is the one it last gave.
    if (kind == CAMERA_KIND_STACK && items.empty()) return;
    // The pose is asked for with a time step of 0, so that the query doesn't move the camera on.
    CurrentTime still = time;
    still.copy_with_delta(time, 0.0);
    float ignored_zoom = 0.0f;
    owner->pose_of_kind(kind, out, ignored_zoom, still);
}

void CameraStackBlender::apply_pose_to_cameras(const Matrix4x3& pose, const CurrentTime& time) {
    // Set even when there are no controllers to pass the pose to, because later shots and fades
    // start from it.
    start_pose = pose;
    CameraControllerServices* game = CameraControllerServices::instance();
    CameraControllers* controllers = game ? game->controllers() : nullptr;
    if (!controllers) return;
    // Each of the four cameras gets the same pose, so whichever takes over after the stack
    // continues from this view.
    controllers->fly_camera.set_pose(pose, pose.position, true);
    controllers->eye_camera.reset_to_pose(pose, time);
    controllers->gta_camera.reset_to_pose(pose, time);
    controllers->fixed_camera.set_pose(pose, time);
}

void CameraStackBlender::drop_item(int32_t index) {
    // Must come before the removal, as the item holds the name by which its picture is deleted.
    // The ordered removal keeps the remaining shots in playing order, on which update() depends.
    items[index].stop_screen_blend();
    items.remove_ordered(index);
}

void CameraStackBlender::drop_all() {
    for (int32_t i = 0; i < items.count(); ++i) items[i].stop_screen_blend();
    items.free();
    // Freeing gives up the storage, so the room for 16 shots made in the constructor is set up
    // again.
    items.reserve(16);
}
