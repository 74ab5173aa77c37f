#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "platform/system/paths.h"

// A bench's content folder under the temporary directory and the engine
// globals that read it: a logger, the game paths pointed at the folder and
// the file resources. The folder is removed with the object.
class BenchContentFolder {
public:
    // Names a fresh folder after the program; nothing is made yet.
    explicit BenchContentFolder(const char* program) : program_(program) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::string name = program_ + "-" + std::to_string(stamp);
        for (char& c : name) c = c == '_' ? '-' : c;
        folder_ = (std::filesystem::temp_directory_path() / name).string();
    }
    ~BenchContentFolder() {
        FileResources::set_instance(nullptr);
        GamePaths::set_instance(nullptr);
        Logger::set_instance(nullptr);
        std::error_code code;
        std::filesystem::remove_all(folder_, code);
    }
    BenchContentFolder(const BenchContentFolder&) = delete;
    BenchContentFolder& operator=(const BenchContentFolder&) = delete;

    const std::string& path() const { return folder_; }

    // Installs the globals and opens the written folder; false (printed)
    // when it does not load.
    bool open() {
        logger_ = std::make_unique<Logger>();
        Logger::set_instance(logger_.get());
        paths_ = std::make_unique<GamePaths>();
        GamePaths::set_instance(paths_.get());
        resources_ = std::make_unique<FileResources>();
        FileResources::set_instance(resources_.get());

        const std::string engine_folder = platform::to_engine_path(folder_);
        paths_->set(GamePaths::kExecutableName, program_.c_str());
        for (int32_t slot : {1, 2, 29, 30, 31}) paths_->set(slot, engine_folder.c_str());
        for (int32_t slot : {22, 23, 28}) paths_->set(slot, "en");
        paths_->set(GamePaths::kPlatformName, "pc");
        if (resources_->initialize()) return true;
        std::fprintf(stderr, "%s: the content folder does not load\n", program_.c_str());
        return false;
    }

    // Null before open().
    Logger* logger() const { return logger_.get(); }
    FileResources& resources() { return *resources_; }

private:
    std::string program_;
    std::string folder_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<GamePaths> paths_;
    std::unique_ptr<FileResources> resources_;
};
