/*
 * Builds the engine's globals inside the temporary folder and takes them down in reverse, before
 * the folder's own teardown.
 */
#include "support/engine_globals.h"

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/singleton.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/environment.h"

void EngineGlobalsTest::SetUp() {
    TempFolderTest::SetUp();
    platform::gfx_environment().reset();
    prepare_environment();
    create_engine_globals();
    GamePaths::instance()->set(GamePaths::kAppDataFolder, platform::user_data_folder().c_str());
    GamePaths::instance()->set(GamePaths::kLocalFolderName, "Game");
    // A fresh limiter drops whatever state an earlier test left in the shared one.
    frame_limiter() = FrameLimiter();
}

void EngineGlobalsTest::TearDown() {
    destroy_engine_globals();
    reset_engine_seams();
    platform::gfx_environment().reset();
    TempFolderTest::TearDown();
}
