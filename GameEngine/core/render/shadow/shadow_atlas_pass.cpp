#include "core/render/shadow/shadow_atlas_pass.h"

#include <algorithm>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/resources/texture_ref.h"

platform::Viewport shadow_split_tile(int32_t split, int32_t atlas_width, int32_t atlas_height) {
    const int32_t tile_width = std::max(atlas_width, 0) / kShadowAtlasColumns;
    const int32_t tile_height = std::max(atlas_height, 0) / kShadowAtlasRows;
    platform::Viewport tile;
    tile.x = static_cast<uint32_t>(split % kShadowAtlasColumns * tile_width);
    tile.y = static_cast<uint32_t>(split / kShadowAtlasColumns % kShadowAtlasRows * tile_height);
    tile.width = static_cast<uint32_t>(tile_width);
    tile.height = static_cast<uint32_t>(tile_height);
    tile.min_z = 0.0f;
    tile.max_z = 1.0f;
    return tile;
}

bool render_shadow_split(TextureRef& target, int32_t split, bool (*draw_casters)(void* user), void* user) {
    RenderCore* core = RenderCore::instance();
    if (core) core->apply_shadow_split_samplers();
    auto* atlas = dynamic_cast<ProcRenderTarget*>(target.handler);
    if (!atlas || !atlas->texture() || !current_gfx_device()) return false;
    if (split < 0 || split >= kShadowAtlasColumns * kShadowAtlasRows) return false;
    const platform::Viewport tile = shadow_split_tile(split, atlas->width, atlas->height);
    // The first split clears the whole atlas at once, which the software
    // rasteriser does far faster than four clears of a tile each; the others
    // draw into their tiles cleared so.
    if (split == 0) {
        if (!atlas->begin_render()) return false;
        if (platform::failed(current_gfx_device()->set_viewport(tile))) {
            atlas->end_render();
            return log_error("Couldn't set the shadow split's viewport");
        }
    } else if (!atlas->begin_render(&tile, false)) {
        return false;
    }
    // Only the depth of the casters is read: their draws write no colour,
    // and whatever pass comes next gets its colour writes back as they were.
    RenderStateCache* cache = core ? &core->state_cache() : nullptr;
    const uint32_t color_writes = cache ? cache->desired_render_state(kStateColorWriteEnable) : 0;
    if (cache) cache->set_render_state(kStateColorWriteEnable, 0);
    if (draw_casters) draw_casters(user);
    atlas->end_render();
    if (cache) {
        cache->set_render_state(kStateColorWriteEnable, color_writes);
        cache->commit();
    }
    return true;
}

TextureRef* shadow_atlas_target() {
    RenderCore* core = RenderCore::instance();
    if (!core) return nullptr;
    TextureRef& target = core->texture_set()[RenderTextureSet::kShadowSplitFirst];
    if (!target.handler || !target.handler->texture()) return nullptr;
    return &target;
}
