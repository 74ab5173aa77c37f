#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/shaders/shader_set.h"
#include "shader_package/shader_package.h"
#include "support/render_device_fixture.h"

// A render device with a ready graphics device, the paths table pointing at
// the temporary folder as the executable's folder, and shader packages
// written there by the synthetic package writer. Only the render tests link
// the writer.
class ShaderPackageTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        RenderDevice& made = make_initialized_device();
        ASSERT_TRUE(made.initialize_video_device());
        cache_.set_device(made.device());
    }

    // The keys of a complete package, computed once for the test program.
    static const std::vector<std::string>& complete_keys() {
        static const std::vector<std::string> keys = complete_shader_package_keys();
        return keys;
    }

    // Writes a package of these keys under the name the shader set reads
    // with shadows on.
    void write_package(const std::vector<std::string>& keys, const std::string& name = "shaders.0050") {
        write_file(name, shader_package_bytes(keys));
    }
    void write_complete_package(const std::string& name = "shaders.0050") {
        write_package(complete_keys(), name);
    }
    // A complete package whose entry of the key holds these bytes.
    void write_package_replacing(const std::string& key, const std::string& bytes) {
        write_file("shaders.0050", shader_package_bytes(complete_keys(), {{key, bytes}}));
    }
    // A complete package but for one key.
    void write_package_without(const std::string& key) {
        std::vector<std::string> keys = complete_keys();
        keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
        write_package(keys);
    }

    GamePaths paths_;
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    RenderStateCache cache_;
};
