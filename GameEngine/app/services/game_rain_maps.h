#pragma once

class RenderRainHook;

// The render core's way to the rain map database (the installed
// RainMapDataManager; without one there is nothing to do).
RenderRainHook& game_render_rain_hook();
