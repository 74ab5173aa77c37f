// The bundled demo, packed as `make run` packs it and played by the built
// `game` until it quits by itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/save/save_file.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "core/model/particle_data_block.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_rigit.h"
#include "core/scene/x4_pose.h"
#include "game/dialog_data.h"
#include "game/dialog_data_manager.h"
#include "support/demo_content.h"
#include "support/game_content.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Far beyond the second or so the demo needs; only a hang reaches it.
constexpr int kPatienceMs = 60000;

// The states a character's animator entered, in order, from its log lines.
std::vector<std::string> entered_states(const std::vector<std::string>& texts, const std::string& model) {
    const std::string prefix = "Character [" + model + "] animator :  (";
    std::vector<std::string> states;
    for (const std::string& text : texts) {
        const size_t arrow = text.find(")->(");
        if (text.compare(0, prefix.size(), prefix) != 0 || arrow == std::string::npos) continue;
        states.push_back(text.substr(arrow + 4, text.size() - arrow - 5));
    }
    return states;
}

class Demo : public TempFolderTest {
protected:
    // Packs the demo as `make run` does into the folder "demo"; its path.
    std::string pack_demo() {
        const std::string content = os_path("demo");
        std::string error;
        EXPECT_TRUE(pack_demo_content(os_path("demo-source"), content, "", error)) << error;
        return content;
    }

    // One packed resource, read out by the content tool into the stream, at
    // its start; its byte count.
    int32_t read_packed(const std::string& content, const std::string& extension, const std::string& name,
                        MemoryStream& stream) {
        const ProgramRun cat = run_program(CONTENT_TOOL_PATH, {"cat", content, extension, name});
        EXPECT_EQ(cat.status, 0) << cat.err;
        stream.write(cat.out.data(), static_cast<int32_t>(cat.out.size()));
        stream.set_position(0);
        return static_cast<int32_t>(cat.out.size());
    }

    // The shader packages `make run` writes into the packed demo.
    void write_shader_packages(const std::string& content) {
        std::string error;
        EXPECT_TRUE(write_demo_shader_packages(content, error)) << error;
    }

    // Plays the packed demo, with or without the shader packages, and reads
    // the save it makes; its screenshot is 320 x 240.
    void save_picture(bool shaders, SaveGameHeader& header) {
        const std::string content = pack_demo();
        if (shaders) write_shader_packages(content);
        ASSERT_FALSE(HasFailure());
        fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/game.ini", content + "/game.ini");
        for (const char* file : {"console.ini", "sf_surface.ini"})
            fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + file, content + "/" + file);
        fs::copy_file(GAME_PATH, content + "/game");
        RunningProgram game(content + "/game", {});
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(game.wait(kPatienceMs)) << "the demo did not end by itself";

        std::ifstream file(os_path("data/Bellcrane/Demo/save/slot1.jpg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);
        ASSERT_GT(read_save_header(header, stream), 0);
        ASSERT_EQ(header.screenshot.width(), 320);
        ASSERT_EQ(header.screenshot.height(), 240);
    }

    ScopedEnvironment video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(Demo, PlaysToItsEndAndExitsWithZero) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/game.ini", content + "/game.ini");
    for (const char* file : {"console.ini", "sf_surface.ini"})
        fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + file, content + "/" + file);
    fs::copy_file(GAME_PATH, content + "/game");

    RunningProgram game(content + "/game", {});
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.wait(kPatienceMs)) << "the demo did not end by itself";
    EXPECT_EQ(game.result().status, 0);

    std::string missing;
    EXPECT_TRUE(contains_in_order(
        read_log_texts(os_path("data/Bellcrane/Demo/log/game.log")),
        {"Import external texture [splash_screen.dds].",
         // The input core is built before the scripts run: its handlers attached,
         // the settings' mouse and keyboard taken.
         "frame listener control unblocked", "event handlers control unblocked", "event handler [global]",
         "event handler [default]", "set_input_type 2", "Import external texture [textures/demo_badge.png].",
         "log():Badge imported: true",
         // W beside the arrow of game.ini.
         "log():Forward keys: btn_keyboard_W, btn_keyboard_up", "Scene lights created",
         "Scene objects created", "Scene sprites created", "Success load scene [demo_room]",
         // A chime greets the room.
         "log():Chime [chime] rings for 0.4 s",
         // Control blocked and given back, as a cut scene does.
         "frame listener control blocked", "event handlers control blocked", "log():Control blocked: true",
         "frame listener control unblocked", "event handlers control unblocked",
         "log():Control blocked: false", "log():Sky: light 2, weather 1, shown true",
         "log():Lamp [demo_room.lamp01] of class Light hidden",
         // The room's screen through its script class: the "bg-" element starts
         // shown, the sign is toggled and a crate is hidden from the screen.
         "Show sprite screen01", "log():Screen [screen01] of class Sprite shown with 3 elements",
         "log():  element [bg-wall] shown true", "log():  element [sign] shown false",
         "log():  element [box_open] shown false", "log():Sign shown: true, again: false, hidden: true",
         "log():Crate [crate01] hidden by the screen: true, listed: 1 [crate01]",
         // The room's quest: each run request serves the commands pushed; the
         // room's screen of actions then finds the box the quest allows.
         "Build quest [demo]", "log():Quest [demo] begins: true, event [start]: true",
         "log():Quest note: the quest begins (object [])", "log():Quest commands run: true",
         "log():Quest object [box] opened: true", "log():Quest note: the box opens (object [box])",
         "log():Quest commands run: true", "Switch current screen to [screen01]",
         "log():Screen actions of [screen01]: 1 action(s), first [box], test 1",
         // The room's path grid is packed with it.
         "log():Crate [crate02] stands on the path grid: true",
         // The cameras: flying, the game's camera, flying again; the effect on and off.
         "log():Camera mode: 0 (fly)", "Set camera mode to [Game]. Now camera in [Game]",
         "log():Camera mode: 1 (game)", "log():Camera mode: 0 (fly again)",
         "log():Camera effect [crazy] on: true", "log():Camera effect [none], the effect off: true",
         // Two 10-wide rectangles: their widths count as half extents.
         "log():Rectangles 10 wide, 15 apart, intersect: true",
         "log():Rectangles 10 wide, 25 apart, intersect: false",
         // The still-frame menu from its table of the globals (the surfaces of its
         // box's body read with it), its caption laid out in the console font, its
         // fade-in; the box's body simulated, then gravity pulls down the screen.
         "Load SF surface [default] (0.500000,0.500000,0.250000)", "log():Menu loaded from [demo.menu]: true",
         "log():Menu caption in the console font: true, on the panel: true", "log():Menu fading in: true",
         "log():Menu clip plays: true", "log():Menu built: 5 items, the name [menu] taken: true",
         "log():Button box from intersect: true, 110 x 60", "log():Menu box: simulated true, dynamic true",
         "Set SF gravity vector to [0.000000, -500.000000]",
         // The room's waypoints placed the NPC of the group's evening variant.
         "log():NPC place [npc01] enters the room: model [walker] animation [idle]",
         // The room's trigger box, enabled once.
         "log():Trigger [door] found: true, enabled: true, again: false",
         // The pointer put on the menu's button raises its onMouseOver at the next frame.
         "log():Menu button [menu.button] under the pointer",
         // The figure walks to the waypoint and becomes the main character
         // there; the arrival's handler has the event, the figure and the waypoint.
         "log():Figure [walker01] gets a character controller: true", "Controller[walker01]: go to [wp1]",
         "log():Controller of [walker01] is a Controller, goes to [wp1]: true",
         "log():Arrival handler set: true",
         // On its way the figure crosses the trigger box: the handlers hear it, then the box.
         "log():onEnter: walker01 door", "log():onLeave: walker01 door",
         "log():Walk over: onMoveDone walker01 wp1", "Select main character [walker01]",
         "log():Figure [walker01] is the main character: true",
         // The room's dialog: its two voice lines with their subtitles, and its script call.
         "log():Trigger [door] holds 0 after the walk",
         "log():Dialog [demo.welcome] of 2 phrases plays: true", "log():Dialog [demo.welcome] started",
         "log():Subtitle on: demo\\welcome01", "Dialog: Stopped voice [demo.welcome.welcome01]",
         "log():Subtitle off: demo\\welcome01", "log():Dialog [demo.welcome] of [demo] notes: welcome",
         "log():Subtitle on: demo\\welcome02", "Dialog: Stopped voice [demo.welcome.welcome02]",
         "log():Subtitle off: demo\\welcome02", "log():Dialog [demo.welcome] finished, phrase -2",
         // The save's name comes through the input box, edited and applied by the
         // script: the validator at once, the finish call queued.
         "log():Save name edited: true", "log():Save name checked",
         "UnicodeInputBox: Add script event demo_save_name_done();", "Unicode Edit finished",
         "log():Game saved as [slot1]: true", "log():Save name edit finished", "log():Saves found: 1",
         "----------------------------------- SUCCESS LOADED GAME [slot1] ---------------------------------------------",
         "log():Save [slot1] loaded into scene [demo_room]",
         // The restored room holds its members again; rain and night come after.
         "log():Restored crate [crate01] with 1 element(s)",
         "log():Restored crate [crate02] with 1 element(s)", "log():Restored lamp [crate02.lamp]: true",
         "log():Restored screen [screen01]: true", "<<Show Rain>>",
         "log():Night falls: crate [crate02] texture set 1 (lightmap.lm_demo_room.nighttime.clouds)",
         "log():NPC place [npc01] at night: model [walker] animation [walk]",
         // Two camera shots from the flying camera: the stack plays in the mode
         // "Player" and, once its last shot has ended, the mode is applied again.
         "log():Camera mode: 0 (fly after the restore)",
         "Set camera mode to [Observer]. Now camera in [Player]", "log():Camera shots played: true",
         // Music fades in under the shots: its envelope starts it.
         "log():Music [tune] of 4.0 s fades in", "log():onPlay: music [tune] starts",
         // The second shot's screen blend: the last picture fades out over it.
         "log():Picture of the last shot fading over the new one: true",
         "Set camera mode to [Observer]. Now camera in [Observer]", "log():Camera shots over, camera mode 0",
         // The pointer set by the script reaches its handler.
         "log():Pointer moved to 512, 384 by 0, 0",
         // The automatic camera takes the figure's area camera, and again when the
         // figure is put into the other area; the script's handler hears both.
         "Set camera mode to [3d]. Now camera in [3d]", "log():Camera mode: 10 (auto), mask [auto]",
         "log():Area camera changed, figure in an area: true",
         // The music fades out as the figure is put back (its end, checked below,
         // races the area camera's signal).
         "log():Music [tune] fades out", "log():Figure [walker01] put back at [wp0]: true",
         "log():Area camera changed, figure in an area: true",
         // The console opens on its handler, in the "console" font.
         "event handler [console]", "log():Console open: true", "log():The demo is over",
         "Called exit from script", "Exit from game."},
        missing))
        << "missing or out of order: " << missing;
    EXPECT_TRUE(fs::exists(os_path("data/Bellcrane/Demo/save/slot1.jpg")));
    // The music's end stops it once, after its fade-out began and before the demo ends.
    EXPECT_TRUE(contains_in_order(
        read_log_texts(os_path("data/Bellcrane/Demo/log/game.log")),
        {"log():Music [tune] fades out", "log():onStop: music [tune] stopped", "log():The demo is over"},
        missing))
        << "missing or out of order: " << missing;
    // The loading screens resolve to the packaged pictures, the room's default
    // light set loads, the scene is released before it is destroyed, and its
    // physics is saved and restored without a fault.
    for (const std::string& text : read_log_texts(os_path("data/Bellcrane/Demo/log/game.log"))) {
        for (const char* fault :
             {"Cannot allocate", "CRITICAL", "OUT OF OBJECT ACCESS", "Can't import texture",
              "Try to show EMPTY string", "Required default lightset", "required call release",
              "Can't load sky", "Can't register sky", "Can't pop sky", "Can't restore render misc",
              "Can't push invisible sprite", "Cannot create sprite", "Fail read sprite data",
              "Fail to initialize sprite", "Can't find element", "cant change object",
              "Can't find game object", "Lightmap update", "Can't show rain", "Fail while create rain data",
              "Can't push rain",
              // The physics models: their surface is packed, their slots are released once with
              // their data still loaded, and the restored bodies find their objects again.
              "Can't find physics surface", "not created for model", "Can't release physics actor",
              " Can't re-link", "Expected game object for physics restore", "Expected physics model",
              // The banner's cloth is made from its physics model for its element.
              "Can't map physics models", "Can't create physics cloth", "Can't allocate cloth mesh",
              "Can't create cloth", "cloth mesh [banner] descriptor is invalid",
              // The figure walks on its controller with its own rules; the NPC group's table is whole.
              "without physics: Movement encoder failed", "Invalid CONTROLLER_ATTRIBUTES",
              "Required animation rules map", "Expected NPC randomization", "Can't map object",
              "Can't find script variable", "Can't load WP", "Can't find [", "did not arrive",
              // The camera shots find their waypoints and the areas their cameras.
              "Can't find camera with name", "AutoCamera mask MUST be defined", "Waypoint not loaded",
              "INVALID CAMERA BLENDER STATE",
              // Leaving the still-frame mode after the restore pushes the sprites once.
              "Can't push object",
              // The sound output plays the mix; the chime, the tune and the figure's steps are packed.
              "Sound NOT initialized", "Can't open sound output", "NOT found: Fail create sounds object",
              "Can't play sound", "Use valid sound channel",
              // The trigger box is made and found; the dialog's data, voices and commands are whole.
              "Can't initialize waypoint", "Can't push WP trigger", "Can't find trigger with name",
              "Can't read dialog", "Can't play voice", "FAILED>>>", "Try to use null dialog object",
              "Can't load dialog", "loading factory",
              // The quest and the room's screen actions are packed and whole.
              "QUEST CRITICAL ERROR", "Can't create screen actions resources",
              "Can't load screen data source", "Can't select screen",
              // The script defines every hook the game calls.
              "Can't call undefined script function", "EXCEPTION [", "Unsupported frame listener"})
            EXPECT_EQ(text.find(fault), std::string::npos) << text;
    }
    // The room's scene data has the lamp; the script hides it through its script class.
    const std::vector<std::string> texts = read_log_texts(os_path("data/Bellcrane/Demo/log/game.log"));
    // The chime rings out on the sound output's clock, and at the latest the
    // restore's release of the global sounds stops it: either way its stop
    // event comes once, before the saved game is back.
    const auto rings = std::find(texts.begin(), texts.end(), "log():Chime [chime] rings for 0.4 s");
    const auto rang_out = std::find(rings, texts.end(), "log():onStop: chime [chime] rang out");
    const auto restored = std::find(rings, texts.end(), "log():Save [slot1] loaded into scene [demo_room]");
    EXPECT_LT(rang_out, restored);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "log():onStop: chime [chime] rang out"), 1);
    // The walk's states as the animator logs them, from the command to the rest.
    const std::vector<std::string> states = entered_states(texts, "walker01");
    const auto begin = std::find(states.begin(), states.end(), "Begin walking");
    const auto rest = std::find(begin, states.end(), "Skip walking");
    EXPECT_EQ(
        std::vector<std::string>(begin, rest == states.end() ? rest : rest + 1),
        (std::vector<std::string>{"Begin walking", "Rotate 2 aim", "Walk far", "Walk near", "Walk close",
                                  "Aim position reached", "Rotate dest direction", "Execute action",
                                  "update Orientation", "Wait command", "Skip walking"}));
    // The arrival leaves the figure standing on the waypoint; on a loaded
    // machine a long frame's last step may carry it a little past.
    const std::string stands = "log():Figure [walker01] stands ";
    const auto arrived = std::find_if(texts.begin(), texts.end(), [&stands](const std::string& text) {
        return text.compare(0, stands.size(), stands) == 0;
    });
    ASSERT_NE(arrived, texts.end());
    EXPECT_LT(std::stof(arrived->substr(stands.size())), 0.5f) << *arrived;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "log():Lamp [demo_room.lamp01] of class Light hidden"),
              1);
    // The menu's box falls down the screen once gravity pulls.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "log():Menu box fell down the screen: true"), 1);
    // The menu's clip, written at packing, plays to its end once.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "log():Menu clip [menu.clip] over"), 1);
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("Can't find game light"), std::string::npos) << text;
}

// The pixels of a window of the picture that pass the test.
template <class Test>
int count_pixels(const ImageBuffer& picture, int x0, int y0, int x1, int y1, Test test) {
    int found = 0;
    const int bytes = picture.bytes_per_pixel();
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height()); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width()); ++x) {
            const uint8_t* p = picture.pixels() + y * picture.row_size() + x * bytes;
            // The picture keeps its pixels blue first.
            if (test(p[2], p[1], p[0])) ++found;
        }
    }
    return found;
}

// The screenshot the save stores is what the demo's fixed camera saw from
// the waypoint "room.save", drawn with the shader packages `make run` writes:
// from 2.2 units above the floor, 12 units down -x from the room's middle,
// looking over the room to its far wall. The sky fills the top rows and the
// floor the bottom rows; the figure (blue torso) stands left of the middle,
// the first crate, at (-2, 0, 1), right of it, and the
// second, at (6, 0, 0), small and farther, just right of the middle, both in
// their wood. The banner's cloth hangs green from its attached top row on the
// left wall, left of the figure. The near wall is seen from behind: not drawn.
TEST_F(Demo, SavedScreenshotShowsTheSkyTheFloorTheFigureAndBothCrates) {
    SaveGameHeader header;
    ASSERT_NO_FATAL_FAILURE(save_picture(true, header));
    const ImageBuffer& shot = header.screenshot;

    const auto torso = [](int r, int g, int b) { return b > 120 && b > r + 60 && b > g + 40; };
    // The crate's wood is strongly coloured; the floor's sandy tiles are not.
    const auto crate = [](int r, int g, int b) {
        return r > 150 && std::max({r, g, b}) - std::min({r, g, b}) > 50 && !(b > r + 60);
    };
    // The lit sandy tiles, about (176, 170, 154); the greyish clouds are not as close.
    const auto floor = [](int r, int g, int b) {
        return std::abs(r - 176) <= 20 && std::abs(g - 170) <= 20 && std::abs(b - 154) <= 20;
    };
    const auto lit = [](int r, int g, int b) { return r + g + b > 90; };
    const auto banner = [](int r, int g, int b) { return g > r + 40 && g > b + 15; };
    const int row_area = 320 * 40;
    // The top 40 rows are sky: drawn, and neither floor nor wall.
    EXPECT_GE(count_pixels(shot, 0, 0, 320, 40, lit), row_area * 9 / 10);
    EXPECT_LE(count_pixels(shot, 0, 0, 320, 40, floor), row_area / 10);
    // The bottom 40 rows are floor.
    EXPECT_GE(count_pixels(shot, 0, 200, 320, 240, floor), row_area * 9 / 10);
    // The figure left of the middle, the near crate right of it, the far one just right of it.
    EXPECT_GE(count_pixels(shot, 90, 95, 118, 125, torso), 8);
    EXPECT_GE(count_pixels(shot, 178, 115, 206, 142, crate), 40);
    EXPECT_EQ(count_pixels(shot, 178, 115, 206, 142, torso), 0);
    EXPECT_GE(count_pixels(shot, 160, 103, 180, 120, crate), 15);
    EXPECT_EQ(count_pixels(shot, 160, 103, 180, 120, torso), 0);
    // The banner hangs below its top row's height, not in front of the figure;
    // flat on the left wall, it is seen aslant. The game runs on the real
    // clock here, so the cloth has swayed for as long as the machine took: its
    // edge may cross into the figure's columns by a few pixels.
    EXPECT_GE(count_pixels(shot, 60, 85, 95, 118, banner), 200);
    EXPECT_EQ(count_pixels(shot, 60, 70, 95, 85, banner), 0);
    EXPECT_LE(count_pixels(shot, 95, 85, 118, 125, banner), 12);
    header.release();
}

// Without the shader packages the meshes draw through the fixed-function
// pipeline: the same room under the same sky, unlit.
TEST_F(Demo, WithoutShaderPackagesTheSavedScreenshotStillShowsTheRoom) {
    SaveGameHeader header;
    ASSERT_NO_FATAL_FAILURE(save_picture(false, header));
    const ImageBuffer& shot = header.screenshot;
    const auto torso = [](int r, int g, int b) { return b > 120 && b > r + 60 && b > g + 40; };
    const auto sky = [](int r, int g, int b) { return std::min({r, g, b}) > 180; };
    // The unlit floor: one warm colour, redder than it is blue.
    const auto floor = [](int r, int g, int b) { return r > 120 && r > b + 40; };
    // The unlit wood of the crates: browner than the sandy floor.
    const auto wood = [](int r, int g, int b) { return r - g > 40 && r - b > 80; };
    const int row_area = 320 * 40;
    EXPECT_GE(count_pixels(shot, 0, 0, 320, 40, sky), row_area * 9 / 10);
    EXPECT_GE(count_pixels(shot, 0, 200, 320, 240, floor), row_area * 9 / 10);
    EXPECT_EQ(count_pixels(shot, 0, 200, 320, 240, wood), 0);
    EXPECT_GE(count_pixels(shot, 90, 95, 118, 125, torso), 8);
    // Both crates stand out of the floor in their wood.
    EXPECT_GE(count_pixels(shot, 178, 115, 206, 142, wood), 40);
    EXPECT_GE(count_pixels(shot, 160, 103, 180, 120, wood), 15);
    header.release();
}

// The packer wrote the demo's sounds into their channels' folders: a short
// mono chime, a stereo tune for the music, the figure's steps and the
// dialog's two voice lines, all packed as their bytes so that the sound code
// maps them.
TEST_F(Demo, PackedSoundsAreTheChimeTheTuneTheStepsAndTheVoices) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    struct Case {
        const char* channel;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"effect", "demo_chime", "channels\t1\nrate\t22050\nduration\t0.400\nbytes\t17640\n"},
        {"music", "demo_tune", "channels\t2\nrate\t44100\nduration\t4.000\nbytes\t705600\n"},
        {"effect", "fs_default(male)r_02", "channels\t1\nrate\t22050\nduration\t0.150\nbytes\t6616\n"},
        {"voice", "demo\\welcome01", "channels\t1\nrate\t22050\nduration\t2.000\nbytes\t88200\n"},
        {"voice", "demo\\welcome02", "channels\t1\nrate\t22050\nduration\t3.500\nbytes\t154350\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun sound = run_program(CONTENT_TOOL_PATH, {"sound", content, c.channel, c.name});
        EXPECT_EQ(sound.status, 0) << c.name << ": " << sound.err;
        EXPECT_EQ(sound.out, c.expected) << c.name;
    }
}

TEST_F(Demo, PackedCrateLoadsInTheContentTool) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());

    const ProgramRun shown = run_program(CONTENT_TOOL_PATH, {"model", content, "crate"});

    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out.rfind("<model type='default'>\n", 0), 0u) << shown.out;
    EXPECT_NE(shown.out.find("<BBOXsize length='1.0000' height='1.0000' width='1.0000'/>"), std::string::npos)
        << shown.out;
}

// The smoke effect is packed for the crate's particle attachment and reads
// back through the engine's effect reader.
TEST_F(Demo, PackedSmokeEffectReadsAsOneLayer) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());

    MemoryStream stream;
    const int32_t size = read_packed(content, ".effect", "smoke", stream);
    ASSERT_FALSE(HasFailure());
    std::unique_ptr<ParticleDataBlock> block;
    EXPECT_EQ(read_particle_data(stream, "smoke", block), size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->kind, ParticleDataBlock::kParticleSystem);
    EXPECT_EQ(block->layers.count(), 1);
    const ProgramRun texture = run_program(CONTENT_TOOL_PATH, {"texture", content, "smoke"});
    EXPECT_EQ(texture.status, 0) << texture.err;
}

// The packed physics models read back through the engine's reader: the
// room's static floor slab under the whole drawn floor (x from -10 to 15, z
// from -6 to 6) with its top at height 0 and a static wall just outside each
// of its edges, and the crate's dynamic 1-unit box of mass 20 that the crate
// model follows.
TEST_F(Demo, PackedPhysicsModelsAreTheRoomsFloorAndWallsAndTheCratesBody) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    struct Box {
        Vector3 centre;
        Vector3 half_size;
    };
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t group;
        float mass;
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"demo_room",
         kRigitStatic,
         kGroupStatic,
         0.0f,
         {{{2.5f, -0.5f, 0.0f}, {12.5f, 0.5f, 6.0f}},
          {{-10.5f, 1.25f, 0.0f}, {0.5f, 1.25f, 7.0f}},
          {{15.5f, 1.25f, 0.0f}, {0.5f, 1.25f, 7.0f}},
          {{2.5f, 1.25f, -6.5f}, {12.5f, 1.25f, 0.5f}},
          {{2.5f, 1.25f, 6.5f}, {12.5f, 1.25f, 0.5f}}}},
        {"crate", kRigitModelLink, kGroupDynamic, 20.0f, {{{0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream header_stream;
        read_packed(content, ".fh4", c.name, header_stream);
        ASSERT_FALSE(HasFailure());
        std::unique_ptr<PhysicsModelData> model;
        ASSERT_TRUE(PhysicsModelData::create_from_header(header_stream, model));
        ASSERT_EQ(model->rigits.count(), static_cast<int32_t>(c.boxes.size()));
        EXPECT_EQ(model->joints.count(), 0);
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            SCOPED_TRACE(i);
            const X4PhysicsRigit& rigit = *model->rigits[static_cast<int32_t>(i)];
            ASSERT_EQ(rigit.type(), kRigitTypeBox);
            EXPECT_EQ(rigit.flags, c.flags);
            EXPECT_EQ(rigit.collision_group, c.group);
            ASSERT_EQ(rigit.materials.count(), 1);
            EXPECT_STREQ(rigit.materials[0].c_str(), "default");
            EXPECT_EQ(rigit.mass, c.mass);
            const Box& want = c.boxes[i];
            EXPECT_EQ(rigit.rigit2parent.position.x, want.centre.x);
            EXPECT_EQ(rigit.rigit2parent.position.y, want.centre.y);
            EXPECT_EQ(rigit.rigit2parent.position.z, want.centre.z);
            EXPECT_EQ(rigit.parent2rigit.position.y, -want.centre.y);
            const auto& box = static_cast<const X4PhysicsRigit_BOX&>(rigit);
            EXPECT_EQ(box.size.x, want.half_size.x);
            EXPECT_EQ(box.size.y, want.half_size.y);
            EXPECT_EQ(box.size.z, want.half_size.z);
        }

        MemoryStream data_stream;
        const int32_t data_size = read_packed(content, ".fx4", c.name, data_stream);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(model->read_data(data_stream), data_size);
    }
}

// The figure's physics model is one capsule character controller of the
// main character's group: a character walks only through such a controller.
TEST_F(Demo, PackedFigureStandsOnACharacterController) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    MemoryStream stream;
    read_packed(content, ".fh4", "walker", stream);
    ASSERT_FALSE(HasFailure());
    std::unique_ptr<PhysicsModelData> model;
    ASSERT_TRUE(PhysicsModelData::create_from_header(stream, model));
    ASSERT_EQ(model->rigits.count(), 1);
    const X4PhysicsRigit& rigit = *model->rigits[0];
    EXPECT_EQ(rigit.type(), kRigitTypeCapsule);
    EXPECT_EQ(rigit.flags, kRigitController);
    EXPECT_EQ(rigit.collision_group, kGroupMainCharacter);
}

// The room's packed waypoints hold the automatic camera's two floor areas,
// each holding the places the figure stands at and seen by its own camera, and
// the script's two shots.
TEST_F(Demo, PackedRoomWaypointsHoldTheAreasWithTheirCamerasAndTheShots) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    MemoryStream stream;
    const int32_t size = read_packed(content, ".wp", "demo_room", stream);
    ASSERT_FALSE(HasFailure());
    WaypointData waypoints;
    ASSERT_EQ(waypoints.read(stream), size);

    for (const char* shot : {"shot_a", "shot_b"}) {
        const X4Pose* camera = waypoints.find_by_name(X4Pose::kCamera, shot, false);
        ASSERT_NE(camera, nullptr) << shot;
        EXPECT_EQ(camera->kind, X4Pose::kCamera) << shot;
        EXPECT_EQ(camera_name_kind(*camera), 0) << shot;
    }
    struct Case {
        const char* place;
        const char* area;
        const char* other;
    };
    // The figure's start (wp0) and its walk's end (wp1).
    const Case cases[] = {{"wp0", "2d:front", "2d:back"}, {"wp1", "2d:back", "2d:front"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const X4Pose* place = waypoints.find_by_name(X4Pose::kPoint, c.place, false);
        const X4Pose* area = waypoints.find_by_name(X4Pose::kVolume, c.area, false);
        const X4Pose* other = waypoints.find_by_name(X4Pose::kVolume, c.other, false);
        ASSERT_TRUE(place && area && other);
        ASSERT_EQ(area->kind, X4Pose::kVolume);
        const Vector3 at = place->pose.position;
        EXPECT_GE(volume_floor_height(static_cast<const X4Pose_Volume&>(*area), at, -0.5f, 1.5f), -0.5f);
        EXPECT_LT(volume_floor_height(static_cast<const X4Pose_Volume&>(*other), at, -0.5f, 1.5f), -0.5f);
        // The area's camera ("2d>" and the area's name) looks toward the place.
        const std::string key = std::string("2d>") + (c.area + 3);
        const X4Pose* camera = waypoints.find_by_name(X4Pose::kCamera, key.c_str(), false);
        ASSERT_NE(camera, nullptr) << key;
        const Vector3 to_place = vec3_sub(at, camera->pose.position);
        EXPECT_GT(vec3_dot(camera->pose.z_axis, to_place) / vec3_length(to_place), 0.9f) << key;
    }
}

// The room's dialog reads back through the engine's reader: its label
// "welcome" speaks the two packed voice lines; the trigger box "door" lies
// halfway between the figure's start and its walk's end.
TEST_F(Demo, PackedRoomDialogAndTriggerBox) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    MemoryStream dialog_stream;
    const int32_t dialog_size = read_packed(content, ".dlg", "demo", dialog_stream);
    ASSERT_FALSE(HasFailure());
    X4DialogData dialog("demo");
    ASSERT_EQ(dialog.read(dialog_stream, "demo"), dialog_size);
    ASSERT_NE(dialog.labels(), nullptr);
    const DialogLabel* welcome = find_by_name_sorted(*dialog.labels(), "welcome");
    ASSERT_NE(welcome, nullptr);
    ASSERT_EQ(welcome->phrases.count(), 2);
    EXPECT_STREQ(welcome->phrases[0].name.c_str(), "demo\\welcome01");
    EXPECT_STREQ(welcome->phrases[1].name.c_str(), "demo\\welcome02");
    EXPECT_EQ(welcome->phrases[0].commands[0].type, kDialogCommandVoice);
    dialog.release_data();

    MemoryStream stream;
    const int32_t size = read_packed(content, ".wp", "demo_room", stream);
    ASSERT_FALSE(HasFailure());
    WaypointData waypoints;
    ASSERT_EQ(waypoints.read(stream), size);
    const X4Pose* door = waypoints.find_by_name(X4Pose::kTrigger, "door", false);
    const X4Pose* start = waypoints.find_by_name(X4Pose::kPoint, "wp0", false);
    const X4Pose* end = waypoints.find_by_name(X4Pose::kPoint, "wp1", false);
    ASSERT_TRUE(door && start && end);
    EXPECT_EQ(door->kind, X4Pose::kTrigger);
    EXPECT_GT(door->pose.position.x, start->pose.position.x);
    EXPECT_LT(door->pose.position.x, end->pose.position.x);
}

// The lines of a listing that start with the tab-ended word.
std::vector<std::string> lines_of(const std::string& listing, const std::string& word) {
    std::vector<std::string> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(word + "\t", 0) == 0) out.push_back(line);
    }
    return out;
}

size_t line_index(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == line) return i;
    }
    return lines.size();
}

// The content tool's scene has no physics scene: the crate says so when placed.
const char* const kNoPhysicsLine = "Cant attach physics: Physics Scene not defined in object [crate]\n";

TEST_F(Demo, PackedCrateDrawsOneFrameInTheContentTool) {
    const std::string content = pack_demo();
    write_shader_packages(content);
    ASSERT_FALSE(HasFailure());

    const ProgramRun drawn =
        run_program(CONTENT_TOOL_PATH, {"model", content, "crate", "--draw", "3", "--scene", "demo_room"});

    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // Textures bind and the room's light sets load: only the tool's scene
    // without physics is logged.
    EXPECT_EQ(drawn.err, kNoPhysicsLine);
    EXPECT_EQ(lines_of(drawn.out, "context"), std::vector<std::string>{"context\tcrate\t1"});
    // The crate's one opaque sub-mesh writes depth: one entry in list 1, at the
    // squared distance to its box centre (0, 0.5, 0) less the squared bounding
    // radius: 9.25 - 0.75.
    EXPECT_EQ(lines_of(drawn.out, "entry"), std::vector<std::string>{"entry\t1\t0\t0\t0\t8.5"}) << drawn.out;

    std::vector<std::string> calls;
    std::istringstream in(drawn.out);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    // Each of its six faces has its own four corners.
    const std::string draw = "draw\tDrawIndexedPrimitive(TRIANGLELIST, 0, 0, 24, 0, 12)";
    EXPECT_EQ(lines_of(drawn.out, "draw"), std::vector<std::string>{draw}) << drawn.out;
    const size_t at = line_index(calls, draw);
    ASSERT_LT(at, calls.size());
    // What is current at the draw: the last of each kind before it.
    auto last_before = [&](const std::string& word) {
        std::string found;
        for (size_t i = 0; i < at; ++i) {
            if (calls[i].rfind(word + "\t", 0) == 0) found = calls[i];
        }
        return found;
    };
    EXPECT_EQ(last_before("declaration"), "declaration\t4");
    EXPECT_EQ(last_before("stream"), "stream\t0\t32");
    EXPECT_EQ(last_before("indices"), "indices\t16-bit");
    // The crate's material in a room without lights: the plain stream ("-") and
    // the basic ambient ("[B]"), nothing else.
    EXPECT_EQ(last_before("vertex_shader"), "vertex_shader\tvs-dyn20-[B]") << drawn.out;
    EXPECT_EQ(last_before("pixel_shader"), "pixel_shader\tps-dyn20[B]") << drawn.out;
    // The transform is committed for the draw: the crate stands at the origin,
    // so the camera's distance (3) is the clip w of the origin.
    auto constant = [&](const std::string& name) {
        std::string found;
        for (size_t i = 0; i < at; ++i) {
            if (calls[i].rfind("vertex_constant\t" + name + "\t", 0) == 0) found = calls[i];
        }
        return found.substr(found.rfind('\t') + 1);
    };
    const std::string clip = constant("mWorldViewProjection");
    ASSERT_GT(clip.size(), 3u) << drawn.out;
    EXPECT_EQ(clip.substr(clip.size() - 3), " 3]") << clip;
}

// The room's floor and walls: one model of five faces (the floor and its
// four walls) in 44 pieces (the floor in 24, the walls in 20), each piece a
// sub-mesh of two triangles drawn once from the one vertex stream, with the
// room's own texture bound.
TEST_F(Demo, PackedRoomFloorAndWallsDrawEachPieceOnceWithTheirTexture) {
    const std::string content = pack_demo();
    write_shader_packages(content);
    ASSERT_FALSE(HasFailure());

    const ProgramRun drawn =
        run_program(CONTENT_TOOL_PATH, {"model", content, "room", "--draw", "3", "--scene", "demo_room"});

    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "Cant attach physics: Physics Scene not defined in object [room]\n");
    EXPECT_EQ(lines_of(drawn.out, "context"), std::vector<std::string>{"context\troom\t1"});
    std::set<std::string> expected;
    for (int piece = 0; piece < 44; ++piece)
        expected.insert("draw\tDrawIndexedPrimitive(TRIANGLELIST, 0, 0, 176, " + std::to_string(piece * 6) +
                        ", 2)");
    const std::vector<std::string> draws = lines_of(drawn.out, "draw");
    EXPECT_EQ(draws.size(), expected.size()) << drawn.out;
    EXPECT_EQ(std::set<std::string>(draws.begin(), draws.end()), expected) << drawn.out;
    const ProgramRun texture = run_program(CONTENT_TOOL_PATH, {"texture", content, "room"});
    EXPECT_EQ(texture.status, 0) << texture.err;
}

// The demo's ranges of the crate: LOD 1 from 5 units (the crate has no LOD 1
// meshes, so LOD 0 stays) and hidden from 30 units, where the squared
// distance equals the stored range.
TEST_F(Demo, PackedCrateHidesAtItsHideRange) {
    const std::string content = pack_demo();
    write_shader_packages(content);
    ASSERT_FALSE(HasFailure());
    struct Case {
        const char* distance;
        size_t entries;
    };
    const Case cases[] = {{"5.0", 1}, {"29.9", 1}, {"30.0", 0}};
    for (const Case& c : cases) {
        const ProgramRun drawn = run_program(
            CONTENT_TOOL_PATH, {"model", content, "crate", "--draw", c.distance, "--scene", "demo_room"});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(drawn.err, kNoPhysicsLine) << c.distance;
        EXPECT_EQ(lines_of(drawn.out, "entry").size(), c.entries) << c.distance << "\n" << drawn.out;
        EXPECT_EQ(lines_of(drawn.out, "draw").size(), c.entries) << c.distance << "\n" << drawn.out;
    }
}

TEST_F(Demo, DrawingFailsWithTheReasonWithoutTheModelOrTheShaders) {
    const std::string content = pack_demo();
    write_shader_packages(content);
    ASSERT_FALSE(HasFailure());

    const ProgramRun missing = run_program(CONTENT_TOOL_PATH, {"model", content, "barrel", "--draw", "3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Can't load model [barrel]\n");

    for (const char* name : {"shaders.0050", "shadersNoShadows.0050"}) fs::remove(content + "/" + name);
    const ProgramRun unshaded = run_program(CONTENT_TOOL_PATH, {"model", content, "crate", "--draw", "3"});
    EXPECT_EQ(unshaded.status, 1);
    EXPECT_EQ(unshaded.out, "");
    EXPECT_NE(unshaded.err.find("Can't load the shader package\n"), std::string::npos) << unshaded.err;
}

// The quest and the room's screen actions are packed and list through the
// content tool as the game reads them.
TEST_F(Demo, PackedQuestAndRoomScreenActionsListInTheContentTool) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());

    const ProgramRun quest = run_program(CONTENT_TOOL_PATH, {"quest", content, "demo"});
    ASSERT_EQ(quest.status, 0) << quest.err;
    EXPECT_EQ(lines_of(quest.out, "quest"), (std::vector<std::string>{"quest\tdemo\t1\t1"}));
    EXPECT_EQ(lines_of(quest.out, "command"), (std::vector<std::string>{"command\tnote\tthe box opens\t\t"}));

    const ProgramRun actions = run_program(CONTENT_TOOL_PATH, {"actions", content, "demo_room"});
    ASSERT_EQ(actions.status, 0) << actions.err;
    EXPECT_EQ(lines_of(actions.out, "screen"), (std::vector<std::string>{"screen\tscreen01\t1"}));
    ASSERT_EQ(lines_of(actions.out, "action").size(), 1u);
    // The box's action, its help point on the lid, covers the box's 256 x 240 pixels: 64 x 60 cells.
    EXPECT_EQ(lines_of(actions.out, "action")[0], "action\tbox\t1\t512\t400\t0\t0\t0\t0\t3840")
        << actions.out;
}

}  // namespace
