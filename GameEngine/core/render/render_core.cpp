#include "core/render/render_core.h"

#include "core/render/render_texture_set.h"

bool RenderCore::initialize() { return true; }

void RenderCore::allocate_render_objects() {}

void RenderCore::show_splash() {}

void RenderCore::update() {}

void RenderCore::render_frame() {}

void RenderCore::deallocate() {}

bool RenderCore::allocate() { return true; }

bool RenderCore::allocate_textures(bool /*all*/, bool /*with_progress*/) { return true; }

bool RenderCore::draw_progress_frame() { return true; }

void RenderCore::release() {}

void RenderCore::release_texture_refs(RenderTextureSet& set) {
    for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot) set[slot].release(true);
}
