/*
 * Makes a uniquely named folder on disk and a test fixture that points two XDG variables into it.
 * SetUp makes the folder first, then takes its path, then sets the variables; the file helpers
 * resolve names against that path, so they need a SetUp that succeeded.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/paths.h"

namespace fs = std::filesystem;

ScopedTempFolder::ScopedTempFolder(const char* prefix) {
    std::error_code code;
    const fs::path temp = fs::temp_directory_path(code);
    if (code) return;
    std::string pattern = (temp / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so it needs a writable string; path_ stays empty when it
    // fails.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

ScopedTempFolder::~ScopedTempFolder() {
    std::error_code code;
    // With an error code, a failed removal is reported there instead of thrown out of the
    // destructor.
    if (!path_.empty()) fs::remove_all(path_, code);
}

void TempFolderTest::SetUp() {
    folder_ = std::make_unique<ScopedTempFolder>("game-test");
    ASSERT_FALSE(folder_->path().empty()) << "no temporary folder";
    path_ = folder_->path();
    fs::create_directories(path_ + "/data");
    fs::create_directories(path_ + "/run");
    data_home_ = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", path_ + "/data");
    runtime_dir_ = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", path_ + "/run");
}

void TempFolderTest::TearDown() {
    runtime_dir_.reset();
    data_home_.reset();
    folder_.reset();
}

std::string TempFolderTest::engine_path(const std::string& name) const {
    return platform::to_engine_path(name.empty() ? path_ : os_path(name));
}

void TempFolderTest::write_file(const std::string& name, const std::string& bytes) const {
    fs::path path = os_path(name);
    // A name may hold subfolders: "a/b.txt" first makes "a".
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string TempFolderTest::read_file(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(os_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempFolderTest::exists(const std::string& name) const {
    return fs::exists(os_path(name));
}
