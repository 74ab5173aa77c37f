/*
 * Saves scenes with data in many fields, loads the bytes into new scenes and checks what returns,
 * what the load resets and which damaged records it refuses. MarkedParts takes the place of the
 * services that save triggers, teleport points, screen actions and camera states, writing one
 * known word for each. These words and other distinctive values let a test find a field's offset
 * in the bytes and overwrite the count next to it. The fixture owns the scenes until TearDown,
 * where their made-up handles are dropped before the scenes are released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/scene/light_set_library.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/scene_data_block.h"
#include "core/scene/scene_save_services.h"
#include "core/scene/x4_pose.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace scene_save_test {

namespace {

using Texts = std::vector<std::string>;

// Numbers no other field of the saved scenes below holds, so that a field is
// found in the record by its value.
constexpr uint32_t kTriggersMark = 0xA1A1A1A1u;
constexpr uint32_t kScreenMark = 0xA2A2A2A2u;
constexpr uint32_t kCameraStatesMark = 0xA3A3A3A3u;
constexpr uint32_t kTeleportMark = 0xA4A4A4A4u;
constexpr uint32_t kMainCharacter = 0x01000005u;
constexpr int32_t kCaster = 0x00050505;
constexpr int32_t kReceiver = 0x00090909;
constexpr uint32_t kModel = 0x00212121u;
constexpr uint32_t kSound = 0x00616161u;
constexpr uint32_t kDialog = 0x00727272u;
constexpr uint32_t kFadeState = 0x0F0F0F02u;

// The later folders' parts as one marked word each, read back into `read`.
class MarkedParts : public SceneSaveServices {
public:
    int32_t save_triggers(DataStream& stream, TriggersCore*) override {
        return write_value(stream, kTriggersMark);
    }
    int32_t load_triggers(DataStream& stream, TriggersCore*) override { return take(stream); }
    int32_t save_teleport_points(DataStream& stream, TeleportPointList*) override {
        return write_value(stream, kTeleportMark);
    }
    int32_t load_teleport_points(DataStream& stream, TeleportPointList*) override { return take(stream); }
    int32_t save_screen_actions(DataStream& stream, ScreenActionState*) override {
        return write_value(stream, kScreenMark);
    }
    int32_t load_screen_actions(DataStream& stream, ScreenActionState*) override { return take(stream); }
    int32_t save_camera_states(DataStream& stream) override { return write_value(stream, kCameraStatesMark); }
    int32_t load_camera_states(DataStream& stream) override { return take(stream); }

    std::vector<uint32_t> read;

private:
    // Records the word only when the read succeeded, and passes the result on so that the scene's
    // load sees a failed read. The order of the recorded words is the order of the parts in the
    // record.
    int32_t take(DataStream& stream) {
        uint32_t value = 0;
        const int32_t got = read_value(stream, value);
        if (got > 0) read.push_back(value);
        return got;
    }
};

// Returns the offset of the first match, or npos. The value must therefore occur nowhere earlier
// in the record, not even across the border of two fields.
template <class T>
size_t find_value(const std::string& bytes, T value) {
    return bytes.find(std::string(reinterpret_cast<const char*>(&value), sizeof(value)));
}

// Overwrites in place without changing the length. The caller must make sure that the whole value
// fits behind the offset.
template <class T>
void put_value(std::string& bytes, size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof(value));
}

// The flags are the first four bytes of a record, so the text must hold at least that many.
uint32_t flags_of(const std::string& bytes) {
    uint32_t flags = 0;
    std::memcpy(&flags, bytes.data(), sizeof(flags));
    return flags;
}

std::vector<uint32_t> values_of(const DynamicArray<ObjectHandle>& list) {
    std::vector<uint32_t> values;
    for (ObjectHandle handle : list) values.push_back(handle.value);
    return values;
}

void fill(DynamicArray<ObjectHandle>& list, std::initializer_list<uint32_t> values) {
    for (uint32_t value : values) list.append(ObjectHandle(value));
}

class SceneSaveTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        // Loads the names that the tests resolve: "default" is found after this, while
        // "gone_evening" is not.
        library.initialize();
    }
    void TearDown() override {
        // The lists are emptied in all scenes before any scene is destroyed, and both steps come
        // before the base fixture takes down the repository.
        for (Scene* scene : scenes_) forget_members(*scene);
        scenes_.clear();
        owned_.clear();
        ObjectRepositoryFixture::TearDown();
    }

    // A scene whose handles name no objects: its lists are dropped before release.
    Scene& new_scene() {
        // Scenes are held by pointer, so references given out earlier stay valid when the vector
        // grows. All are named "hall", which is the name in the expected log lines.
        owned_.push_back(std::make_unique<Scene>("hall"));
        scenes_.push_back(owned_.back().get());
        return *owned_.back();
    }
    // The handles are plain numbers with no object behind them, so they must be gone before
    // release works through the lists. This also covers scenes that a failed load filled only in
    // part.
    static void forget_members(Scene& scene) {
        for (DynamicArray<ObjectHandle>* list :
             {&scene.grids, &scene.models, &scene.sprites, &scene.lights, &scene.particles, &scene.dialogs})
            list->free();
        for (DynamicArray<ObjectHandle>& row : scene.sound_rows) row.free();
        scene.physics_scene_handle = ObjectHandle();
        scene.release();
    }

    // A scene with something in every field the scene code owns.
    Scene& furnished() {
        Scene& scene = new_scene();
        // The fade flag is not set here although a group is added below; the save is expected to
        // set it by itself.
        scene.scene_flags = Scene::kOnStack | Scene::kDrawGridDebug;
        for (int32_t time = 0; time < SceneLightSets::kTimesOfDay; ++time)
            EXPECT_TRUE(scene.set_default_light_set("default", time));
        EXPECT_TRUE(scene.set_camera_light_set("cam_map", "default", 1));
        scene.ground_model = ObjectHandle(0x00000909u);
        scene.pose.position = Vector3{1, 2, 3};
        scene.main_character_handle = ObjectHandle(kMainCharacter);

        ShadowManager& shadows = *scene.shadow_manager;
        EXPECT_TRUE(shadows.add_caster(kCaster));
        // Added second but stored first, since the casters are kept sorted by handle. The record
        // therefore holds caster 3 with no items ahead of kCaster.
        EXPECT_TRUE(shadows.add_caster(3));
        ShadowItem item;
        item.vectors[0] = Vector3{1.5f, 2.5f, 3.5f};
        item.vectors[1] = Vector3{-1, -2, -3};
        item.values[2] = 77;
        item.link.words[0] = 5;
        item.link.words[3] = 99;
        item.link.range[0] = 7.0;
        item.link.range[1] = 8.0;
        item.x = 128;
        item.slot = 4;
        shadows.casters[shadows.find_caster(kCaster)].items.append(item);
        // A second item with default values, so that the item list has more than one entry to
        // walk.
        shadows.casters[shadows.find_caster(kCaster)].items.append(ShadowItem{});
        // Unlike the casters, the receivers keep the order in which they were added: kReceiver and
        // then 4.
        shadows.add_receiver(kReceiver);
        shadows.add_receiver(4);

        scene.sky().weather = SceneSky::kRain;
        scene.sky().time_of_day = SceneSky::kNight;

        for (const char* name : {"aim_a", "aim_b"}) {
            X4Pose* aim = new X4Pose_Point();
            // The names are given so that the round trip can show them missing afterwards.
            aim->name.assign(name);
            scene.dynamic_waypoints.append(aim);
        }
        scene.ambient_area.assign("porch");
        fill(scene.grids, {0x11});
        fill(scene.models, {kModel, 0x22});
        fill(scene.sprites, {0x31});
        fill(scene.lights, {0x41});
        fill(scene.particles, {0x51});
        fill(scene.sound_rows[3], {kSound, 0x62});
        scene.main_dialog_handle = ObjectHandle(kDialog);
        fill(scene.dialogs, {kDialog, 0x73});

        FadeGroup group;
        // A distinctive first word, which lets the damage test find where the fade groups begin.
        group.state = kFadeState;
        group.value = 0.5f;
        FadeEntry entry;
        entry.value = 0.25f;
        entry.envelope.set_start(1.0, 2.0);
        entry.name.assign("door");
        group.entries.append(entry);
        scene.fade_groups.append(std::move(group));
        return scene;
    }

    std::string saved(Scene& scene) {
        MemoryStream stream;
        EXPECT_GT(scene.save(stream), 0);
        return bytes_of(stream);
    }
    int32_t load(Scene& scene, const std::string& bytes) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return scene.load(stream);
    }

    // Collects every error since the log was last cleared, so a test that expects an exact list
    // has to clear it after a noisy setup.
    Texts errors() const { return log.texts_with(kSeverityError); }

    // The entry the tests' rain states stand on; the scenes go before it.
    X4RainMapData rain_entry{"hall"};
    LightSetLibrary library;
    // Declared after the library, so it is destroyed first and the library outlives its
    // installation. The same holds for the parts below.
    ScopedInstance<LightSetLibrary> installed_library{&library};
    MarkedParts parts;
    ScopedInstance<SceneSaveServices> installed_parts{&parts};

private:
    std::vector<std::unique_ptr<Scene>> owned_;
    std::vector<Scene*> scenes_;
};

TEST_F(SceneSaveTest, EveryFieldComesBackAndSavesAgainToTheSameBytesButWhatTheLoadResets) {
    Scene& original = furnished();
    MemoryStream stream;
    const int32_t written = original.save(stream);
    const std::string bytes = bytes_of(stream);

    Scene& loaded = new_scene();
    EXPECT_EQ(load(loaded, bytes), written);

    EXPECT_EQ(errors(), Texts{});
    const uint32_t stored = flags_of(bytes);
    // The save added the fade flag because the scene has a group, and the record keeps the
    // on-stack flag as it was.
    EXPECT_EQ(stored & (Scene::kOnStack | Scene::kFadeGroups | Scene::kReleased | Scene::kFullUpdate),
              Scene::kOnStack | Scene::kFadeGroups);
    EXPECT_EQ(loaded.scene_flags, (stored & ~Scene::kOnStack) | Scene::kReleased | Scene::kFullUpdate);
    EXPECT_NE(loaded.get_default_light_set(2), nullptr);
    ASSERT_EQ(loaded.light_sets().area_count(), 1);
    EXPECT_STREQ(loaded.light_sets().area(0)->name.c_str(), "cam_map");
    EXPECT_NE(loaded.light_sets().area(0)->sets[1], nullptr);
    EXPECT_EQ(loaded.ground_model, ObjectHandle(0x00000909u));
    EXPECT_EQ(loaded.pose.position.y, 2);
    EXPECT_EQ(loaded.main_character_handle, ObjectHandle(kMainCharacter));

    const ShadowManager& shadows = *loaded.shadow_manager;
    ASSERT_EQ(shadows.casters.count(), 2);
    EXPECT_EQ(shadows.casters[0].handle, 3);
    ASSERT_EQ(shadows.casters[1].items.count(), 2);
    const ShadowItem& item = shadows.casters[1].items[0];
    EXPECT_EQ(item.vectors[0].z, 3.5f);
    EXPECT_EQ(item.vectors[1].x, -1);
    EXPECT_EQ(item.values[2], 77u);
    EXPECT_EQ(item.link.words[0], 5u);
    // Of the link, word 0 returns but word 3 does not, and x and slot come back at their defaults.
    // The byte comparison at the end leaves these differences alone and still expects equal
    // records, so these fields are not part of the record.
    EXPECT_EQ(item.link.words[3], 0u);
    EXPECT_EQ(item.link.range[0], 0.0);
    // The expected value is the float 0.1 widened to double, which is not equal to the double 0.1.
    EXPECT_EQ(item.link.range[1], static_cast<double>(0.1f));
    EXPECT_EQ(item.x, 0);
    EXPECT_EQ(item.slot, -1);
    EXPECT_EQ(std::vector<int32_t>(shadows.receivers.begin(), shadows.receivers.end()),
              (std::vector<int32_t>{kReceiver, 4}));

    EXPECT_EQ(loaded.sky().weather, SceneSky::kRain);
    EXPECT_EQ(loaded.sky().time_of_day, SceneSky::kNight);
    ASSERT_EQ(loaded.dynamic_waypoints.count(), 2);
    // The record carries only the number of waypoints, so the load makes that many unnamed point
    // poses.
    for (const X4Pose* aim : loaded.dynamic_waypoints) {
        EXPECT_EQ(aim->get_type(), X4Pose::kPoint);
        EXPECT_STREQ(aim->name.c_str(), "");
    }
    EXPECT_STREQ(loaded.ambient_area.c_str(), "porch");
    EXPECT_EQ(values_of(loaded.grids), values_of(original.grids));
    EXPECT_EQ(values_of(loaded.models), values_of(original.models));
    EXPECT_EQ(values_of(loaded.sprites), values_of(original.sprites));
    EXPECT_EQ(values_of(loaded.lights), values_of(original.lights));
    EXPECT_EQ(values_of(loaded.particles), values_of(original.particles));
    for (int32_t row = 0; row < Scene::kSoundGroupCount; ++row) {
        EXPECT_EQ(values_of(loaded.sound_rows[row]), values_of(original.sound_rows[row])) << row;
    }
    EXPECT_EQ(loaded.main_dialog_handle, ObjectHandle(kDialog));
    EXPECT_EQ(values_of(loaded.dialogs), values_of(original.dialogs));
    ASSERT_EQ(loaded.fade_groups.count(), 1);
    EXPECT_EQ(loaded.fade_groups[0].value, 0.5f);
    ASSERT_EQ(loaded.fade_groups[0].entries.count(), 1);
    EXPECT_STREQ(loaded.fade_groups[0].entries[0].name.c_str(), "door");
    EXPECT_EQ(loaded.fade_groups[0].entries[0].envelope.start, 1.0);
    // The marks arrive in record order, which shows that each part was read at its own place.
    EXPECT_EQ(parts.read,
              (std::vector<uint32_t>{kTriggersMark, kTeleportMark, kScreenMark, kCameraStatesMark}));

    // The load cleared the on-stack flag and reset the shadow items' ranges.
    loaded.scene_flags = flags_of(bytes);
    // The ranges are in the record but the load resets them, so the original gets the loaded
    // values before both scenes are saved again. The first item's lower bound, set to 7.0, is the
    // only one that also needs its start put back to 0.
    for (ShadowCaster& caster : original.shadow_manager->casters)
        for (ShadowItem& each : caster.items) each.link.range[1] = static_cast<double>(0.1f);
    original.shadow_manager->casters[1].items[0].link.range[0] = 0.0;
    EXPECT_EQ(saved(loaded), saved(original));
}

// The flag follows the rain state's shown bit at the moment of saving, whatever it was before.
// Cases start from both values, so a save that only set the flag or only cleared it would fail one
// of them.
TEST_F(SceneSaveTest, EachSaveSetsOrClearsTheRainFlagFromTheRainState) {
    const struct {
        const char* what;
        bool with_rain;
        uint32_t rain_flags;
        bool flag_before;
        bool flag_after;
    } cases[] = {
        {"no rain state, flag left from a load", false, 0, true, false},
        {"hidden rain, flag left from an earlier save", true, 0, true, false},
        {"shown rain", true, RainState::kShown, false, true},
        {"shown and pushed rain", true, RainState::kShown | RainState::kPushed, true, true},
    };
    for (const auto& c : cases) {
        Scene& scene = new_scene();
        scene.scene_flags = c.flag_before ? Scene::kRainShown : 0;
        if (c.with_rain) {
            scene.rain = new RainState(rain_entry, scene);
            scene.rain->flags = c.rain_flags;
        }
        EXPECT_EQ((flags_of(saved(scene)) & Scene::kRainShown) != 0, c.flag_after) << c.what;
        // The save changes the scene's own flags as well as the record, so this check has to come
        // after the save above.
        EXPECT_EQ((scene.scene_flags & Scene::kRainShown) != 0, c.flag_after) << c.what;
    }
}

TEST_F(SceneSaveTest, ShownRainWithoutARainStateIsLoggedAndTheLoadSucceeds) {
    Scene& original = new_scene();
    original.rain = new RainState(rain_entry, original);
    original.rain->flags = RainState::kShown;
    const std::string bytes = saved(original);

    Scene& loaded = new_scene();
    // The flag in the record asks for rain, but this scene has no rain state. The failed request
    // is logged, the whole record is still read, and the flag stays set.
    EXPECT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));

    EXPECT_TRUE(log.contains("<<Show Rain>>"));
    EXPECT_EQ(errors(),
              (Texts{"Required rain map for scene [hall]", "Can't show rain: Create rain for scene first"}));
    EXPECT_EQ(loaded.rain, nullptr);
    EXPECT_NE(loaded.scene_flags & Scene::kRainShown, 0u);
}

TEST_F(SceneSaveTest, ALightSetNameTheLibraryLacksFailsTheLoad) {
    Scene& original = new_scene();
    // The call reports failure, yet the scene keeps the unknown name and writes it into the
    // record, which is what the load then fails on.
    EXPECT_FALSE(original.set_default_light_set("gone_evening", 2));
    const std::string bytes = saved(original);
    // Drops whatever the refused name logged, so that the line found below comes from the load.
    log.logger().clear();

    Scene& loaded = new_scene();
    EXPECT_EQ(load(loaded, bytes), -1);

    EXPECT_TRUE(log.contains("Fail to restore lightset links for light areas"));
    // The light sets are resolved before the first service part is read, so the failure leaves no
    // marks.
    EXPECT_TRUE(parts.read.empty());
}

// Each case overwrites one count in a good record and expects a negative result with a line naming
// that count. Offsets are taken from a known value nearby, as counts are four bytes and stand
// directly before their first element.
TEST_F(SceneSaveTest, CountsPastTheRecordAndLongTextsAreRefusedBeforeAnythingIsMade) {
    const std::string bytes = saved(furnished());
    // 1073741824 is positive as a signed number, but times 4 bytes per handle it is 2 to the power
    // of 32, which wraps to 0 in 32 bits. A length check multiplied in 32 bits would let it
    // through.
    const uint32_t huge = 0x40000000u;
    const size_t main_character = find_value(bytes, kMainCharacter);
    // Twelve bytes ahead of this handle lies the caster count: 4 for the count, 4 for handle 3 and
    // 4 for its item count of 0. The item count of kCaster itself follows 4 bytes after.
    const size_t caster = find_value(bytes, kCaster);
    const size_t receiver = find_value(bytes, kReceiver);
    // The waypoint count stands right before this mark. Waypoints take no further bytes in the
    // record, so their count cannot be checked against its length and has a fixed limit of 1024
    // instead; 1025 is the first value refused.
    const size_t screen = find_value(bytes, kScreenMark);
    const size_t porch = bytes.find("porch");
    const size_t model = find_value(bytes, kModel);
    const size_t sound = find_value(bytes, kSound);
    // A group starts with a 4-byte state and a 4-byte value, which puts its entry count 8 bytes
    // on.
    const size_t fade = find_value(bytes, kFadeState);
    ASSERT_NE(fade, std::string::npos);
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        std::string line;
    } cases[] = {
        // after the flags and the four default names "default"
        {"light-set areas", 4 + 4 * (2 + 7), huge,
         "Can't read 1073741824 lightset areas of scene [hall]: record too short"},
        {"cameras", main_character + 4, huge,
         "Can't read 1073741824 cameras of scene [hall]: record too short"},
        // the casters are sorted: caster 3 with no items comes first
        {"casters", caster - 12, huge,
         "Shadow: Can't read 1073741824 shadow casters of scene [hall]: record too short"},
        {"shadow items", caster + 4, huge,
         "Shadow: Can't read 1073741824 shadow items of scene [hall]: record too short"},
        {"receivers", receiver - 4, huge,
         "Shadow: Can't read 1073741824 shadow receivers of scene [hall]: record too short"},
        {"dynamic waypoints", screen - 4, 1025,
         "Can't read 1025 dynamic waypoints of scene [hall]: more than 1024"},
        {"models", model - 4, huge, "Can't read 1073741824 models of scene [hall]: record too short"},
        {"a sound row", sound - 4, huge, "Can't read 1073741824 sounds of scene [hall]: record too short"},
        {"fade groups", fade - 4, huge,
         "Can't read 1073741824 fade groups of scene [hall]: record too short"},
        {"fade entries", fade + 8, huge,
         "Can't read 1073741824 fade entries of scene [hall]: record too short"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.at, std::string::npos) << c.what;
        std::string damaged = bytes;
        put_value(damaged, c.at, c.value);
        log.logger().clear();
        Scene& loaded = new_scene();
        EXPECT_LT(load(loaded, damaged), 0) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what;
    }

    std::string long_text = bytes;
    // A text is stored as a 2-byte length followed by its characters, so the length of "porch"
    // starts 2 bytes before it. 128 is the first length over the limit.
    put_value(long_text, porch - 2, static_cast<uint16_t>(128));
    log.logger().clear();
    EXPECT_EQ(load(new_scene(), long_text), -1);
    EXPECT_EQ(errors(), Texts{"Scene [hall] record: a text of 128 characters is longer than 127"});
}

TEST_F(SceneSaveTest, EveryCutOfTheRecordFailsTheLoad) {
    const std::string bytes = saved(furnished());
    // Goes through each length from 0 to one byte short of the full record, so a missing last byte
    // must fail the load too.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Scene& loaded = new_scene();
        EXPECT_LT(load(loaded, bytes.substr(0, cut)), 0) << cut;
    }
}

TEST_F(SceneSaveTest, FadeGroupsTravelOnlyUnderTheirFlag) {
    Scene& original = new_scene();
    // Set without any group in the list; the save has to clear it, or a load would expect a group
    // count that was not written.
    original.scene_flags = Scene::kFadeGroups;
    const std::string without = saved(original);
    EXPECT_EQ(flags_of(without) & Scene::kFadeGroups, 0u);

    // The flag set with a group count of 0: the list loads empty.
    std::string with_flag = without;
    put_value(with_flag, 0, Scene::kFadeGroups);
    const size_t states = find_value(with_flag, kCameraStatesMark);
    // Puts a four-byte count of 0 directly before the camera states, where the fade groups belong.
    with_flag.insert(states, std::string(4, '\0'));
    Scene& loaded = new_scene();
    // A group already in the scene must be replaced by the loaded list and not kept beside it.
    FadeGroup stale;
    stale.entries.append(FadeEntry{});
    loaded.fade_groups.append(std::move(stale));
    EXPECT_EQ(load(loaded, with_flag), static_cast<int32_t>(with_flag.size()));
    EXPECT_TRUE(loaded.fade_groups.empty());
    // The camera states follow the group count, so reading their mark correctly shows that exactly
    // four bytes were taken for the empty list.
    EXPECT_EQ(parts.read.back(), kCameraStatesMark);
    // Removes what the load added. The fade flag can stay, because the save clears it for an empty
    // list.
    loaded.scene_flags &= ~(Scene::kReleased | Scene::kFullUpdate);
    EXPECT_EQ(saved(loaded), without);
}

// No data was registered for either resource, so both calls return false. Each logs a plain line,
// the banner and a second line with the name in single quotes; the model's banner is wrapped in
// blank lines and the sprite's is not.
TEST_F(SceneSaveTest, AFailedPlacedMemberLogsTheBannerAndItsLine) {
    SceneObjectRecord crate;
    crate.name.assign("crate01");
    crate.resource.assign("crate");
    SceneSpriteRecord flag;
    flag.name.assign("flag");
    flag.resource.assign("banner");
    Scene& scene = new_scene();

    EXPECT_FALSE(scene.create_object_from_data(crate));
    EXPECT_FALSE(scene.create_sprite_from_data(flag));

    EXPECT_EQ(
        errors(),
        (Texts{"Cannot create model instance [crate01] ( model data [crate]) in scene [hall]",
               "\r\n\r\n---------------------- CRITICAL SCENE ERROR --------------------------------\r\n\r\n",
               " Cannot create model instance 'crate01' ( model data [crate]) in scene [hall]",
               "Cannot create sprite instance [flag] ( model data [banner]) in scene [hall]",
               "---------------------- CRITICAL SCENE ERROR --------------------------------",
               " Cannot create sprite instance 'flag' ( model data [banner]) in scene [hall]"}));
}

}  // namespace

}  // namespace scene_save_test
