#pragma once

#include <gtest/gtest.h>

#include <string>

// A test in a fresh temporary folder of its own, with XDG_DATA_HOME and
// XDG_RUNTIME_DIR pointed into it, removed afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // OS path of the folder, and of a name inside it.
    const std::string& folder() const { return folder_; }
    std::string os_path(const std::string& name) const { return folder_ + "/" + name; }
    // The same as an engine path ("Z:\...").
    std::string engine_path(const std::string& name = std::string()) const;

    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string folder_;
    std::string saved_data_home_;
    std::string saved_runtime_dir_;
    bool had_data_home_ = false;
    bool had_runtime_dir_ = false;
};
