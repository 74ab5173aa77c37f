/*
 * Follows scene data along its path: field structs become bytes, the bytes are read into a block,
 * the block's lights are registered as records, and a scene makes its members from the block. The
 * plain tests feed a block from memory and look at its lists, its written bytes and the log. The
 * record fixture puts the same bytes into a content package and loads them through the installed
 * reader; the scene fixture adds a repository, light sets, skies and services that note what they
 * are asked. These installed instances are shared state, so they have to be in place before a
 * record loads or a scene is built. Failures are checked by log text too, which makes the wording
 * of the messages part of what is tested.
 */
#include "core/scene/scene_data_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"
#include "core/scene/sky_data_manager.h"
#include "light_set_package/light_set_package.h"
#include "scene_package/scene_package.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/resource_content.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// Returns what the block's read returns: the number of bytes taken on success, a negative value on
// refusal. The stream wraps the caller's bytes, so they must stay alive during the call.
int32_t read_block(SceneDataBlock& block, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return block.read(stream);
}

std::string written(const SceneDataBlock& block) {
    MemoryStream stream;
    // A failed write is reported without stopping, so the caller still gets the text to compare.
    EXPECT_GE(block.write(stream), 0);
    return stream_text(stream);
}

// Keeps the order of the block, so a comparison checks the sequence of the poses as well as their
// names.
Texts pose_names(const SceneDataBlock& block) {
    Texts out;
    for (const auto& pose : block.poses) out.push_back(pose->name.str());
    return out;
}

// Matches a part of a line, so an expected text may leave out the numbers around it.
bool contains_text(const Texts& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

TEST(SceneDataBlockRead, FurnishedRoomReadsEveryListAndWritesTheSameBytes) {
    const std::string bytes = scene_file_bytes(furnished_room("harbour", "crate"));
    SceneDataBlock block;

    // Equal to the full size: the reader must stop exactly at the end, with no byte left over.
    EXPECT_EQ(read_block(block, bytes), static_cast<int32_t>(bytes.size()));

    EXPECT_STREQ(block.name.c_str(), "harbour");
    ASSERT_EQ(block.objects.size(), 2u);
    EXPECT_STREQ(block.objects[1].name.c_str(), "crate02");
    EXPECT_STREQ(block.objects[1].resource.c_str(), "crate");
    EXPECT_EQ(block.objects[1].matrix.position.x, 6.0f);
    ASSERT_EQ(block.lights.size(), 2u);
    EXPECT_STREQ(block.lights[0]->name.c_str(), "lamp01");
    EXPECT_EQ(block.lights[0]->get_type(), X4Light::kPoint);
    EXPECT_EQ(block.lights[1]->get_type(), X4Light::kDirect);
    // The shadow light is an ordinary direct light with this flag set; the scene test below
    // expects it to become the scene's shadow light.
    EXPECT_NE(block.lights[1]->flags & X4Light::kShadow, 0u);
    EXPECT_EQ(pose_names(block), (Texts{"door_trigger", "guard_spot", "walk_a", "walk_b"}));
    EXPECT_EQ(block.poses[0]->get_type(), X4Pose::kTrigger);
    EXPECT_EQ(block.poses[1]->get_type(), X4Pose::kModel);
    ASSERT_EQ(block.pvs.areas.size(), 2u);
    ASSERT_EQ(block.pvs.portals.size(), 1u);
    // The portal refers to its door by the name of an object in the same block.
    EXPECT_STREQ(block.pvs.portals[0]->door.name.c_str(), "crate02");
    // The block's own writer and the package's agree field for field.
    EXPECT_EQ(written(block), bytes);
}

TEST(SceneDataBlockRead, AnEmptyBlockStillReadsTheVisibleSets) {
    SceneFileFields fields;
    fields.name = "cellar";
    fields.visible_sets = furnished_room("cellar", "crate").visible_sets;
    SceneDataBlock block;

    EXPECT_GT(read_block(block, scene_file_bytes(fields)), 0);

    EXPECT_TRUE(block.objects.empty());
    EXPECT_TRUE(block.lights.empty());
    EXPECT_TRUE(block.poses.empty());
    // The reader may not stop after the empty lists: two areas show that it went on to the visible
    // sets.
    ASSERT_EQ(block.pvs.areas.size(), 2u);
    EXPECT_STREQ(block.pvs.areas[1]->name.c_str(), "hall");
}

TEST(SceneDataBlockRead, DamagedFieldsFailWithTheirReason) {
    const SceneFileFields room = furnished_room("harbour", "crate");
    struct Case {
        const char* what;
        SceneFileFields fields;
        const char* logged;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good room and damages one thing, so the refusal
    // has a single cause. The parameter is auto because each lambda has its own type.
    auto add = [&](const char* what, const char* logged, auto damage) {
        SceneFileFields fields = room;
        damage(fields);
        cases.push_back({what, fields, logged});
    };
    add("wrong magic", "Scene data format broken: magic 9A70DE17", [](SceneFileFields& f) { ++f.magic; });
    // One past the limit: 127 bytes is the longest name accepted, so 128 is the shortest that must
    // fail.
    add("block name of 128", "Stored data broken: scene data name of 128 bytes (at most 127)",
        [](SceneFileFields& f) { f.name.assign(128, 'n'); });
    add("object name of 200", "Stored data broken: scene object name of 200 bytes (at most 127)",
        [](SceneFileFields& f) { f.objects[0].name.assign(200, 'o'); });
    add("sprite resource of 130", "Stored data broken: scene sprite resource name of 130 bytes (at most 127)",
        [](SceneFileFields& f) {
            f.sprites.push_back({"flag", std::string(130, 'r'), {}});
        });
    // Only the stored count changes, the records stay as they were. The count has to be held
    // against the bytes that are left, or the reader would run past the end.
    add("object count past the end", "scene object records can't fit",
        [](SceneFileFields& f) { f.object_count = 0xFFFFFFFFll; });
    add("sprite count past the end", "scene sprite records can't fit",
        [](SceneFileFields& f) { f.sprite_count = 1000000; });
    // The largest signed 32-bit value: multiplied by a record size in 32 bits it would overflow,
    // so the bound has to hold here too.
    add("light count past the end", "scene light records can't fit",
        [](SceneFileFields& f) { f.light_count = 0x7FFFFFFF; });
    add("pose count past the end", "scene pose records can't fit",
        [](SceneFileFields& f) { f.pose_count = 500; });
    // XOR with a nonzero value changes the byte whatever it was. The index in the message counts
    // from 0, so light 1 is the second one.
    add("damaged light", "Can't read scene data [harbour] light 1",
        [](SceneFileFields& f) { f.lights[1][0] ^= 0x55; });
    add("damaged pose", "Can't read scene data [harbour] pose 2",
        [](SceneFileFields& f) { f.poses[2][0] ^= 0x55; });
    add("visible sets cut short", "",
        [](SceneFileFields& f) { f.visible_sets.resize(f.visible_sets.size() / 2); });

    for (const Case& c : cases) {
        // One capture per case, so a line logged by an earlier case can't satisfy a later one.
        LogCapture log;
        SceneDataBlock block;
        EXPECT_LT(read_block(block, scene_file_bytes(c.fields)), 0) << c.what;
        EXPECT_TRUE(contains_text(log.texts(), c.logged)) << c.what;
    }
}

// An object count is bounded by the smallest object record, 66 bytes, while an
// object takes far more in memory: objects are made as they are read.
TEST(SceneDataBlockRead, ObjectsClaimedByADamagedBlockCostLittleBeforeItIsRefused) {
    // 8 << 20 is 8388608 bytes, and divided by 66 gives a count of 127100. Those records need at
    // least 8388600 bytes, so the claimed count just fits and passes the bound. The first 0xFF is
    // then read as a name length of 255, which refuses the block at its first object.
    constexpr int32_t kFiller = 8 << 20;
    const std::string bytes = ByteWriter()
                                  .u32(SceneDataBlock::kMagic)
                                  .u8(0)
                                  .u32(kFiller / 66)
                                  .bytes(std::string(kFiller, '\xFF'))
                                  .str();
    // 48 MiB spread over 127100 objects is about 396 bytes each, so making them all up front would
    // break the limit if an object is larger than that. The lambda returns true when the block is
    // accepted, which must not happen here.
    EXPECT_TRUE(
        refused_within_address_space(int64_t{48} << 20,
                                     [&bytes]() {
                                         SceneDataBlock block;
                                         return read_block(block, bytes) >= 0;
                                     },
                                     {"Stored data broken: scene object name of 255 bytes (at most 127)"}));
}

TEST(SceneDataBlockRead, ReleaseEmptiesEveryListAndNamesLightsStillInUse) {
    LogCapture log;
    SceneDataBlock block;
    ASSERT_GT(read_block(block, scene_file_bytes(furnished_room("harbour", "crate"))), 0);
    // The marks are set by hand, without a real allocation or push, because the messages depend on
    // the flags alone. One light gets each mark so that both messages appear.
    block.lights[0]->flags |= X4Light::kAllocated;
    block.lights[1]->flags |= X4Light::kPushed;

    // A light still in use is only logged: the release goes on and empties the list all the same.
    block.release_contents();

    EXPECT_TRUE(block.objects.empty());
    EXPECT_TRUE(block.sprites.empty());
    EXPECT_TRUE(block.lights.empty());
    EXPECT_TRUE(block.poses.empty());
    EXPECT_TRUE(block.pvs.areas.empty());
    EXPECT_TRUE(block.pvs.portals.empty());
    EXPECT_TRUE(log.contains("Can't right delete light [lamp01]: deallocate first"));
    EXPECT_TRUE(log.contains("Can't right delete light [shadow_sun]: pop from lights stack first"));
}

// A scene data record of a render core, loaded from a content package through
// the installed reader.
class SceneDataContentTest : public ResourceContentTest {
protected:
    // The base fixture is set up first and taken down last, so the reader is installed only while
    // the content support around it exists.
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_scene_data_reader();
    }
    void TearDown() override {
        SceneDataReader::set_instance(nullptr);
        ResourceContentTest::TearDown();
    }
    // Adds the file, builds the package and returns the record without loading it; null means that
    // the package could not be built. The file has to be added before build(), and so does any
    // other file a test needs.
    X4SceneDataInstance* record(const std::string& name, const std::string& bytes) {
        add(".ms4", name, bytes);
        if (!build()) return nullptr;
        return render.scene_data().find_or_create(name.c_str());
    }
    // Makes the record when the name is unknown, so a pointer from here proves nothing by itself.
    // Tests look at the header flag or the data to see whether a light was registered.
    X4LightData* light_record(const char* name) {
        X4LightData* found = render.light_data().find_or_create(name);
        return found;
    }

    // Members are destroyed in reverse order: the render core is uninstalled first, then
    // destroyed, and the log goes last, so it is there for the whole life of the core.
    LogCapture log;
    RenderCore render;
    ScopedInstance<RenderCore> installed_render{&render};
};

TEST_F(SceneDataContentTest, HeaderLoadRegistersEachLightUnderTheSceneNameWithItsOwnClone) {
    X4SceneDataInstance* harbour = record("harbour", scene_file_bytes(furnished_room("harbour", "crate")));
    ASSERT_NE(harbour, nullptr);

    ASSERT_TRUE(harbour->load_header());

    SceneDataBlock* block = scene_data_block(harbour);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->objects.size(), 2u);
    X4LightData* lamp = light_record("harbour.lamp01");
    ASSERT_TRUE(lamp->entry.has(kResourceHeaderLoaded));
    const X4Light* clone = dynamic_cast<const X4Light*>(lamp->entry.data.get());
    ASSERT_NE(clone, nullptr);
    // The record owns a clone of its own, not the block's light, so it can outlive the block's
    // contents.
    EXPECT_NE(clone, block->lights[0].get());
    EXPECT_STREQ(clone->name.c_str(), "lamp01");
    EXPECT_TRUE(light_record("harbour.shadow_sun")->entry.has(kResourceHeaderLoaded));

    // Loaded once: the block stays as it is.
    EXPECT_FALSE(harbour->load_header());
    EXPECT_TRUE(log.contains("Can't twice load scene data [harbour] header resource: Already in RAM"));
    EXPECT_EQ(scene_data_block(harbour), block);
}

TEST_F(SceneDataContentTest, ReloadAfterReleaseReusesTheEntryAndClonesOnlyWhenItLostItsLight) {
    X4SceneDataInstance* harbour = record("harbour", scene_file_bytes(furnished_room("harbour", "crate")));
    ASSERT_NE(harbour, nullptr);
    ASSERT_TRUE(harbour->load_header());
    X4LightData* lamp = light_record("harbour.lamp01");
    // Kept as a bare address to compare after the reload; the record goes on owning the light.
    const X4ResourceData* first = lamp->entry.data.get();
    const int32_t light_records = render.light_data().count();

    harbour->release();
    ASSERT_TRUE(harbour->load_header());
    EXPECT_EQ(render.light_data().count(), light_records);
    // The same address and an unchanged count: releasing the scene data leaves the light records
    // loaded, and the second load neither adds a record nor replaces a light that is still there.
    EXPECT_EQ(lamp->entry.data.get(), first);

    // An entry that lost its light while allocated gets a clone that allocates again.
    harbour->release();
    lamp->entry.data.reset();
    // Builds the odd state by hand: no data and no header mark, but still marked as allocated. The
    // load has to fill in the clone and, because of that mark, allocate it.
    lamp->entry.flags = (lamp->entry.flags & ~kResourceHeaderLoaded) | kResourceAllocated;
    ASSERT_TRUE(harbour->load_header());
    ASSERT_TRUE(lamp->entry.has(kResourceHeaderLoaded));
    const X4Light* clone = dynamic_cast<const X4Light*>(lamp->entry.data.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->allocated());
    EXPECT_TRUE(lamp->entry.has(kResourceAllocated));
    EXPECT_EQ(light_record("harbour.lamp01"), lamp);
    // The reload allocated this clone, so the test gives the allocation back before the fixture
    // goes down.
    lamp->entry.data->deallocate();
}

// An entry that lost its light while allocated, and whose new light cannot
// allocate: the failure is logged and neither allocation mark stays.
TEST_F(SceneDataContentTest, ALightThatCannotAllocateAgainIsLoggedAndLeavesNoAllocationMark) {
    // No package is needed here: the block is filled by hand and register_lights is called
    // directly, with the scene name that goes in front of each light's name.
    SceneDataBlock block;
    std::unique_ptr<X4Light> lamp = X4Light::create(X4Light::kPoint);
    lamp->name.assign("lamp01");
    // The cast holds because the light was created as kPoint. The package has no texture of this
    // name, which is what makes the allocation fail.
    static_cast<X4Light_POINT&>(*lamp).texture.set(TextureRef::kKind2D, "no_such_glow", 0, 0, 0);
    block.lights.push_back(std::move(lamp));
    X4LightData* entry = light_record("harbour.lamp01");
    // The marks are set before the light is registered, since they are what makes the registration
    // try to allocate it.
    entry->entry.flags |= kResourceAllocated | kResourceDebugAllocated;

    // True although the allocation failed: the light is registered and its header counts as
    // loaded, only the two allocation marks are taken away.
    EXPECT_TRUE(block.register_lights("harbour"));

    EXPECT_TRUE(entry->entry.has(kResourceHeaderLoaded));
    EXPECT_FALSE(entry->entry.has(kResourceAllocated));
    EXPECT_FALSE(entry->entry.has(kResourceDebugAllocated));
    EXPECT_TRUE(log.contains("Can't allocate X4Light [harbour.lamp01]: Allocation failed"));
}

TEST_F(SceneDataContentTest, WithoutItsReaderAHeaderDoesNotLoad) {
    X4SceneDataInstance* harbour = record("harbour", scene_file_bytes(furnished_room("harbour", "crate")));
    ASSERT_NE(harbour, nullptr);
    // Removed after the record was made, so the reader is looked up when the header loads, not
    // when the record is created.
    SceneDataReader::set_instance(nullptr);

    EXPECT_FALSE(harbour->load_header());

    EXPECT_TRUE(log.contains("Can't read scene data [harbour] header: no scene data reader installed"));
    EXPECT_EQ(harbour->entry.data, nullptr);
}

TEST_F(SceneDataContentTest, ABadBlockIsDiscardedAndTheRecordStaysFailed) {
    SceneFileFields fields = furnished_room("harbour", "crate");
    fields.magic = 0;
    X4SceneDataInstance* harbour = record("harbour", scene_file_bytes(fields));
    ASSERT_NE(harbour, nullptr);

    EXPECT_FALSE(harbour->load_header());

    EXPECT_TRUE(log.contains("Fail read scene data [harbour] header"));
    EXPECT_EQ(harbour->entry.data, nullptr);
    // The mark stays on the record after the failure, while the half-read block is gone and the
    // header never counts as loaded.
    EXPECT_TRUE(harbour->entry.has(kResourceUnavailable));
    EXPECT_FALSE(harbour->entry.has(kResourceHeaderLoaded));
}

TEST_F(SceneDataContentTest, ALightWhoseNameDoesNotFitIsLoggedWithoutFailingTheLoad) {
    // "harbour." and the id make 128 characters.
    const std::string id(120, 'l');
    std::unique_ptr<X4Light> light = X4Light::create(X4Light::kPoint);
    light->name.assign(id);
    SceneFileFields fields = furnished_room("harbour", "crate");
    // Inserted between the two good lights, so it has index 1 in the message and shadow_sun comes
    // after it. That later light shows that the loop goes on past the bad one.
    fields.lights.insert(fields.lights.begin() + 1, light_record_bytes(*light));
    X4SceneDataInstance* harbour = record("harbour", scene_file_bytes(fields));
    ASSERT_NE(harbour, nullptr);

    EXPECT_TRUE(harbour->load_header());

    EXPECT_TRUE(log.contains("Can't load scene [harbour] light [1:" + id + "]"));
    // Counted before light_record is called, as that call could add a record itself. The two are
    // lamp01 and shadow_sun; the light with the long name leaves none behind.
    EXPECT_EQ(render.light_data().count(), 2);
    EXPECT_TRUE(light_record("harbour.shadow_sun")->entry.has(kResourceHeaderLoaded));
}

// Members made by the services: models and sprites are plain objects; a
// name in `refuse` is not made.
class ContentServices : public SceneServices {
public:
    GameObject* new_physics_scene(Scene&) override { return new TestObject("physics", kObjectPhysicsScene); }
    bool create_physics_scene(GameObject&) override { return true; }
    // The scene only hands its cameras back to the services, so a token serves.
    SceneCamera* create_camera(Scene&, const char*) override {
        // Only an address to pass around: there is an int behind it, so nothing may use it as a
        // camera.
        return reinterpret_cast<SceneCamera*>(&camera_token_);
    }
    bool reset_camera(SceneCamera&) override { return true; }
    // Nothing to free, as the token is a member of the services.
    void delete_camera(SceneCamera*) override {}
    GameObject* new_model(Scene&, X4ModelData&, const char* instance) override { return make(instance); }
    bool setup_model(GameObject&, const Matrix4x3&, uint32_t) override { return true; }
    void copy_scene_properties(GameObject& model, const PropertySet&) override {
        with_properties.insert(model.get_name());
    }
    void mark_scene_data_model(GameObject& model) override { marked.insert(model.get_name()); }
    GameObject* new_sprite(Scene&, X4SpriteData&, const char* instance) override { return make(instance); }
    bool setup_sprite(GameObject&, const float* values) override {
        // The twelve values are nine for the axes followed by the position, so index 9 is the x of
        // the position.
        sprite_x = values[9];
        return true;
    }
    void report_progress(int32_t stage, float fraction) override {
        // Only stage 1 is kept, the one the object progress is compared for; other stages are
        // dropped.
        if (stage == 1) object_progress.push_back(fraction);
    }

    TestObject* make(const char* name) {
        // Null is how a service reports that it could not make a member, and the scene has to turn
        // it into a failed step.
        if (refuse.count(name)) return nullptr;
        return new TestObject(name, kObjectModel);
    }

    std::set<std::string> refuse;
    std::set<std::string> with_properties;
    std::set<std::string> marked;
    std::vector<float> object_progress;
    float sprite_x = 0.0f;

private:
    int camera_token_ = 0;
};

// A scene built on its record, with its sky, its default light set and the
// services above.
class SceneFromDataTest : public SceneDataContentTest {
protected:
    void SetUp() override {
        SceneDataContentTest::SetUp();
        register_test_object_factories();
    }
    void TearDown() override {
        // The scene goes first, while the repository, the services and the object factories it may
        // still need are in place. It is null when a test stopped before building one.
        if (scene) scene->release();
        scene.reset();
        repository.release_all();
        clear_object_factories();
        SceneDataContentTest::TearDown();
    }
    // Builds the content and a scene on it; false when either fails.
    bool build_scene(const SceneFileFields& fields) {
        LightSetFile light_set;
        // The default light set is found by the scene name plus "_default". It is added before
        // record() is called, because record() builds the package from what has been added so far.
        light_set.name = fields.name + "_default";
        add(".ls", light_set.name, light_set_file_bytes(light_set));
        scene_record = record(fields.name, scene_file_bytes(fields));
        if (!scene_record || !light_sets.initialize()) return false;
        // No sky file is added to the package, so the sky record is made here and its unavailable
        // mark cleared by hand before the scene is created.
        skies.find_or_create(fields.name.c_str())->entry.flags &= ~kResourceUnavailable;
        return new_scene();
    }
    // Another scene on the same record.
    bool new_scene() {
        // The old scene is released before the next one is created. Its object is deleted only
        // afterwards, because reset() gets the new scene as its argument first.
        if (scene) scene->release();
        scene.reset(create_scene(scene_record));
        return scene != nullptr;
    }
    Texts names(int32_t kind) {
        Texts out;
        // An empty slot gives an empty text instead of being skipped, so a gap in the list shows
        // up in the comparison.
        for (GameObject* object : *scene->object_list(kind)) out.push_back(object ? object->get_name() : "");
        return out;
    }
    Texts resource_lines() const { return log.texts(); }

    // Each scoped instance is declared after the object it installs, so it is destroyed first and
    // never leaves a destroyed object installed.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ContentServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    LightSetLibrary light_sets;
    ScopedInstance<LightSetLibrary> installed_light_sets{&light_sets};
    SkyDataManager skies;
    ScopedInstance<SkyDataManager> installed_skies{&skies};
    X4SceneDataInstance* scene_record = nullptr;
    std::unique_ptr<Scene> scene;
};

TEST_F(SceneFromDataTest, InitializeMakesLightsObjectsAndSpritesOfTheData) {
    SceneFileFields fields = furnished_room("harbour", "crate");
    // The first nine values are the identity axes, and 7.5 is the x position that the services
    // must receive.
    SceneSpriteFields flag{"flag", "banner", {1, 0, 0, 0, 1, 0, 0, 0, 1, 7.5f, 0, 0}};
    fields.sprites.push_back(flag);
    ASSERT_TRUE(build_scene(fields));

    ASSERT_TRUE(scene->initialize(Matrix4x3{}));

    const Texts lines = resource_lines();
    EXPECT_TRUE(contains_text(lines, "Scene lights created"));
    EXPECT_TRUE(contains_text(lines, "Scene objects created"));
    EXPECT_TRUE(contains_text(lines, "Scene sprites created"));
    EXPECT_EQ(names(kObjectModel), (Texts{"crate01", "crate02"}));
    EXPECT_EQ(services.with_properties, (std::set<std::string>{"crate01", "crate02"}));
    EXPECT_EQ(services.marked, (std::set<std::string>{"crate01", "crate02"}));
    EXPECT_EQ(services.object_progress, (std::vector<float>{0.0f, 0.125f, 0.0f}));
    EXPECT_EQ(names(kObjectSprite), (Texts{"flag"}));
    EXPECT_EQ(services.sprite_x, 7.5f);
    // Lights are named after the scene and placed by their records.
    EXPECT_EQ(names(kObjectLight), (Texts{"harbour.lamp01", "harbour.shadow_sun"}));
    Light* lamp = as_light(scene->find_light("harbour.lamp01"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->world.position.y, 2.5f);
    // The visible sets are copied from the data.
    ASSERT_EQ(scene->visibility.areas.size(), 2u);
    EXPECT_TRUE(scene->visibility.initialized);
    EXPECT_STREQ(scene->visibility.portals[0]->door.name.c_str(), "crate02");
    // The scene has areas of its own, not pointers into the block, and each must point back to the
    // scene's visibility instead of the one it was copied from.
    EXPECT_NE(scene->visibility.areas[0].get(), scene_data_block(scene->scene_data())->pvs.areas[0].get());
    EXPECT_EQ(scene->visibility.areas[0]->system, &scene->visibility);

    // Initializing already loaded the header, so another load is refused and logged.
    EXPECT_FALSE(scene->scene_data()->load_header());
    EXPECT_TRUE(log.contains("Can't twice load scene data [harbour] header resource: Already in RAM"));

    const CurrentTime time;
    scene->simulate(time, 0);
    scene->prepare_render(time, 0);
    // Looked at after simulate and prepare_render have run; of the two lights, the one with the
    // shadow flag must be chosen.
    ASSERT_NE(scene->shadow_light, nullptr);
    EXPECT_STREQ(scene->shadow_light->get_name(), "harbour.shadow_sun");
}

TEST_F(SceneFromDataTest, AFailedMemberFailsItsLineAndTheInitialization) {
    const struct {
        const char* refused;
        const char* critical;
        // The steps run in the order lights, objects, sprites. When crate02 is refused the sprites
        // fail as well, although "flag" itself is not refused; when only "flag" is refused the
        // objects are still created.
        Texts lines;
    } cases[] = {
        {"crate02",
         " Cannot create model instance 'crate02' ( model data [crate]) in scene [harbour]",
         {"Scene lights created", "Scene objects failed", "Scene sprites failed"}},
        {"flag",
         " Cannot create sprite instance 'flag' ( model data [banner]) in scene [harbour]",
         {"Scene lights created", "Scene objects created", "Scene sprites failed"}},
    };
    SceneFileFields fields = furnished_room("harbour", "crate");
    fields.sprites.push_back({"flag", "banner", {}});
    ASSERT_TRUE(build_scene(fields));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        services.refuse = {c.refused};
        ASSERT_TRUE(new_scene());
        // The log is shared by both cases, so the lines already there are counted and skipped
        // below.
        const size_t before = resource_lines().size();

        EXPECT_FALSE(scene->initialize(Matrix4x3{}));

        Texts lines;
        const Texts all = resource_lines();
        // rfind from position 0 matches only at the start, so this keeps the step lines and passes
        // over messages that mention a scene further on.
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].rfind("Scene ", 0) == 0) lines.push_back(all[i]);
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(log.contains(c.critical));
    }
}

TEST_F(SceneFromDataTest, ALightNameThatDoesNotFitFailsTheLightsAndMakesNoLight) {
    const std::string id(120, 'l');
    std::unique_ptr<X4Light> light = X4Light::create(X4Light::kPoint);
    light->name.assign(id);
    SceneFileFields fields = furnished_room("harbour", "crate");
    // Added as the last light, and one character too long: "harbour." is 8 characters and the id
    // 120, which makes 128.
    fields.lights.push_back(light_record_bytes(*light));
    ASSERT_TRUE(build_scene(fields));

    EXPECT_FALSE(scene->initialize(Matrix4x3{}));

    EXPECT_TRUE(log.contains("Can't add light [harbour." + id +
                             "] to scene [harbour]: name longer than 127 characters"));
    EXPECT_TRUE(log.contains("Scene lights failed"));
    // The lights made before the failure stay in the scene; only the one that did not fit is
    // missing.
    EXPECT_EQ(names(kObjectLight), (Texts{"harbour.lamp01", "harbour.shadow_sun"}));
}

TEST_F(SceneFromDataTest, LightsNeedTheSceneData) {
    SceneFileFields fields = furnished_room("harbour", "crate");
    fields.magic = 1;
    // Still succeeds with a bad magic, because building the scene does not depend on a readable
    // block. The failure shows when the lights ask for the data.
    ASSERT_TRUE(build_scene(fields));

    EXPECT_FALSE(scene->create_lights());

    EXPECT_TRUE(log.contains("Can't initialize scene [harbour] lights: Allocate scene data first"));
    EXPECT_TRUE(scene->lights.empty());
}

}  // namespace
