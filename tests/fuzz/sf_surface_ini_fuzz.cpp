// "sf_surface.ini" as the still frames' physics scene reads it: every section
// a surface with its own material index, "default" first, whatever the file.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/physics/physics_engine.h"
#include "core/stillframe/still_frame_physics_scene.h"
#include "fuzz_target.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/system/paths.h"
#include "support/temp_folder.h"

namespace {

struct Engine {
    // The two global instances point at members of this object, so it has to stay alive while
    // scenes are created. The ini path is registered once; each run then replaces the file behind
    // it.
    Engine() : folder("sf-surface-fuzz") {
        if (folder.path().empty()) fuzz_fault("no temporary folder");
        GamePaths::set_instance(&paths);
        PhysicsEngine::set_instance(&physics);
        ini_path = folder.path() + "/sf_surface.ini";
        paths.set(GamePaths::kSfSurfaceIni, platform::to_engine_path(ini_path).c_str());
    }
    ScopedTempFolder folder;
    GamePaths paths;
    PhysicsEngine physics;
    std::string ini_path;
};

// One engine and one folder serve every run, since the object is built on the first call only.
Engine& engine() {
    static Engine made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine& made = engine();
    FuzzInput input(data, size);
    // "wb" empties the file first, so a short input leaves no tail of a longer earlier one, and
    // line ends stay as given. The file must be closed before create() so that buffered bytes are
    // there to read.
    std::FILE* file = std::fopen(made.ini_path.c_str(), "wb");
    if (!file) fuzz_fault("the surface file can't be written");
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    StillFramePhysicsScene scene;
    if (!scene.create()) return 0;
    const std::vector<Name128>& surfaces = scene.surfaces();
    if (surfaces.empty() || scene.find_surface("default") != 0) fuzz_fault("\"default\" is not surface 0");
    platform::phys::Scene* live = scene.scene();
    for (size_t i = 0; i < surfaces.size(); ++i) {
        // This also proves the names distinct: if entries 1 and 2 had the same name, one lookup
        // could not return both indices.
        if (scene.find_surface(surfaces[i].c_str()) != static_cast<int32_t>(i))
            fuzz_fault("a surface name finds another index");
        // Without a live physics scene only the names are checked, as there are no materials to
        // ask for.
        if (live && !live->get_material_from_index(static_cast<uint16_t>(i)))
            fuzz_fault("a listed surface has no material");
    }
    scene.release();
    return 0;
}

// The first text has names that differ only in case, a decimal comma and a value that is no
// number. The second has a nameless section, a negative friction and no "default" section, which
// must still come out as surface 0.
std::vector<std::string> fuzz_seeds() {
    return {
        "[default]\r\ndynamicFriction = 0.5\r\nstaticFriction = 0.6\r\nrestitution = 0.1\r\n"
        "[wood]\r\ndynamicFriction = 0,3\r\n[Wood]\r\nrestitution = abc\r\n",
        "[]\n[ice]\nstaticFriction=-1\n", ""};
}
