#pragma once

#include "support/scoped_environment.h"
#include "support/temp_folder.h"

// A test with the engine's singletons created in their start-up order (and
// deleted afterwards) in a temporary folder of its own; the per-user folder
// lies inside it. The test seams of the start-up and the loop are reset
// afterwards.
class EngineGlobalsTest : public TempFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    // A window the test creates is never shown, and no sound card is touched.
    ScopedEnvironment video_{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio_{"SDL_AUDIODRIVER", "dummy"};
};
