// The loading factories of lights, models and dialogs, as a saved game's
// object records reach them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/save/scene_loading.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "model_package/model_package.h"
#include "support/dialog_content.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// A scene "hall" with the lamp "hall.lamp01" of the light resource
// "hall.lamp" and the crate "crate01" of the model resource "crate".
class SavedSceneObjects : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".mh4", "crate", model_header_bytes(crate_model()));
        add(".mx4", "crate", model_data_bytes(crate_model()));
        add(kDialogFolder, "intro", dialog_file_bytes(dialog_file({dialog_label("meet", {})})));
        ASSERT_TRUE(build());
        register_save_object_factories();
        RenderCore& render = *RenderCore::instance();
        scene = new Scene("hall");
        lamp = Light::create(render.light_data().find_or_create("hall.lamp"), scene, "hall.lamp01", false);
        ASSERT_NE(lamp, nullptr);
        crate = create_model(*render.model_data().find_or_create("crate"), *scene, "crate01", false);
        ASSERT_NE(crate, nullptr);
        // Placed, as every model of a scene is: its elements are the data's.
        crate->setup({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 0);
    }
    void TearDown() override {
        delete_objects();
        dialogs.release();
        clear_object_factories();
        render_core.model_data().clear();
        render_core.light_data().clear();
        ResourceContentTest::TearDown();
    }

    ObjectRepository& repository() { return repository_; }

    // The scene's members first: they know their scene.
    void delete_objects() {
        delete crate;
        delete lamp;
        delete scene;
        crate = nullptr;
        lamp = nullptr;
        scene = nullptr;
    }

    std::string saved_repository() {
        MemoryStream stream;
        EXPECT_GT(repository().save(stream), 0);
        return bytes_of(stream);
    }
    std::string saved_record(GameObject* object) {
        MemoryStream stream;
        EXPECT_GT(repository().save_object(stream, object), 0);
        return bytes_of(stream);
    }

    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    RenderCore render_core;
    ScopedInstance<RenderCore> installed_core_{&render_core};
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
    DialogDataManager dialogs;
    ScopedInstance<DialogDataManager> installed_dialogs_{&dialogs};

    Scene* scene = nullptr;
    Light* lamp = nullptr;
    Model* crate = nullptr;
};

TEST_F(SavedSceneObjects, ALightAndAModelLoadAgainUnderTheirHandles) {
    const uint32_t lamp_handle = ObjectHandle(lamp).value;
    const uint32_t crate_handle = ObjectHandle(crate).value;
    const std::string lamp_record = saved_record(lamp);
    const std::string saved = saved_repository();
    // A loaded model is to be refreshed and drawn from its first frame, and is not registered.
    constexpr uint64_t kLoadSets = (0xFull << 8) | (1ull << 45);
    constexpr uint64_t kLoadClears = (1ull << 13) | (1ull << 34) | (1ull << 46);
    crate->flags = (crate->flags | kLoadSets) & ~kLoadClears;
    const std::string crate_record = saved_record(crate);
    delete_objects();

    MemoryStream stream;
    stream.wrap(saved.data(), static_cast<int32_t>(saved.size()));
    ASSERT_EQ(repository().load(stream), static_cast<int32_t>(saved.size()));

    lamp = as_light(object_from_handle(ObjectHandle(lamp_handle)));
    ASSERT_NE(lamp, nullptr);
    EXPECT_STREQ(lamp->get_name(), "hall.lamp01");
    EXPECT_STREQ(lamp->entry->name(), "hall.lamp");
    GameObject* model = object_from_handle(ObjectHandle(crate_handle));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->get_type(), kObjectModel);
    crate = static_cast<Model*>(model);
    EXPECT_STREQ(crate->data->name(), "crate");
    scene = dynamic_cast<Scene*>(object_from_handle(lamp->get_scene_handle()));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(crate->scene, scene);

    // The scene's own record changes with its load (its refresh flags); its members' do not, but
    // for the model's flags that its load sets and clears.
    EXPECT_EQ(saved_record(lamp), lamp_record);
    EXPECT_EQ(saved_record(crate), crate_record);
}

// A dialog comes back for its data record and its scene, its own record
// whole, under its name of data and label; without its data the failure is
// logged and it comes back by name.
TEST_F(SavedSceneObjects, ADialogLoadsAgainForItsDataAndScene) {
    const struct {
        const char* data_name;
        const char* full_name;
        const char* label;
        bool made_by_name;
    } cases[] = {{"intro", "intro.meet", "meet", false}, {"ghost", "ghost", "", true}};
    for (const auto& c : cases) {
        const char* data_name = c.data_name;
        SCOPED_TRACE(data_name);
        Dialog* talk = dialogs.get_data(data_name)->create_dialog(scene, "meet");
        if (!talk) talk = new Dialog(data_name);
        talk->owner = scene;
        talk->current_phrase_index = Dialog::kFinished;
        talk->set_handler(Dialog::kOnFinished, "talk_over");
        const uint32_t handle = ObjectHandle(talk).value;
        const std::string record = saved_record(talk);
        talk->release();
        delete talk;

        MemoryStream stream;
        stream.wrap(record.data(), static_cast<int32_t>(record.size()));
        LogCapture log;
        // The dialog's count leaves out its speakers and handlers.
        ASSERT_GT(repository().load_object(stream), 0);
        EXPECT_EQ(log.count("Can't create dialog [" + std::string(data_name) + "] for loading"),
                  c.made_by_name ? 1u : 0u);
        EXPECT_EQ(stream.remaining(), 0);
        GameObject* loaded = object_from_handle(ObjectHandle(handle));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->get_type(), kObjectDialog);
        talk = static_cast<Dialog*>(loaded);
        EXPECT_EQ(talk->owner, scene);
        EXPECT_STREQ(talk->data_name(), data_name);
        EXPECT_STREQ(talk->get_name(), c.full_name);
        EXPECT_EQ(talk->label.str(), c.label);
        EXPECT_EQ(talk->current_phrase_index, Dialog::kFinished);
        EXPECT_EQ(talk->handler(Dialog::kOnFinished), "talk_over");
        EXPECT_EQ(saved_record(talk), record);
        talk->release();
        delete talk;
    }
}

TEST_F(SavedSceneObjects, AMemberWithoutItsSceneIsNotLoaded) {
    struct Case {
        const char* kind;
        GameObject* object;
        const char* error;
    };
    const Case cases[] = {
        {"light", lamp, "Can't find parent scene for light [hall.lamp]"},
        {"model", crate, "Can't find parent scene for model [crate]"},
        {"dialog", dialogs.get_data("intro")->create_dialog(scene, "meet"),
         "Can't find parent scene for dialog [intro]"},
    };
    std::vector<std::string> records;
    for (const Case& c : cases) {
        MemoryStream stream;
        ASSERT_GT(repository().save_object(stream, c.object), 0) << c.kind;
        records.push_back(bytes_of(stream));
    }
    cases[2].object->release();
    delete cases[2].object;
    delete_objects();

    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].kind);
        LogCapture log;
        MemoryStream stream;
        stream.wrap(records[i].data(), static_cast<int32_t>(records[i].size()));
        EXPECT_LT(repository().load_object(stream), 0);
        EXPECT_TRUE(log.contains(cases[i].error));
    }
}

}  // namespace
