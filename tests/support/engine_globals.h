#pragma once

#include "support/scoped_environment.h"
#include "support/temp_folder.h"

// A test with the engine's singletons created in their start-up order (and
// deleted afterwards) in a temporary folder of its own; the per-user folder
// lies inside it. Every listed seam and record is reset afterwards, so an
// object a test installs or a setting it changes never reaches the next test.
class EngineGlobalsTest : public TempFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Called with the graphics environment reset, before the globals are
    // made: a test that draws on OpenGL chooses that renderer here.
    virtual void prepare_environment() {}

private:
    // A window the test creates is never shown, and no sound card is touched.
    ScopedEnvironment video_{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio_{"SDL_AUDIODRIVER", "dummy"};
};
