/*
 * Carries a model through its frame passes: visibility, simulation, late simulation and render
 * preparation, with the link, companion, LOD and light set steps they call. The passes talk
 * through bits in the flags of the model and its elements. select_lods marks a changed LOD,
 * update_visibility has it placed and takes up kPvsDirty, and prepare_render takes up the element,
 * light set and light list bits. update_visibility also decides kPvsVisible and kInView, which the
 * other passes read to skip work. Service singletons can be null, so their absence turns a step
 * off.
 */
#include <cmath>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_attachments.h"
#include "core/model/model_commands.h"
#include "core/model/model_pvs.h"
#include "core/model/model_settings.h"
#include "core/model/model_world.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/pvs_system.h"
#include "core/scene/scene.h"

namespace {

// Bits of pass_flags: simulate tests the light list and mirror bits, simulate_late the skeleton
// bit.
constexpr uint32_t kPassLightLists = 0x1;
constexpr uint32_t kPassMirrorPlanes = 0x2;
constexpr uint32_t kPassFullSkeleton = 0x8;
constexpr uint32_t kPassLightListsLate = 0x20;

// Opacity below 1 draws blended with this alpha reference, except for the one
// instance that keeps its own.
constexpr int32_t kHiddenBlendMode = 2;
constexpr int32_t kHiddenAlphaReference = 200;
constexpr const char* kOwnAlphaInstance = "tamberly";

float distance_sq(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

Vector3 scaled(const Vector3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

bool lod_inside(int32_t lod) {
    return lod >= 0 && lod < ModelElement::kLodCount;
}

bool camera_position(const Scene* scene, Vector3& out) {
    ModelFrameServices* services = ModelFrameServices::instance();
    return scene && services && services->camera_position(*scene, out);
}

uint32_t game_state() {
    ModelFrameServices* services = ModelFrameServices::instance();
    return services ? services->game_state() : 0;
}

}  // namespace

// False means the model has no data, and out is then untouched. A record without ranges still
// returns true with has_ranges off, so callers must check both, as select_lods does.
bool ModelFrameServices::lod_ranges(const Model& model, LodChoiceRanges& out) {
    if (!model.data) return false;
    const X4ModelData& record = *model.data;
    out.lod1 = record.lod_ranges[X4ModelData::kLod1];
    out.lod2 = record.lod_ranges[X4ModelData::kLod2];
    out.hide = record.lod_ranges[X4ModelData::kHide];
    out.texture_lod = record.lod_ranges[X4ModelData::kTextureLod];
    out.has_ranges = record.has_lod_ranges;
    return true;
}

// --- Links ---

Model* Model::linked_model() const {
    // The handle is resolved on every call instead of keeping a pointer, so a target that is gone,
    // or is not a model, comes back as null.
    if (link().target().empty()) return nullptr;
    GameObject* parent = object_from_handle(link().target());
    return parent && parent->get_type() == kObjectModel ? static_cast<Model*>(parent) : nullptr;
}

bool Model::update_link(const CurrentTime& time) {
    if (link().target().empty())
        return log_error("Can't update model link [%s]: link not initialized", get_name());
    Matrix4x3 pose;
    // A link that yields no pose is not an error: the model stays where it is and the result is
    // still true.
    if (!link().evaluate(pose)) return true;
    if (physics_model != 0)
        if (ModelCommandServices* commands = ModelCommandServices::instance())
            commands->mark_physics_teleported(*this);
    place(pose, time);
    return true;
}

// --- Companions ---

void Model::companion_step() {
    // follow_distance holds the state: above 0 the model follows the main character, 0 asks for
    // one stop, and below 0 nothing is left to do. Both a finished stop and a refused follow set
    // it to -1, so neither is repeated on the next step.
    ModelFrameServices* services = ModelFrameServices::instance();
    if (follow_distance > 0 && !(flags & kMainCharacter)) {
        Model* main = services && scene ? services->main_character(*scene) : nullptr;
        if (!main) return;
        const float x = world_matrix.position.x - main->world_matrix.position.x;
        const float z = world_matrix.position.z - main->world_matrix.position.z;
        const float horizontal = std::sqrt(x * x + z * z);
        // A companion is moved only while unseen or hidden, and height is ignored. With the
        // default limit of 15, an offset of x 9, z 12 is exactly 15 and stays; x 12, z 16 is 20
        // and asks for a free point along (0.6, 0, 0.8), which points from the main character to
        // the companion.
        if (!((flags & kInView) && is_shown()) && horizontal > pathfind_companion_distance) {
            const float scale = horizontal > 0 ? 1.0f / horizontal : 1.0f;
            Matrix4x3 pose;
            if (services->free_teleport_point(*scene, Vector3{x * scale, 0, z * scale}, pose))
                teleport(pose, CurrentTime(-1.0));
        }
    }
    ModelCommandServices* commands = ModelCommandServices::instance();
    if (!controller || !commands || commands->controller_kind(*controller) != kControllerCharacter) return;
    if (follow_distance > 0) {
        // A controller that already has a target keeps it, so the follow order is not issued again
        // on every step.
        if (commands->controller_has_target(*controller)) return;
        Model* main = services && scene ? services->main_character(*scene) : nullptr;
        if (!main || main == this) return;
        const float range = follow_distance * commands->companion_follow_coefficient();
        if (!commands->controller_follow(*controller, main->get_name(), 1.0f, range)) follow_distance = -1.0f;
    } else if (follow_distance == 0) {
        commands->controller_stop(*controller);
        follow_distance = -1.0f;
    }
}

// --- Level of detail ---

void Model::select_lods() {
    ModelFrameServices* services = ModelFrameServices::instance();
    LodChoiceRanges ranges;
    if (!services || !services->lod_ranges(*this, ranges) || !ranges.has_ranges) return;
    Vector3 camera;
    if (!camera_position(scene, camera)) return;
    select_lods(ranges, distance_sq(camera, world_matrix.position));
}

// The ranges are compared directly with the squared distance, so a stored value of 400 takes
// effect at 20 units. Ranges of 0 or less switch the hide, LOD 2 and LOD 1 tests off.
void Model::select_lods(const LodChoiceRanges& ranges, float d2) {
    for (ModelElement& element : elements) {
        if (!(element.flags & ModelElement::kShown)) continue;
        const bool m1 = !element.lods[1].meshes.empty();
        const bool m2 = !element.lods[2].meshes.empty();
        // A negative choice means hidden while remembering the coarsest LOD that has meshes: -3,
        // -2 and -1 turn into LOD 2, 1 and 0 through -1 - choice. An element past the LOD 2 range
        // without LOD 2 meshes falls through to the LOD 1 test.
        int32_t choice = 0;
        if (ranges.hide > 0 && ranges.hide <= d2)
            choice = m2 ? -3 : (m1 ? -2 : -1);
        else if (ranges.lod2 > 0 && ranges.lod2 <= d2 && m2)
            choice = 2;
        else if (ranges.lod1 > 0 && ranges.lod1 <= d2 && m1)
            choice = 1;
        int32_t lod = choice;
        if (choice < 0) {
            element.flags |= ModelElement::kBeyondHideRange;
            lod = -1 - choice;
        } else {
            element.flags &= ~ModelElement::kBeyondHideRange;
        }
        if (lod != element.current_lod) {
            element.current_lod = lod;
            element.flags |= ModelElement::kLodChanged;
            // A new LOD needs its visibility areas taken again, its elements refreshed in
            // prepare_render and its wave parameters applied, hence the dirty bits together with
            // kFirstFrame.
            flags |= kPvsDirty | kPhysicsResync | kElementsDirty | kFirstFrame;
        }
        // Unlike the other ranges, a texture range of 0 is active here, and only a negative one
        // switches the test off.
        const bool beyond_texture = ranges.texture_lod >= 0 && ranges.texture_lod < d2 &&
                                    !(element.flags & ModelElement::kStaticInstance);
        element.flags = beyond_texture ? element.flags | ModelElement::kBeyondTextureLodRange
                                       : element.flags & ~ModelElement::kBeyondTextureLodRange;
    }
}

// --- Character hiding and mesh settings ---

void Model::apply_character_hiding() {
    // Style 2 hides the main character and shows the rest, style 1 shows every model, and style 0
    // hides skeleton models by their distance to the camera. Other styles, or a missing camera in
    // style 0, leave the opacity as it was.
    ModelFrameServices* services = ModelFrameServices::instance();
    const int32_t style = services ? services->control_style() : 0;
    if (style == 2) {
        opacity = (flags & kMainCharacter) ? 0.0f : 1.0f;
        return;
    }
    if (style == 1) {
        opacity = 1.0f;
        return;
    }
    if (style != 0 || !(flags & kHasSkeleton)) return;
    Vector3 camera;
    if (!camera_position(scene, camera)) return;
    Vector3 head = world_matrix.position;
    head.y += get_head_height(true) / 1.3f;
    // Two limits keep the model from flickering at the edge. With a hiding distance of 1 and a
    // restore distance of 1.5, a camera at 1.2 changes nothing, whether the model is hidden or
    // shown.
    const float e2 = distance_sq(camera, head);
    // Squared distances against squared limits.
    if (opacity != 1.0f && e2 >= restore_distance * restore_distance)
        opacity = 1.0f;
    else if (opacity == 1.0f && e2 <= hiding_distance * hiding_distance)
        opacity = 0.0f;
}

void Model::apply_mesh_settings() {
    // Sort keys are worked out only in the screen sprite state; otherwise each element gets 0.
    const bool sorted = (game_state() & ModelFrameServices::kStateScreenSprite) != 0;
    Vector3 camera;
    const bool has_camera = sorted && camera_position(scene, camera);
    X4ModelDefault* model = default_data();
    const bool own_alpha = own_name == kOwnAlphaInstance;
    for (int32_t i = 0; i < elements.count(); ++i) {
        ModelElement& element = elements[i];
        const int32_t lod = element.current_lod;
        if (lod_inside(lod)) {
            for (ElementMesh& mesh : element.lods[lod].meshes) {
                if (opacity < 1.0f) {
                    mesh.blend_mode = kHiddenBlendMode;
                    if (!own_alpha) mesh.alpha_reference = kHiddenAlphaReference;
                } else {
                    // No display setting enables blending for a shader kind.
                    mesh.blend_mode = 0;
                    if (!own_alpha && mesh.material) mesh.alpha_reference = mesh.material->params.alpha_test;
                }
            }
        }
        element.opacity = opacity;
        if (element.flags & ModelElement::kLodChanged) {
            // Placing the new LOD comes before the sort key below, which reads the box of that
            // same LOD.
            if (model && lod_inside(lod)) place_lod(element.lods[lod], element, *model, i, lod);
            if ((element.flags & ModelElement::kPushedMark) && !(flags & kPvsDirty))
                flags |= kPvsDirty | kLightsetDirty | kPhysicsResync | kLightsDirty;
            element.flags &= ~(ModelElement::kLodChanged | ModelElement::kPushedMark);
        }
        element.sort_key = 0;
        if (has_camera && lod_inside(lod)) {
            const float distance = std::sqrt(distance_sq(camera, element.lods[lod].box.get_pose().position));
            // Nearer elements get larger keys: 10 units give 99,900,000 and 20 units give
            // 99,800,000. The key reaches 0 at 10,000 units and goes negative beyond that.
            element.sort_key = static_cast<int32_t>(1e8 - 10000.0 * distance);
        }
    }
}

// --- Visibility ---

bool Model::update_visibility() {
    // Sampled before the bits are cleared, so the end of the method can tell that the model has
    // just come into view.
    const bool was_in_view = (flags & kInView) != 0;
    flags &= ~(kPvsVisible | kInView);
    if (!is_shown()) return false;
    // Forced visibility skips the parent, screen, PVS and camera tests, and marks the current
    // meshes for drawing even without kMayDraw. It lasts until update_frame drops the bit.
    if (flags & kForceVisible) {
        flags |= kPvsVisible | kInView;
        for (ModelElement& element : elements) {
            element.flags |= ModelElement::kPvsVisible | ModelElement::kInView;
            if (lod_inside(element.current_lod))
                for (ElementMesh& mesh : element.lods[element.current_lod].meshes)
                    mesh.draw_flags |= ElementMesh::kDrawNow;
        }
        return true;
    }
    const Model* parent = linked_model();
    // The parent's bit is read as it stands, so a parent not yet updated in this pass answers with
    // its earlier verdict.
    if (parent && !(parent->flags & kPvsVisible)) return false;
    ModelFrameServices* services = ModelFrameServices::instance();
    // Without services the state is 0, so the screen sprite tests below never reach a null
    // pointer.
    const uint32_t state = services ? services->game_state() : 0;
    if ((state & ModelFrameServices::kStateScreenSprite) && !services->is_object_outside_screen(*this))
        return false;

    apply_character_hiding();
    if (opacity < 0.1f)
        action_items.suspend();
    else
        action_items.resume();
    // Must precede the kPvsDirty test, since it can raise that bit itself for a changed element.
    apply_mesh_settings();
    // A moved model takes its areas again and its verdicts from the current walk.
    if (flags & kPvsDirty) {
        flags &= ~kPvsDirty;
        refresh_model_pvs(*this, true);
    }

    Vector3 camera;
    // True only when both scene and services exist, which the camera tests in the loop rely on.
    // Without a camera, shown elements keep their earlier visibility bits, and these still count
    // towards the model's.
    const bool has_camera = camera_position(scene, camera);
    const uint32_t scene_flags = scene ? scene->scene_flags : 0;
    const X4Model* resource = loaded_data();
    const int32_t render_kind = resource ? resource->get_kind() : X4Model::kDefault;
    for (int32_t index = 0; index < elements.count(); ++index) {
        ModelElement& element = elements[index];
        if (!(element.flags & ModelElement::kShown)) {
            element.flags &= ~(ModelElement::kPvsVisible | ModelElement::kInView);
            continue;
        }
        const int32_t lod = element.current_lod;
        if (has_camera) {
            element.flags |= ModelElement::kPvsVisible | ModelElement::kInView;
            if (!(flags & kNoPvs)) {
                // The first matching case decides, and an element that matches none stays visible,
                // for example one without a PVS part. kNoPvs skips all of these cases, but not the
                // camera tests on the meshes.
                bool visible = true;
                if ((flags & kShadowReceiver) && !(flags & kHasReceiverElement))
                    visible = (scene_flags & Scene::kDrawShadowReceivers) != 0;
                else if (flags & kGridDebug)
                    visible = (scene_flags & Scene::kDrawGridDebug) != 0;
                else if (state & ModelFrameServices::kStateScreenSprite)
                    visible = lod_inside(lod) && services->camera_sees(*scene, element.lods[lod].box);
                else if (const PvsPart* part = model_pvs_part(*this, index))
                    visible = part->visible != 0;
                if (!visible) element.flags &= ~(ModelElement::kPvsVisible | ModelElement::kInView);
            }
            if ((element.flags & ModelElement::kPvsVisible) &&
                !(element.flags & ModelElement::kBeyondHideRange) && lod_inside(lod)) {
                bool any = false;
                for (ElementMesh& mesh : element.lods[lod].meshes) {
                    const bool passes = services->camera_near(*scene, render_kind, mesh.box) &&
                                        services->camera_sees(*scene, mesh.box);
                    // Counts meshes that pass the camera tests even if kMayDraw keeps them from
                    // being drawn, so such a mesh can still put its element in view.
                    any = any || passes;
                    const bool draw = passes && (mesh.draw_flags & ElementMesh::kMayDraw);
                    mesh.draw_flags = draw ? mesh.draw_flags | ElementMesh::kDrawNow
                                           : mesh.draw_flags & ~ElementMesh::kDrawNow;
                }
                element.flags =
                    any ? element.flags | ModelElement::kInView : element.flags & ~ModelElement::kInView;
            } else if (!(element.flags & ModelElement::kPvsVisible) ||
                       (element.flags & ModelElement::kBeyondHideRange)) {
                // Past the hide range an element leaves the view but keeps kPvsVisible, so the
                // model can stay visible to the passes that test that bit.
                element.flags &= ~ModelElement::kInView;
            }
        }
        // The model's bits are the union of its elements' bits: one element in view is enough.
        if (element.flags & ModelElement::kInView) flags = (flags | kInView) & ~kNpcUnseen;
        if (element.flags & ModelElement::kPvsVisible) flags |= kPvsVisible;
    }
    // On coming into view the skeleton is evaluated at once, with all three clocks reset to empty
    // snapshots, instead of keeping whatever pose it had while unseen.
    if (!was_in_view && (flags & kInView) && animator) {
        CurrentTime zero(0.0);
        zero.game = ClockSnapshot{};
        zero.world = ClockSnapshot{};
        zero.real = ClockSnapshot{};
        animator->evaluate_skeleton(zero, true, (flags & kMainCharacter) != 0);
    }
    // True also for a model out of view whose animation must keep running.
    return (flags & (kInView | kForceAnimationUpdate)) != 0;
}

// --- Frame passes ---

bool Model::update_frame(const CurrentTime& time, uint32_t /*pass_flags*/) {
    flags &= ~kForceVisible;
    if (animator) animator->update_tracking(time, (flags & kMainCharacter) != 0);
    return true;
}

bool Model::simulate(const CurrentTime& time, uint32_t pass_flags) {
    // Cleared ahead of the physics step and the root motion, which may move the model later in
    // this pass.
    flags &= ~kMoved;
    // Unseen randomized NPCs skip the whole pass, physics included; simulate_late and
    // prepare_render use the same gate.
    if ((flags & kRandomizedNpc) && !(flags & kPvsVisible)) return true;
    if (physics_model != 0)
        if (ModelPhysicsServices* physics = ModelPhysicsServices::instance()) physics->step(*this, time);
    // Physics and morphs run before the is_shown test, so a hidden model still advances them.
    // Without an animator the morph gets null weights and a count of 0.
    if (morph) {
        int32_t count = 0;
        float* weights = animator ? animator->channel_weights(count) : nullptr;
        morph->update(time, weights, count);
    }
    if (!is_shown()) return true;
    if ((flags & kInView) && (pass_flags & (kPassLightLists | kPassLightListsLate))) flags |= kLightsDirty;
    select_lods();
    if ((pass_flags & kPassMirrorPlanes) && (flags & kInView)) set_mirror_planes();
    if (!animator) return true;
    // The second argument is true when the model is neither visible nor forced to animate.
    animator->update(time, (flags & (kPvsVisible | kForceAnimationUpdate)) == 0);
    const bool pending = animator->root_motion_pending();
    if (!(flags & (kAnimated | kHasSkeleton | kPhysicsController | kControlled)) && !pending) return true;
    // A physics model driving its own pose comes with the physics code. A
    // controller moves a model with a physics model itself: it takes the root
    // motion, unless the model follows a link.
    if (pending && link().target().empty()) {
        const RootMotion& motion = animator->root_motion();
        if (!(controller && physics_model != 0)) {
            apply_root_motion(motion);
        } else if (ModelCommandServices* commands = ModelCommandServices::instance()) {
            commands->controller_root_motion(*controller, motion.displacement, motion.rotation);
        }
    }
    // Cleared even when a link or a missing service kept the motion from being used, so that it is
    // not applied in a later pass.
    animator->clear_root_motion();
    return true;
}

// The displacement is given along the model's own axes. With scale 1 and an x axis of (0, 0, 1), a
// displacement of (2, 0, 0) moves the position by (0, 0, 2). It uses the axes from before this
// step's rotation.
void Model::apply_root_motion(const RootMotion& motion) {
    Matrix4x3 pose = world_matrix;
    const Vector3& d = motion.displacement;
    const Vector3 sx = scaled(world_matrix.x_axis, scale.x * d.x);
    const Vector3 sy = scaled(world_matrix.y_axis, scale.y * d.y);
    const Vector3 sz = scaled(world_matrix.z_axis, scale.z * d.z);
    pose.position.x += sx.x + sy.x + sz.x;
    pose.position.y += sx.y + sy.y + sz.y;
    pose.position.z += sx.z + sy.z + sz.z;
    Matrix3x3 rows;
    for (int32_t i = 0; i < 3; ++i) {
        const Vector3& row = world_matrix.row(i);
        rows.m[i][0] = row.x;
        rows.m[i][1] = row.y;
        rows.m[i][2] = row.z;
    }
    Matrix3x3 rotation;
    quaternion_to_matrix3(motion.rotation, rotation);
    // Multiplies in place, so rows holds the turned axes afterwards; the position is not part of
    // the 3×3 and keeps the displacement added above.
    matrix3_multiply(rows, rotation);
    for (int32_t i = 0; i < 3; ++i) pose.row(i) = Vector3{rows.m[i][0], rows.m[i][1], rows.m[i][2]};
    set_world_matrix(pose);
}

void Model::set_mirror_planes() {
    RenderCore* core = RenderCore::instance();
    Vector3 camera;
    if (!core || !camera_position(scene, camera) || !default_data()) return;
    constexpr uint32_t kMirrorElement = ModelElement::kInView | ModelElement::kReflecting;
    for (int32_t i = 0; i < elements.count(); ++i) {
        Matrix4x3 pose;
        if ((elements[i].flags & kMirrorElement) != kMirrorElement || !element_world_matrix(i, pose))
            continue;
        // The plane goes through the element's position with its y axis as the normal, passed on
        // without being normalised.
        const float normal[3] = {pose.y_axis.x, pose.y_axis.y, pose.y_axis.z};
        const float point[3] = {pose.position.x, pose.position.y, pose.position.z};
        core->set_current_mirror_plane(normal, point);
    }
}

// The order matters: link, companion and physics settle the pose first, the controller then
// updates from it, and the skeleton and action items come last so that they see the result.
bool Model::simulate_late(const CurrentTime& time, uint32_t pass_flags) {
    if (!is_shown()) return true;
    if ((flags & kRandomizedNpc) && !(flags & kPvsVisible)) return true;
    if (fade_deadline > 0 && world_time_now() > fade_deadline) fade_deadline = -1.0;
    if (!link().target().empty()) update_link(time);
    if (controller && follow_distance >= 0) {
        ModelFrameServices* services = ModelFrameServices::instance();
        if (!services || !services->is_dialog_running()) companion_step();
    }
    ModelCommandServices* commands = ModelCommandServices::instance();
    if ((flags & kHasSkeleton) && physics_model != 0 && commands) {
        // Starts from the current pose, and the model is moved only if the physics controller
        // reports one. The position is smoothed only when a controller is present.
        Matrix4x3 pose = world_matrix;
        if (commands->physics_controller_pose(*this, pose)) {
            if (controller)
                pose.position = commands->smooth_controller_position(*controller, pose.position, time);
            set_world_matrix(pose);
        }
    }
    const bool pending = animator && animator->root_motion_pending();
    if (controller && commands &&
        ((flags & (kAnimated | kHasSkeleton | kPhysicsController | kControlled)) || pending)) {
        // A controller that found itself unusable is let go only once its update has returned.
        if (commands->update_controller(*controller, time)) release_controller();
    }
    // The parent's animation times are copied before the skeleton is evaluated below, so that a
    // linked model is posed at the same times as its parent.
    if (flags & kPvsVisible) {
        const Model* parent = linked_model();
        if (animator && parent && parent->animator) animator->copy_animation_times(*parent->animator);
    }
    // A full evaluation needs the pass bit and either a skeleton or forced animation, and is never
    // given to randomized NPCs.
    const bool full = (pass_flags & kPassFullSkeleton) && (flags & (kForceAnimationUpdate | kHasSkeleton)) &&
                      !(flags & kRandomizedNpc);
    if (animator) animator->evaluate_skeleton(time, full, (flags & kMainCharacter) != 0);
    if ((flags & kInView) && is_shown()) action_items.update();
    return true;
}

bool Model::prepare_render(const CurrentTime& /*time*/, uint32_t /*pass_flags*/) {
    if ((flags & kRandomizedNpc) && !(flags & kPvsVisible)) return true;
    if (!is_shown()) return true;
    if ((flags & kInView) && (flags & kFirstFrame)) {
        // Cleared only while in view, so a LOD change made out of sight keeps its wave update
        // until the model is seen.
        flags &= ~kFirstFrame;
        apply_wave_parameters();
    }
    // Read before the bit is cleared, so every element refreshed in this call gets the same
    // option.
    const uint32_t options = (flags & kElementsDirty) ? 1u : 0u;
    flags &= ~kElementsDirty;
    for (int32_t i = 0; i < elements.count(); ++i) {
        ModelElement& element = elements[i];
        const int32_t lod = element.current_lod;
        if ((element.flags & ModelElement::kShown) && lod_inside(lod))
            refresh_lod(element.lods[lod], element, i, lod, options);
    }
    // Animated models in view look their light set up on every call, so they can take another
    // light area without kLightsetDirty being raised.
    if ((flags & kLightsetDirty) || (flags & (kInView | kAnimated)) == (kInView | kAnimated))
        update_lightset();
    // The bit stays set while the model is not visible, which puts off collecting its lights until
    // it is.
    if ((flags & (kPvsVisible | kLightsDirty)) == (kPvsVisible | kLightsDirty)) {
        flags &= ~kLightsDirty;
        collect_element_lights();
    }
    return true;
}

// --- Light sets ---

bool Model::update_lightset() {
    // Cleared before the lookup, so a failed one is not retried on account of this bit.
    flags &= ~kLightsetDirty;
    Name128 candidate = properties.light_rules[sky_time_of_day(scene)];
    lower_ascii_in_place(candidate.data());
    // A parent's light set replaces the model's own rule even when it is empty, in which case the
    // light area decides.
    if (const Model* parent = linked_model()) candidate = parent->light_set;
    if (!candidate.empty()) {
        LightSetLibrary* library = LightSetLibrary::instance();
        if (!library || !library->request(candidate.c_str()))
            return log_error("Cannot find lightset with name [%s] for object [%s] (model [%s])",
                             candidate.c_str(), get_name(), resource_name());
    } else {
        // The light area around the model answers. The skeleton gives no
        // height-offset mark, so the test point is the model's position.
        IntersectionSphere probe;
        probe.set_center(world_matrix.position, model_settings().model.lightarea_test_shere_radius);
        const LightSet* area_set = scene ? scene->get_light_set_at(probe, sky_time_of_day(scene)) : nullptr;
        if (!area_set) return log_error("Can't setup dynamic lightset for model [%s]", get_name());
        candidate.assign(area_set->name.c_str());
    }
    // Reached with an empty name only when the area's set has none; the earlier light set then
    // stays in place.
    if (candidate.empty()) {
        log_system_error("Try to set model [%s] lightset to %s", get_name(), "NULL");
        return true;
    }
    light_set.assign(candidate.c_str());
    return apply_light_set();
}

bool Model::apply_light_set() {
    if (light_set.empty()) return false;
    LightSetLibrary* library = LightSetLibrary::instance();
    const LightSet* set = library ? library->request(light_set.c_str()) : nullptr;
    if (!set) return false;
    // Materials of all LODs take the colours, not just those of the current one, so a later LOD
    // switch needs no new call. The elements keep the library's pointer, so the set must stay
    // alive as long as they use it.
    for (ModelElement& element : elements) {
        element.light_set = set;
        for (ElementLod& lod : element.lods)
            for (ElementMesh& mesh : lod.meshes)
                if (mesh.material) mesh.material->apply_color_set(*set);
    }
    // The model's own lights take it with the attachments.
    return true;
}
