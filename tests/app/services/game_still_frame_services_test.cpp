#include "app/services/game_still_frame_services.h"

#include <gtest/gtest.h>

#include "core/foundation/scoped_instance.h"
#include "core/input/input_core.h"
#include "core/input/virtual_input.h"
#include "core/stillframe/still_frame_services.h"
#include "support/engine_globals.h"

namespace {

using GameStillFrameServicesTest = EngineGlobalsTest;

TEST_F(GameStillFrameServicesTest, ThePointerIsTheVirtualPointerOfTheGamesInputCore) {
    StillFrameServices& services = game_still_frame_services();
    // The game's own core is not installed: it is the one built on first use.
    InputSystem::input_core().input().set_pointer(512, 384);
    float x = 0.0f;
    float y = 0.0f;
    services.pointer_position(x, y);
    EXPECT_EQ(x, 512.0f);
    EXPECT_EQ(y, 384.0f);

    // An installed core comes first.
    InputSystem::input_core_t installed;
    installed.build();
    ScopedInstance<InputSystem::input_core_t> installing{&installed};
    installed.input().set_pointer(10, 20);
    services.pointer_position(x, y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, 20.0f);
}

}  // namespace
