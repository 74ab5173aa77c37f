#include "core/sound/sound_debug_overlay.h"

void SoundDebugOverlay::show() {
    active = true;
}

void SoundDebugOverlay::hide() {
    active = false;
}
