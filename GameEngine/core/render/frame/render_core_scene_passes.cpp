// The render core's scene passes besides the frame's own: the water mirror,
// the top view and the scene drawn for a camera kind.

#include "core/render/device/render_device.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_view.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_set.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Copies element for element with no transpose, so both matrix types must share one row and column
// convention.
platform::GfxMatrix gfx_matrix(const Matrix4& m) {
    platform::GfxMatrix out;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column) out.m[row][column] = m.m[row][column];
    return out;
}

}  // namespace

// Hands the plane to the mirror target and draws nothing; render_current_mirror does the drawing.
// False means the mirror slot holds no ProcMirror, and the plane is then dropped rather than kept
// for later.
bool RenderCore::set_current_mirror_plane(const float normal[3], const float point[3]) {
    auto* mirror = dynamic_cast<ProcMirror*>(texture_set_[RenderTextureSet::kMirror].current_handler());
    if (!mirror) return false;
    mirror->set_plane(normal, point);
    return true;
}

bool RenderCore::render_current_mirror() {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return false;
    const VideoSettings& video = device->current_mode();
    // The reflection needs its own switch on and a water quality above kLow. False tells the
    // caller that no mirror was drawn, which covers a setting turned off as well as a missing
    // device or target.
    if (video.water_reflection != VideoSettings::kYes || video.water <= VideoSettings::kLow) return false;
    auto* mirror = dynamic_cast<ProcMirror*>(texture_set_[RenderTextureSet::kMirror].current_handler());
    if (!mirror) return false;
    mirror->render();
    return true;
}

void RenderCore::apply_camera_post_processing() {
    RenderCameraSource* cameras = RenderCameraSource::instance();
    // Without a camera source, or in a mode that draws no 3D, the registry is not touched.
    if (!cameras || !mode_draws_3d(cameras->current_view().camera_mode)) return;
    reset_current_shaders();
    registry_->draw_all_locked();
}

bool RenderCore::render_top_view(ProcTopView& target) {
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    // The target gets its texture on first use, so a caller need not allocate it beforehand.
    if (!target.texture() && !target.allocate()) return false;
    if (!target.begin_render()) return false;
    reset_current_shaders();
    ShaderGlobals& globals = shader_set_->globals();
    const Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Matrix4 projection =
        top_view_projection(target.area_x, target.area_z, target.area_width, target.area_height);
    // With an identity view, view times projection is the projection itself, so one matrix fills
    // both fields. The area's position and size enter through the projection alone.
    globals.view = identity;
    globals.inverse_view = identity;
    globals.projection = projection;
    globals.view_projection = projection;
    // The same matrices go to the state cache as to the shader globals; a change to one set must
    // be made to the other, or the two would disagree during the pass.
    state_cache_.set_transform(platform::kTransformWorld, gfx_matrix(identity));
    state_cache_.set_transform(platform::kTransformView, gfx_matrix(identity));
    state_cache_.set_transform(platform::kTransformProjection, gfx_matrix(projection));
    registry_->update_contexts(nullptr);
    registry_->broadcast_target_pass(target.area_x, target.area_z, target.area_value);
    // The camera's matrices back for the passes after.
    globals.copy_camera_matrices(current_render_view());
    // Reads the globals that copy_camera_matrices has just refilled, so it must stay after that
    // call.
    state_cache_.set_transform(platform::kTransformView, gfx_matrix(globals.view));
    state_cache_.set_transform(platform::kTransformProjection, gfx_matrix(globals.projection));
    return target.end_render();
}

void RenderCore::render_scene_for_camera_mode(int32_t kind, const RenderView* view, bool reflection) {
    const int32_t mode = current_render_view().camera_mode;
    // Only the follow-mode kind depends on the current mode. A kind named outright, as
    // render_screenshot does, is drawn whatever the mode.
    if (kind == CAMERA_KIND_FOLLOW_MODE && !mode_draws_3d(mode)) return;
    reset_current_shaders();
    if (kind == CAMERA_KIND_FOLLOW_MODE) {
        // The view's own kind wins when it names one; with no view, or a view that itself says
        // follow mode, the kind comes from the current camera mode.
        const int32_t own = view ? view->camera_kind : CAMERA_KIND_FOLLOW_MODE;
        kind = own != CAMERA_KIND_FOLLOW_MODE ? own : camera_kind_of_mode(mode);
    }
    // Saved and put back rather than cleared, so a call made inside a reflection pass leaves the
    // outer pass's flag as it was.
    const bool saved = reflection_pass_;
    reflection_pass_ = reflection;
    if (kind == CAMERA_KIND_SCREEN)
        sync_with_sound_thread();
    else
        draw_scene_lists();
    reflection_pass_ = saved;
    // This only asks for a flush; render_screenshot, which draws its screens next, calls flush()
    // itself.
    dynamic_batch_.request_flush();
}
