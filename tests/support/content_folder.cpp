#include "support/content_folder.h"

#include <string>

void ContentFolderTest::SetUp() {
    TempFolderTest::SetUp();
    paths_ = std::make_unique<GamePaths>();
    const std::string root = engine_path();
    paths_->set(GamePaths::kExecutableName, "game");
    paths_->set(GamePaths::kRuntimeRoot, root.c_str());
    for (int32_t slot : {2, 29, 30, 31}) paths_->set(slot, root.c_str());
    paths_->set(GamePaths::kExecutableDrive, "Z:");
    paths_->set(GamePaths::kLanguage, "en");
    paths_->set(GamePaths::kVoiceLanguage, "en");
    paths_->set(GamePaths::kPlatformName, "pc");
    previous_ = GamePaths::instance();
    GamePaths::set_instance(paths_.get());
}

void ContentFolderTest::TearDown() {
    GamePaths::set_instance(previous_);
    paths_.reset();
    TempFolderTest::TearDown();
}
