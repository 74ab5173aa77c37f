#pragma once

// The scene's potentially visible sets; filled from the scene data with the
// visibility code.
struct PvsSystem {
    bool initialized = false;
};
