#pragma once

#include <string>

#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "support/temp_folder.h"

// Sets the paths table's slots as start-up leaves them for a run-time root
// (an engine path) that is also the executable's folder: language "en",
// platform "pc".
void set_content_paths(GamePaths& paths, const std::string& root);

// A temporary folder that serves as the run-time root and the executable's
// folder, with the engine's paths table set up as start-up leaves it (language
// "en", platform "pc") and installed for the life of the test.
class ContentFolderTest : public TempFolderTest {
protected:
    void SetUp() override;

    GamePaths& paths() { return paths_; }

private:
    GamePaths paths_;
    ScopedInstance<GamePaths> installed_{&paths_};
};
