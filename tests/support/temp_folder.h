#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/scoped_environment.h"

// A fresh folder "<prefix>-XXXXXX" in the temporary folder ($TMPDIR or /tmp),
// removed with all it holds when the object goes. The path is empty when the
// folder could not be made.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const char* prefix);
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A test in a fresh temporary folder of its own, with XDG_DATA_HOME and
// XDG_RUNTIME_DIR pointed into it. TearDown puts the variables back and
// removes the folder; the fixture's destructor does the same when a derived
// fixture's TearDown does not reach this one, so a test leaves nothing behind
// also when it fails.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // OS path of the folder, and of a name inside it.
    const std::string& folder() const { return path_; }
    std::string os_path(const std::string& name) const { return path_ + "/" + name; }
    // The same as an engine path ("Z:\...").
    std::string engine_path(const std::string& name = std::string()) const;

    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    // Declared before the variables, so that the variables are put back first.
    std::unique_ptr<ScopedTempFolder> folder_;
    std::unique_ptr<ScopedEnvironment> data_home_;
    std::unique_ptr<ScopedEnvironment> runtime_dir_;
    std::string path_;
};
