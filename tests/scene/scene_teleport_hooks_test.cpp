/*
 * Follows the teleport point list through the life of a Scene: made in the constructor, updated by
 * update_frame(), deleted in the destructor. TeleportHooks stands in for the owner of the list and
 * notes each request, and also whether the scene hands back the very list it was given. The
 * services have to be installed before the scene is built, or the creation would not reach them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"

namespace {

// Notes what the scene asks of its teleport list's owner; the list is a
// token the scene only hands back.
class TeleportHooks : public SceneServices {
public:
    TeleportPointList* create_teleport_points(Scene& scene) override {
        calls.push_back(std::string("create ") + scene.get_name());
        return token();
    }
    void update_teleport_points(TeleportPointList& points, const CurrentTime&) override {
        calls.push_back(&points == token() ? "update" : "update another");
    }
    void delete_teleport_points(TeleportPointList* points) override {
        calls.push_back(points == token() ? "delete" : "delete another");
    }
    int32_t camera_mode() override { return mode; }
    bool dialog_running() override { return dialog; }

    // The address of an int posing as a list. It may only be compared, never read through, because
    // no TeleportPointList exists there.
    TeleportPointList* token() { return reinterpret_cast<TeleportPointList*>(&token_); }

    std::vector<std::string> calls;
    int32_t mode = 0;
    bool dialog = false;

private:
    int32_t token_ = 0;
};

TEST(SceneTeleportHooks, TheSceneMakesUpdatesOutsideStillframesAndDialogsAndDeletesItsList) {
    // The repository and the hooks are declared before the scene, so they are still installed when
    // its destructor asks for the deletion.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    TeleportHooks hooks;
    ScopedInstance<SceneServices> installed{&hooks};
    {
        Scene scene("yard");
        EXPECT_EQ(scene.teleport_points, hooks.token());
        struct Case {
            int32_t mode;
            bool dialog;
            bool updated;
        };
        // Only the plain case may update: a stillframe camera alone or a running dialog alone is
        // enough to hold the update back, yet update_frame() still succeeds.
        for (const Case& c :
             {Case{0, false, true}, Case{kCameraModeStillframe, false, false}, Case{0, true, false}}) {
            // On the first round this also drops the "create yard" noted by the constructor.
            hooks.calls.clear();
            hooks.mode = c.mode;
            hooks.dialog = c.dialog;
            EXPECT_TRUE(scene.update_frame(CurrentTime(0.0), 0));
            EXPECT_EQ(hooks.calls,
                      c.updated ? std::vector<std::string>{"update"} : std::vector<std::string>{})
                << c.mode << " " << c.dialog;
        }
        // Emptied just before the scene leaves its block, so the "delete" checked below can come
        // only from the destructor.
        hooks.calls.clear();
    }
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"delete"});
}

}  // namespace
