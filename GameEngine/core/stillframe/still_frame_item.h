#pragma once

#include "core/render/frame/batch_records.h"

// An image of the overlay, in the 1024 x 768 virtual screen: the record the
// dynamic batch draws it from.
struct StillFrameItemImage : OverlayQuad {};
