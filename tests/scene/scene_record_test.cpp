/*
 * Checks the opening fields of a scene's saved record by saving into a MemoryStream and loading
 * into a new Scene of the same name. Save returns the number of bytes written and load the number
 * read, or a negative value when it refuses the record. The round trip is compared field by field
 * and then byte by byte, and damaged copies of a record must be refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/scene/scene.h"
#include "support/test_objects.h"

namespace {

std::string bytes_of(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

using SceneRecordTest = ObjectRepositoryFixture;

TEST_F(SceneRecordTest, FirstFieldsRoundTripAndTheLoadMarksTheSceneForAFreshStart) {
    Scene saved("hall");
    saved.scene_flags = Scene::kOnStack | Scene::kDrawGridDebug;
    saved.physics_scene_handle = ObjectHandle(7u);
    saved.ground_model = ObjectHandle(9u);
    saved.pose.position = Vector3{1, 2, 3};
    saved.current_camera = 2;
    saved.main_character_handle = ObjectHandle(0x01000005u);
    MemoryStream stream;

    // The expected sum comes to 80 bytes; an empty name still costs 2.
    const int32_t written = saved.save(stream);

    // flags, four empty names, no areas, two handles, pose, camera, character
    ASSERT_EQ(written, 4 + 4 * 2 + 4 + 4 + 4 + 48 + 4 + 4);
    ASSERT_EQ(stream.size(), written);
    Scene loaded("hall");
    stream.set_position(0);
    EXPECT_EQ(loaded.load(stream), written);
    // The saved on-stack flag is dropped, since a loaded scene has not been pushed, and the two
    // fresh-start flags are added.
    EXPECT_EQ(loaded.scene_flags, Scene::kDrawGridDebug | Scene::kReleased | Scene::kFullUpdate);
    EXPECT_EQ(loaded.physics_scene_handle, ObjectHandle(7u));
    EXPECT_EQ(loaded.ground_model, ObjectHandle(9u));
    EXPECT_EQ(loaded.pose.position.z, 3);
    EXPECT_EQ(loaded.current_camera, 2);
    EXPECT_EQ(loaded.main_character_handle, ObjectHandle(0x01000005u));

    // The load changed the flags, so they are set back before the bytes are compared.
    loaded.scene_flags = saved.scene_flags;
    MemoryStream again;
    loaded.save(again);
    EXPECT_EQ(bytes_of(again), bytes_of(stream));
    // No object was made for handle 7, so both scenes drop it before they are destroyed.
    saved.physics_scene_handle = loaded.physics_scene_handle = ObjectHandle();
}

TEST_F(SceneRecordTest, CutRecordsAndAreaCountsPastTheRecordAreRefused) {
    Scene saved("hall");
    MemoryStream whole;
    const int32_t size = saved.save(whole);
    const std::string bytes = bytes_of(whole);
    std::string with_area = bytes;
    with_area[4 + 8] = 1;  // the area count after the flags and the four empty names

    // Steps of 5 cut both inside fields and between them: 5 falls inside the first name, 10
    // between two names.
    for (int32_t cut = 0; cut < size; cut += 5) {
        MemoryStream part;
        part.wrap(bytes.data(), cut);
        Scene loaded("hall");
        EXPECT_LT(loaded.load(part), 0) << cut;
    }
    MemoryStream area;
    area.wrap(with_area.data(), static_cast<int32_t>(with_area.size()));
    Scene loaded("hall");
    EXPECT_LT(loaded.load(area), 0);
    EXPECT_TRUE(log.contains("Can't read 1 lightset areas of scene [hall]: record too short"));
}

}  // namespace
