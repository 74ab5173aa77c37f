/*
 * Fills a paths table with fixed names and languages and one root, shared by the run-time root and
 * slots 2, 29, 30 and 31; the fixture passes engine_path().
 */
#include "support/content_folder.h"

#include <string>

void set_content_paths(GamePaths& paths, const std::string& root) {
    paths.set(GamePaths::kExecutableName, "game");
    paths.set(GamePaths::kRuntimeRoot, root.c_str());
    for (int32_t slot : {2, 29, 30, 31}) paths.set(slot, root.c_str());
    paths.set(GamePaths::kExecutableDrive, "Z:");
    paths.set(GamePaths::kLanguage, "en");
    paths.set(GamePaths::kVoiceLanguage, "en");
    paths.set(GamePaths::kPlatformName, "pc");
}

void ContentFolderTest::SetUp() {
    TempFolderTest::SetUp();
    set_content_paths(paths_, engine_path());
}
