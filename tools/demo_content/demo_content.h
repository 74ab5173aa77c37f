#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "animation_package/adb_writer.h"
#include "animation_package/animation_package.h"
#include "core/animation/anim_ctrl.h"
#include "dialog_package/dialog_package.h"
#include "grid_package/grid_package.h"
#include "model_package/model_package.h"
#include "physics_package/physics_model_writer.h"
#include "quest_package/quest_package.h"
#include "rain_package/rain_package.h"
#include "scene_package/scene_package.h"
#include "screen_action_package/screen_action_package.h"
#include "sky_package/sky_package.h"
#include "texture_package/texture_package.h"
#include "waypoint_package/waypoint_package.h"

// The demo's content, one file per kind, for demo-texture-tool: each kind
// builds its records from values and writes its files into a folder.
namespace demo_content {

namespace fs = std::filesystem;

// Writes the bytes, making the folders on the way; false, with a line on
// standard error, when they could not be written or there are none.
bool write_file(const fs::path& path, const std::string& bytes);

// A round badge: opaque inside the circle, fading to clear at its rim.
RgbaPixels badge(uint32_t size, uint32_t argb);

// The sky's clouds: soft heaps of white shading to grey underneath, their
// cover in alpha (the sky's colour shows where it is clear); the picture
// tiles, as the sky repeats it.
RgbaPixels cloud_texture(uint32_t size);

// The sky's first layer: its blue, and in alpha the stars (the sky adds the
// stars' colour times alpha): faint single texels scattered over a clear sky.
RgbaPixels sky_main_texture(uint32_t size);

// The splash: the game's title over a calm evening blue, lighter towards a
// soft glow behind the title, with a thin rule and a line under it.
bool title_picture(RgbaPixels& picture);

// The rain's drops: an atlas of four splash frames side by side (the rain
// uses the first three), each a crown of droplets thrown up from a flat
// splash at the bottom, white with soft edges.
RgbaPixels splash_atlas();

// The rain's ripples: a thin ring, white, soft on both sides.
RgbaPixels ripple_ring(uint32_t size);

// The "console" font: DejaVu Sans rasterised through FreeType, its glyph
// texture uncompressed with its mip levels, so that the glyphs keep their edges.
bool write_console_font(const fs::path& dir);

bool write_screen_and_smoke(const fs::path& dir);

// The room's screen actions: the sprite screen "screen01" with the box's
// action over the closed box its picture shows, its help point on the lid.
ScreenActionFile demo_screen_actions();

// The menu's clip: a bar crossing 64 x 48 in ten frames, one second. The
// package names it a clip; the player reads the loose copy.
bool write_menu_clip(const fs::path& path);

// The crate's texture: boards of grained wood with dark joints inside a frame
// of darker battens, a nail at each corner; the same from every side.
RgbaPixels crate_texture();

// The crate with a small lamp above it and the smoke effect rising from its lid.
// Each face of its box has its own corners, so the texture covers every face.
ModelFile demo_crate_model();

// The room's rain: a flat floor of 4 x 4 cells around it, two samples per
// unit where the floor is, and the drops' and ripples' pictures, both pale
// so that they show on the floor by day and by night; uncompressed, as the
// software rasteriser reads them faster so.
bool write_rain(const fs::path& dir);

// The walking figure, its texture of one colour band per body part (torso,
// head, legs), its tracker map and its walk.
bool write_walker(const fs::path& dir);

void add_room_face(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3& corner,
                   const Vector3& u, const Vector3& v, float repeat = 2.0f);

// The room's floor and walls, seen from inside: the floor at height 0 from
// x = -10 to 15 and z = -6 to 6, around the physics floor's top, and a
// 2.5-unit wall along each of its four edges, where the physics walls stand;
// in 44 pieces (the floor in 4 by 6, each wall cut where the floor is), each
// a sub-mesh with the texture "room" and its own box.
ModelFile room_model();

// The room's texture: sandy tiles of 32 texels with darker joints.
RgbaPixels room_texture();

// The banner's model: one element "banner" whose mesh is the sheet as it is
// built, drawn through its cloth, with the texture "banner"; its box holds
// the sheet wherever it sways.
ModelFile banner_model();

// The banner's texture: green with a pale band across its middle.
RgbaPixels banner_texture();

// The banner's cloth "banner", the element's namesake: the sheet's vertices
// with the element's texture coordinates, the top row attached.
PhysicsModelWriter banner_physics();

// The room of the scene writer inside its floor and walls "room01", with the
// figure "walker01" 4 units down -x from its middle, facing +x, and the
// banner "banner01" hung flat against the left wall (z = -6), left of the
// save picture's view, so that no camera comes between it and the wall; its
// visible sets cover the whole room.
SceneFileFields demo_room();

// The room's waypoints, in the ascending name order the game searches them
// in: the automatic camera's two floor areas "2d:front" (where walker01
// starts) and "2d:back" (around "wp1"), split at x = -2.75, each with its
// camera "2d>front" and "2d>back"; the model place "npc01" of the NPC group
// "strollers" in the room's far corner, facing down the room's length so that
// a strolling variant walks along the floor, whose model and animation are
// the group's variant for the time of day; a fixed camera looking down at the
// room; the camera the save's picture is taken from, "room.save", above the
// floor looking over the figure and the crates to the far wall and the sky;
// the scripted shots "shot_a" and "shot_b"; the trigger "door" the figure
// crosses on its way to "wp1"; "wp0", walker01's starting
// place; and "wp1", where the figure walks to: on the path grid 2.8 units
// from walker01, clear of the crates, facing +x.
std::vector<WaypointFileEntry> demo_room_waypoints();

// The room's and the hall's floor as one path grid of 1-unit cells at height
// 0: x from -5 to 15, z from -5 to 5.
GridFile demo_room_grid();

bool write_physics(const fs::path& dir);

// The room's dialog "demo.welcome": two phrases, each a voice line of its own
// name without a speaker (a scene sound of the Voice channel); the second
// also calls the script's "dlg_note".
DialogFile demo_dialog();

// The quest "demo": its event "start" notes that it begins; the box's action
// "open" has one case without conditions, whose command notes the opening.
QuestFile demo_quest();

bool write_sounds(const fs::path& dir);

// The room's sky: each time of day has its own colours, horizon and fog
// start in every weather, and the clouds drift faster in the rain; and the
// four layers the sky is drawn with.
bool write_sky_package(const fs::path& dir);

}  // namespace demo_content
