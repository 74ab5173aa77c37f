#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/foundation/string_utils.h"
#include "platform/system/paths.h"

namespace fs = std::filesystem;

namespace {

void save_env(const char* name, std::string& value, bool& had) {
    const char* current = std::getenv(name);
    had = current != nullptr;
    value = text_or_empty(current);
}

void restore_env(const char* name, const std::string& value, bool had) {
    if (had) {
        setenv(name, value.c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

void TempFolderTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "game-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    folder_ = made;
    save_env("XDG_DATA_HOME", saved_data_home_, had_data_home_);
    save_env("XDG_RUNTIME_DIR", saved_runtime_dir_, had_runtime_dir_);
    fs::create_directories(folder_ + "/data");
    fs::create_directories(folder_ + "/run");
    setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
}

void TempFolderTest::TearDown() {
    restore_env("XDG_DATA_HOME", saved_data_home_, had_data_home_);
    restore_env("XDG_RUNTIME_DIR", saved_runtime_dir_, had_runtime_dir_);
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::string TempFolderTest::engine_path(const std::string& name) const {
    return platform::to_engine_path(name.empty() ? folder_ : os_path(name));
}

void TempFolderTest::write_file(const std::string& name, const std::string& bytes) const {
    fs::path path = os_path(name);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string TempFolderTest::read_file(const std::string& name) const {
    std::ifstream in(os_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempFolderTest::exists(const std::string& name) const {
    return fs::exists(os_path(name));
}
