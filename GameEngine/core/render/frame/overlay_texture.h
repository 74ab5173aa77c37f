#pragma once

struct OverlayQuad;

// Gives an overlay image the texture of that resource name: its texture
// reference (when it has one) is released and renamed, then allocated while
// the render device has a device; the image's frames and colour are reset.
// False for an empty name, which changes nothing.
bool set_overlay_texture(OverlayQuad& item, const char* name);
