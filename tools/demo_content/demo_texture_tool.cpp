// Writes the demo's pictures, its font, its light set, its crate model, its
// room's scene data and sprite screen, and its smoke effect.
//
//   demo-texture-tool package DIR   the packaged ones, into a package part's
//                                   source folder before it is packed:
//                                   "startuploading.dds", "loading.jpg" with
//                                   "loading.png", "console.font4" and its
//                                   texture "console.dds" (DejaVu Sans
//                                   through FreeType), and the light set
//                                   "demo_room_default.ls", and the crate
//                                   model "crate.mh4", "crate.mx4" (a lamp
//                                   and a smoke particle come with each
//                                   crate) with its texture "crate.dds";
//                                   the room's floor and walls "room.mh4",
//                                   "room.mx4" with their texture "room.dds";
//                                   the room's scene
//                                   data "demo_room.ms4", its path grid
//                                   "grid_demo_room.grid", its waypoints
//                                   "demo_room.wp", its sky colours
//                                   "demo_room.sky" and the sky's layers
//                                   "sky_main.dds", "sky_clouds.dds",
//                                   "sky_rain.dds", "sky_fog.dds"; the
//                                   room's sprite screen "room_screen.sprite"
//                                   with its textures "screen_wall.dds",
//                                   "screen_sign.dds" and
//                                   "screen_box_open.dds"; the smoke effect
//                                   "smoke.effect" and its texture "smoke.dds";
//                                   the walking figure "walker.mh4",
//                                   "walker.mx4" with its texture
//                                   "walker.dds", its tracker map
//                                   "default.amap", its looping walk
//                                   "walk.ani4", stance "idle.ani4" and
//                                   turns "turn_left.ani4" and
//                                   "turn_right.ani4" (in the folder
//                                   "shared") and its animation
//                                   control rules "walker.adb";
//                                   the hanging banner "banner.mh4",
//                                   "banner.mx4" with its texture
//                                   "banner.dds" and its cloth
//                                   "banner.fh4", "banner.fx4";
//                                   the physics models of the room's floor and walls
//                                   "demo_room.fh4", "demo_room.fx4", of
//                                   the crate "crate.fh4", "crate.fx4" and
//                                   of the figure "walker.fh4", "walker.fx4"
//                                   (a character controller), and the
//                                   surface they name "default.mat"; the
//                                   sounds "@effect/demo_chime.ogg" (a short
//                                   mono chime), "@effect/demo_box_open.ogg"
//                                   (the screen's box opening),
//                                   "@music/demo_tune.ogg"
//                                   (a stereo tune that loops) and the
//                                   figure's footsteps
//                                   "@effect/fs_default(male)l_01.ogg" (and
//                                   "l_02", "r_01", "r_02"); the room's
//                                   dialog "demo.dlg" and its voices
//                                   "@voice/demo\welcome01.ogg" and
//                                   "@voice/demo\welcome02.ogg"; the quest
//                                   file "demo.quest" and the room's
//                                   screen actions "demo_room.as"
//   demo-texture-tool loose DIR     the loose ones beside the game:
//                                   "splash_screen.dds",
//                                   "textures/demo_badge.png" and the
//                                   menu's clip ".movie/default/menu_clip.ogv"

#include <cstdio>
#include <fstream>
#include <string>

#include "demo_content/demo_content.h"
#include "light_set_package/light_set_package.h"
#include "texture_package/texture_package.h"

namespace demo_content {

bool write_file(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || bytes.empty()) {
        std::fprintf(stderr, "demo-texture-tool: can't write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

bool write_packaged(const fs::path& dir) {
    const RgbaPixels loading = RgbaPixels::pattern(256, 256);
    return write_file(dir / "startuploading.dds", write_dds(loading, DdsStorage::kDxt1, 0)) &&
           write_file(dir / "loading.jpg", write_jpeg(loading, 90)) &&
           write_file(dir / "loading.png", write_png(badge(256, 0xFFFFFFFF), PngChannels::kRgba)) &&
           write_console_font(dir) &&
           write_file(dir / "demo_room_default.ls", light_set_file_bytes(demo_room_light_set())) &&
           write_file(dir / "crate.mh4", model_header_bytes(demo_crate_model())) &&
           write_file(dir / "crate.mx4", model_data_bytes(demo_crate_model())) &&
           write_file(dir / "crate.dds", write_dds(crate_texture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "room.mh4", model_header_bytes(room_model())) &&
           write_file(dir / "room.mx4", model_data_bytes(room_model())) &&
           write_file(dir / "room.dds", write_dds(room_texture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "banner.mh4", model_header_bytes(banner_model())) &&
           write_file(dir / "banner.mx4", model_data_bytes(banner_model())) &&
           write_file(dir / "banner.dds", write_dds(banner_texture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "demo_room.ms4", scene_file_bytes(demo_room())) &&
           write_file(dir / "grid_demo_room.grid", grid_file_bytes(demo_room_grid())) &&
           write_file(dir / "demo_room.wp", waypoint_file_bytes(demo_room_waypoints())) &&
           write_file(dir / "demo.dlg", dialog_file_bytes(demo_dialog())) &&
           write_file(dir / "demo.quest", quest_file_bytes(demo_quest())) &&
           write_file(dir / "demo_room.as", screen_action_file_bytes(demo_screen_actions())) &&
           write_screen_and_smoke(dir) && write_menu_clip(dir / "menu_clip.ogv") && write_rain(dir) &&
           write_walker(dir) && write_physics(dir) && write_sounds(dir);
}

bool write_loose(const fs::path& dir) {
    RgbaPixels title;
    return title_picture(title) &&
           write_file(dir / "splash_screen.dds", write_dds(title, DdsStorage::kDxt1, 1)) &&
           write_file(dir / "textures" / "demo_badge.png",
                      write_png(badge(64, 0xFF3080E0), PngChannels::kRgba)) &&
           // The developer console's background.
           write_file(dir / "textures" / "console_bg.png",
                      write_png(RgbaPixels::solid(64, 64, 0xC0182028), PngChannels::kRgba)) &&
           write_menu_clip(dir / ".movie" / "default" / "menu_clip.ogv");
}

}  // namespace demo_content

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "package")
        return demo_content::write_packaged(argv[2]) && demo_content::write_sky_package(argv[2]) ? 0 : 1;
    if (mode == "loose") return demo_content::write_loose(argv[2]) ? 0 : 1;
    std::fprintf(stderr, "usage: demo-texture-tool package|loose <folder>\n");
    return 1;
}
