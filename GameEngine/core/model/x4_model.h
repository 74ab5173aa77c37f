#pragma once

#include "core/render/frame/render_data.h"

// The data object of a model record. Its kinds (meshes, sprite items, grids)
// come with the model code; the render core's repository drives only what
// its data base declares: the deallocation with its argument and the
// periodic aging of the mesh cache.
class X4Model : public RenderData {};
