#pragma once

namespace platform {

// The game's heap settings, made once at start-up before anything large is
// allocated: blocks up to kKeptHeapBytes come from the heap instead of
// mappings of their own, and freed memory up to that amount stays with the
// process. A load that decodes pictures and makes textures then reuses warm
// pages instead of faulting in fresh ones every time. False when the C
// library refuses a setting.
constexpr long kKeptHeapBytes = 256L << 20;
bool configure_game_heap();

}  // namespace platform
