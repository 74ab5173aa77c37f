#pragma once

#include "core/render/frame/render_data.h"

// The data object of a sprite record; its pictures come with the sprite code.
// The render core's repository deallocates it with an argument, as a model.
class SpriteDataBlock : public RenderData {};
