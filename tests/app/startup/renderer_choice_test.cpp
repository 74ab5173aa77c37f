/*
 * Checks how the renderer setting travels from its text to a renderer value, from the [video]
 * section of game.ini to the graphics environment, and from there to the device made by
 * create_engine_globals(). The fixture hides both display variables and holds a graphics
 * environment of its own, so the results do not depend on the shell.
 */
#include "app/startup/renderer_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/startup/game_core.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/layer_log.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

using platform::GfxRenderer;

namespace {

class RendererChoice : public TempFolderTest {
protected:
    GfxRenderer chosen() const { return platform::gfx_environment().renderer(); }

    // Runs before the fixture's members are destroyed, so the globals go while the scoped graphics
    // environment still exists.
    void TearDown() override {
        // Nothing when the test made none.
        destroy_engine_globals();
        TempFolderTest::TearDown();
    }

    // The game's run without a display, whatever the shell has.
    ScopedEnvironment display_{"DISPLAY"};
    ScopedEnvironment wayland_{"WAYLAND_DISPLAY"};
    platform::ScopedGfxEnvironment environment_;
};

bool has_entry_containing(const Logger& logger, const std::string& text) {
    for (int32_t i = 0; i < logger.entry_count(); ++i) {
        // An entry may have no text, and a std::string must not be built from null.
        const char* entry = logger.entry(i).text;
        if (entry && std::string(entry).find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST_F(RendererChoice, SettingValuesChooseTheRendererAndUnknownOnesMeanAuto) {
    struct Case {
        const char* value;
        GfxRenderer renderer;
        bool error;
    };
    // Upper and lower case are equal, and an empty value means auto without an error. A space
    // inside makes the name unknown: auto again, but with one error logged.
    const Case cases[] = {
        {"auto", GfxRenderer::kAuto, false},     {"OpenGL", GfxRenderer::kOpenGl, false},
        {"memory", GfxRenderer::kMemory, false}, {"MEMORY", GfxRenderer::kMemory, false},
        {"", GfxRenderer::kAuto, false},         {"vulkan", GfxRenderer::kAuto, true},
        {"open gl", GfxRenderer::kAuto, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.renderer, renderer_from_setting(c.value)) << c.value;
        EXPECT_EQ(c.error ? 1u : 0u, log.texts_with(kSeverityError).size()) << c.value;
    }
}

TEST_F(RendererChoice, GameIniVideoRendererSetsTheEnvironment) {
    struct Case {
        const char* ini;
        GfxRenderer renderer;
    };
    const Case cases[] = {
        {"[video]\nrenderer = memory\n", GfxRenderer::kMemory},
        {"[video]\nwindowMode = yes\nrenderer = opengl\n", GfxRenderer::kOpenGl},
        {"[video]\nwindowMode = yes\n", GfxRenderer::kAuto},
        {"[game]\nrenderer = memory\n", GfxRenderer::kAuto},
    };
    for (const Case& c : cases) {
        write_file("game.ini", c.ini);
        // Starts from memory, so a case that expects auto fails if the call leaves the old choice
        // alone.
        platform::gfx_environment().set_renderer(GfxRenderer::kMemory);
        choose_renderer(os_path("game.ini"));
        EXPECT_EQ(c.renderer, chosen()) << c.ini;
    }
    // The same start for a missing file, which has to reset the choice to auto too.
    platform::gfx_environment().set_renderer(GfxRenderer::kMemory);
    choose_renderer(os_path("missing.ini"));
    EXPECT_EQ(GfxRenderer::kAuto, chosen());
}

TEST_F(RendererChoice, GlobalsMadeWithTheSettingUseItsRendererAndLogTheFallback) {
    write_file("game.ini", "[video]\nrenderer = opengl\n");
    // The ini file asks for OpenGL while the layer has none, which forces the fallback to memory.
    platform::gfx_environment().set_gl_available(false);
    create_engine_globals(os_path("game.ini"));
    ASSERT_NE(nullptr, RenderDevice::instance());
    ASSERT_NE(nullptr, RenderDevice::instance()->system());
    EXPECT_STREQ("memory", RenderDevice::instance()->system()->renderer_name());
    // The layer's line reaches the engine log.
    EXPECT_TRUE(has_entry_containing(*Logger::instance(), "OpenGL is not available"));
    // A fallback the layer noted is a warning, never an error.
    platform::layer_note("A noted fallback");
    // The note has just been logged, so it is the newest entry, at entry_count() - 1.
    const Logger& logger = *Logger::instance();
    ASSERT_GT(logger.entry_count(), 0);
    const LogEntry& noted = logger.entry(logger.entry_count() - 1);
    ASSERT_NE(nullptr, noted.text);
    EXPECT_NE(nullptr, std::strstr(noted.text, "A noted fallback"));
    EXPECT_EQ(kSeverityWarning, noted.severity);
    destroy_engine_globals();
    // The call returns the sink set before it; null shows that destroying the globals removed
    // theirs.
    EXPECT_EQ(nullptr, platform::set_layer_log_sink(nullptr));

    write_file("game.ini", "[video]\nrenderer = auto\n");
    platform::gfx_environment().set_gl_available(true);
    create_engine_globals(os_path("game.ini"));
    EXPECT_STREQ("opengl", RenderDevice::instance()->system()->renderer_name());
}
