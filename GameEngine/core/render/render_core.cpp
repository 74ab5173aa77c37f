#include "core/render/render_core.h"

bool RenderCore::initialize() { return true; }

void RenderCore::allocate_render_objects() {}

void RenderCore::show_splash() {}

void RenderCore::update() {}

void RenderCore::render_frame() {}

void RenderCore::deallocate() {}

void RenderCore::release() {}
