#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"

class FilePath;

// The table of every folder and file path of the run: base slots set at
// start-up and by a few operations, derived slots recomposed after every set.
class GamePaths : public EngineSingleton<GamePaths> {
public:
    static constexpr int32_t kSlotCount = 135;
    static constexpr int32_t kFirstDerived = 43;

    enum Slot : int32_t {
        kExecutableName = 0,
        kRuntimeRoot = 1,
        kExecutableFolder = 2,
        kAppDataFolder = 3,
        kLocalFolderName = 4,
        kShaderPackageName = 12,
        kDumpedVariable = 21,
        kLanguage = 22,
        kVoiceLanguage = 23,
        kDebugLanguage = 24,
        kPlatformName = 25,
        kSaveName = 26,
        kPackagePart = 27,
        kPackageLanguage = 28,
        kPackageBaseSource = 29,
        kExecutableFolderCopy = 30,
        kPackageFolderBase = 31,
        kExecutableDrive = 32,
        kStartTimeStamp = 42,
        kUserFolder = 45,
        kRulesFile = 46,
        kPackageFolder = 48,
        kMovieFolder = 73,
        kSetupIni = 91,
        kGameIni = 92,
        kUserIni = 93,
        kToolsIni = 94,
        kSfSurfaceIni = 95,
        kConsoleIni = 97,
        kSaveFolder = 100,
        kSaveFile = 101,
        kExecutablePath = 103,
        kLogFile = 105,
        kErrorLogFile = 106,
        kBackupLogFile = 114,
        kShaderPackageFile = 123,
        kVariableDump = 128,
        kVariableValueDump = 129,
        kCameraFile = 130,
    };

    GamePaths();

    // Stores at most 1023 characters, then recomposes the derived slots.
    void set(int32_t slot, const char* text);
    void set_formatted(int32_t slot, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void set_from_path(int32_t slot, const FilePath& path);
    // The slot's text; "" for a slot number outside the table.
    const char* get(int32_t slot) const;
    // Recomposes the derived slots from the base slots, lowest first.
    void rebuild();

private:
    PathText slots_[kSlotCount];
};
