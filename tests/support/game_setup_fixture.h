#pragma once

// Header only: it needs the application library, which only the app test
// program links.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/setup/game_setup.h"
#include "app/startup/game_core.h"
#include "core/foundation/scoped_instance.h"
#include "core/input/input_core.h"
#include "core/input/script_input.h"
#include "core/render/device/render_device.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_settings.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_environment.h"
#include "support/main_store.h"
#include "support/script_content.h"

// A sound device that counts the refreshes of the sounds' volumes.
class CountingSoundDevice : public SoundDevice {
public:
    bool refresh_volumes() override {
        ++refreshes;
        return true;
    }
    int32_t refreshes = 0;
};

// An input core that refuses the gamepad, as one without a pad would.
class MouseOnlyInput : public InputSystem::input_core_t {
public:
    bool set_input_type(int32_t type) override { return type == 2 && input_core_t::set_input_type(type); }
};

// The user settings over a main store, an initialised in-memory render
// device of one adapter and a counting sound device, with the per-user folder
// inside the test's folder and the script engine ready to be started with the
// class "GameSetup". The start-up readers' defaults are reset around it.
class GameSetupTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        paths().set(GamePaths::kAppDataFolder, engine_path("data").c_str());
        paths().set(GamePaths::kLocalFolderName, "Game");
        std::filesystem::create_directories(os_path(kUserFolder));

        platform::gfx_environment().reset();
        platform::gfx_environment().set_adapters({platform::default_adapter_description("Test Adapter")});
        device_ = std::make_unique<RenderDevice>();
        installed_device_.emplace(device_.get());
        device_->initialize();

        setup_ = std::make_unique<GameSetup>();
        installed_setup_.emplace(setup_.get());

        sound_settings() = SoundSettings();
        set_custom_cursor_setting(1);
        game_core().settings_load_blocked = false;
        add_game_setup_script_registration();
        // The scripts' key bindings reach the settings through the input core.
        input.build();
        script_adapters::add_input_script_registration();
        log.logger().clear();
    }

    void TearDown() override {
        ScriptContentTest::TearDown();
        game_core().settings_load_blocked = false;
        set_custom_cursor_setting(1);
        sound_settings() = SoundSettings();
        installed_setup_.reset();
        setup_.reset();
        installed_device_.reset();
        device_.reset();
        platform::gfx_environment().reset();
    }

    // The settings as a new run finds them: a fresh store and settings
    // object, the defaults read and "setup.ini" loaded.
    GameSetup& restart() {
        // The old store goes first: each restores the store it found.
        store_.reset();
        store_ = std::make_unique<MainStore>();
        installed_setup_.reset();
        setup_ = std::make_unique<GameSetup>();
        installed_setup_.emplace(setup_.get());
        setup_->read_defaults();
        setup_->load();
        return *setup_;
    }

    GameSetup& setup() { return *setup_; }
    IniFile& store() { return store_->store(); }
    RenderDevice& device() { return *device_; }
    std::string setup_ini() const { return read_file(std::string(kUserFolder) + "/setup.ini"); }

    static constexpr const char* kUserFolder = "data/Bellcrane/Game";

    CountingSoundDevice sound;
    MouseOnlyInput input;

private:
    ScopedInstance<SoundDevice> installed_sound_{&sound};
    ScopedInstance<InputSystem::input_core_t> installed_input_{&input};
    std::unique_ptr<MainStore> store_ = std::make_unique<MainStore>();
    std::unique_ptr<RenderDevice> device_;
    std::optional<ScopedInstance<RenderDevice>> installed_device_;
    std::unique_ptr<GameSetup> setup_;
    std::optional<ScopedInstance<GameSetup>> installed_setup_;
};
