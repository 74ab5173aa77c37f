/*
 * Exercises a PvsSystem that sorts the parts of game objects into areas and decides from a camera
 * walk which parts are visible. Tests build areas and portals by hand, give part positions to a
 * PvsPartsDouble, then register objects. Registration appends a record, places its parts and
 * writes the record's index into entries that name the object, so those entries must exist
 * beforehand. Later tests store the system as one byte string, areas and portals first and records
 * after them, and read it back in that order, because records refer to areas by index. Damaged and
 * shortened bytes must be refused with the old contents kept.
 */
#include "core/scene/pvs_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/byte_writer.h"
#include "support/process_memory.h"
#include "support/pvs_doubles.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace pvs_system_test {

namespace {

// A diagonal of 1 leaves the matrix without rotation or scale, so the boxes built from it stay
// parallel to the axes and their ranges can be read off as centre plus or minus half.
Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// The size is half an edge: cube_at(15, 20, 0, 5) covers x 10..20 and y 15..25.
IntersectionOBBox cube_at(float x, float y, float z, float half) {
    IntersectionOBBox box;
    box.set(placed_at(x, y, z), Vector3{half, half, half});
    return box;
}

// The index is left at its starting value, -1, which stands for an entry not tied to a record.
// Registering an object of this name is what fills it in.
PvsObjectEntry entry_named(const char* name) {
    PvsObjectEntry entry;
    entry.name.assign(name);
    return entry;
}

// Areas are held through unique_ptr, so the returned reference stays valid when the vector grows.
// The position in the vector is the area's index, which parts, links and camera walks use to name
// it; the order of calls therefore matters.
PvsArea& add_area(PvsSystem& system, const char* name, std::vector<IntersectionOBBox> volumes) {
    system.areas.push_back(std::make_unique<PvsArea>(&system));
    PvsArea& area = *system.areas.back();
    area.name.assign(name);
    area.volumes = std::move(volumes);
    return area;
}

// Portals get the same box, since no test here depends on where it lies; it only has to survive
// storing and copying. The door is tied to an object by name, so the portal has to be added before
// that object is registered.
PvsPortal& add_portal(PvsSystem& system, const char* name, const char* door) {
    system.portals.push_back(std::make_unique<PvsPortal>(&system));
    PvsPortal& portal = *system.portals.back();
    portal.name.assign(name);
    portal.box = cube_at(5, 0, 0, 1);
    portal.door = entry_named(door);
    return portal;
}

// Areas and portals come first, then the records if asked for. Leaving the records out lets two
// systems be compared when only their areas and portals should match.
std::string written(const PvsSystem& system, bool with_objects) {
    MemoryStream stream;
    EXPECT_GT(system.write_areas(stream), 0);
    if (with_objects) {
        EXPECT_GT(system.write_objects(stream), 0);
    }
    return bytes_of(stream);
}

// Two rooms side by side along x (0..10 and 10..20), a portal between them.
class PvsSystemTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        add_area(pvs, "room_a", {cube_at(5, 0, 0, 5)});
        add_area(pvs, "room_b", {cube_at(15, 0, 0, 5), cube_at(15, 20, 0, 5)});
    }

    // Declaration order matters: installed_parts takes the address of parts, and members are
    // destroyed in reverse, so pvs goes first, while the double is still alive and installed.
    PvsPartsDouble parts;
    ScopedInstance<PvsObjectParts> installed_parts{&parts};
    PvsSystem pvs;
};

// The part at x = 2 lies within room_a's 0..10 and away from the wall, hence the single area 0.
// The refused second call must leave both the record count and the object's stored index as they
// were.
TEST_F(PvsSystemTest, SecondRegistrationLogsAndKeepsTheFirstRecord) {
    TestObject fx("fx", kObjectParticle);
    parts.set_part(fx, 0, Vector3{2, 0, 0}, 1);
    ASSERT_TRUE(pvs.register_object(fx));
    EXPECT_FALSE(pvs.register_object(fx));
    EXPECT_TRUE(log.contains("Can't register object [fx] in PVS: already exist"));
    ASSERT_EQ(pvs.objects.size(), 1u);
    EXPECT_EQ(parts.entry(fx).pvs_index, 0);
    EXPECT_EQ(pvs.objects[0]->parts[0].areas, std::vector<int32_t>{0});
}

// A refused type must not use up a slot either: an empty placeholder in objects would shift the
// index of the next object. Unregistering such an object is refused as well.
TEST_F(PvsSystemTest, OnlyParticlesAndModelsRegister) {
    struct Case {
        GameObjectType type;
        const char* message;
    };
    const Case cases[] = {
        {kObjectLight, "Invalid object type for PVS: [light(thing)]"},
        {kObjectSound, "Invalid object type for PVS: [sound(thing)]"},
        {kObjectSprite, "Invalid object type for PVS: [sprite(thing)]"},
    };
    for (const Case& c : cases) {
        TestObject thing("thing", c.type);
        EXPECT_FALSE(pvs.register_object(thing));
        EXPECT_TRUE(log.contains(c.message)) << c.message;
        EXPECT_FALSE(pvs.unregister_object(thing));
    }
    EXPECT_TRUE(pvs.objects.empty());
}

TEST_F(PvsSystemTest, RegistrationPlacesPartsNamesEntriesAndSkipsExcludingAreas) {
    TestObject crate("crate", kObjectModel);
    TestObject other("other", kObjectModel);
    parts.set_part(other, 0, Vector3{1, 0, 0}, 1);
    // Registered first so that the crate gets index 1. An entry holding 1 then shows the crate's
    // own index, not a zero left by default.
    ASSERT_TRUE(pvs.register_object(other));

    parts.set_part(crate, 0, Vector3{2, 0, 0}, 1);    // in room_a
    parts.set_part(crate, 1, Vector3{10, 0, 0}, 1);   // on the wall: both rooms
    parts.set_part(crate, 2, Vector3{15, 20, 0}, 1);  // room_b's second volume
    parts.set_part(crate, 3, Vector3{50, 0, 0}, 1);   // nowhere
    // The names are set after "other" was registered, so its entry keeps -1: entries are tied only
    // while the named object registers. The crate is listed twice to show that area 0 still
    // appears once in hiding_areas.
    pvs.areas[0]->hiding_objects = {entry_named("other"), entry_named("crate"), entry_named("crate")};
    pvs.areas[1]->excluded_objects = {entry_named("crate")};
    add_portal(pvs, "gate", "crate");
    add_portal(pvs, "arch", "");

    ASSERT_TRUE(pvs.register_object(crate));
    // Indexes are positions in objects, so the second object registered gets 1.
    EXPECT_EQ(parts.entry(crate).pvs_index, 1);
    const PvsObject& record = *pvs.objects[1];
    EXPECT_EQ(record.handle, ObjectHandle(&crate).index_value());
    EXPECT_EQ(record.hiding_areas, std::vector<int32_t>{0});
    EXPECT_TRUE(record.showing_areas.empty());
    // room_b excludes the crate: no part is placed there.
    const std::vector<std::vector<int32_t>> expected = {{0}, {0}, {}, {}};
    ASSERT_EQ(record.parts.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) EXPECT_EQ(record.parts[p].areas, expected[p]) << p;
    // Only the first entry of a name takes the index; the one taken stays.
    EXPECT_EQ(pvs.areas[0]->hiding_objects[0].index, -1);
    EXPECT_EQ(pvs.areas[0]->hiding_objects[1].index, 1);
    EXPECT_EQ(pvs.areas[0]->hiding_objects[2].index, -1);
    EXPECT_EQ(pvs.areas[1]->excluded_objects[0].index, 1);
    EXPECT_EQ(pvs.portals[0]->door.index, 1);
    EXPECT_EQ(pvs.portals[1]->door.index, -1);
}

// The parts start in areas 0 and 1. After the move the first belongs to area 1 and the second to
// none, which shows that a refresh replaces the old placement and does not add to it.
TEST_F(PvsSystemTest, RefreshFollowsAMovedPartAndAnswersTheWalk) {
    TestObject crate("crate", kObjectModel);
    parts.set_part(crate, 0, Vector3{2, 0, 0}, 1);
    parts.set_part(crate, 1, Vector3{15, 20, 0}, 1);
    ASSERT_TRUE(pvs.register_object(crate));
    ASSERT_EQ(pvs.objects[0]->parts[1].areas, std::vector<int32_t>{1});

    parts.set_part(crate, 0, Vector3{15, 0, 0}, 1);
    parts.set_part(crate, 1, Vector3{50, 50, 0}, 1);
    // Without a camera walk the answer is false, yet the parts are still placed anew, as the next
    // two checks show.
    EXPECT_FALSE(pvs.refresh_object(0, true));  // no camera
    EXPECT_EQ(pvs.objects[0]->parts[0].areas, std::vector<int32_t>{1});
    EXPECT_TRUE(pvs.objects[0]->parts[1].areas.empty());

    PvsWalk walk;
    // The table is indexed by area: entry 1 is set, so part 0, now in area 1, is visible, while
    // part 1 is in no area and stays hidden. One visible part is enough for the refresh to return
    // true.
    walk.visible_areas = {0, 1};
    walk.camera_areas = {1};
    pvs.camera_walk = &walk;
    EXPECT_TRUE(pvs.refresh_object(0, true));
    EXPECT_EQ(pvs.objects[0]->parts[0].visible, 1);
    EXPECT_EQ(pvs.objects[0]->parts[1].visible, 0);
    // The system holds a pointer to the walk, so this change reaches it without setting
    // camera_walk again. Now only area 0 is seen and no part lies there.
    walk.visible_areas = {1, 0};
    EXPECT_FALSE(pvs.refresh_object(0, true));

    // Index 1 is the first one past the single record, so the upper bound is tested right at its
    // edge.
    for (int32_t index : {-1, 1, 99}) EXPECT_FALSE(pvs.refresh_object(index, false)) << index;
}

// Rules apply in order: a hiding area that holds the camera turns all parts off; failing that, a
// showing area turns all on; otherwise a part is visible if one of its areas is seen, or, for a
// part in no area, if the walk reaches outside.
TEST(PvsObject, VisibilityFollowsHidingShowingAndTheWalk) {
    // Part 0 lies in area 0, part 1 in areas 1 and 2, part 2 in none, part 3 in area 9.
    PvsObject record;
    record.parts.resize(4);
    record.parts[0].areas = {0};
    record.parts[1].areas = {1, 2};
    record.parts[3].areas = {9};
    record.hiding_areas = {3};
    record.showing_areas = {4};
    // The seen bytes are indexed by area and camera_in lists area indexes. For example, {0, 0, 1,
    // 0, 0} marks area 2, which makes part 1 visible through the second of its areas, 1 and 2.
    // Area 9 has no entry in these tables, so part 3 shows only by the showing rule.
    struct Case {
        const char* what;
        bool outside;
        std::vector<uint8_t> seen;
        std::vector<int32_t> camera_in;
        std::vector<uint8_t> visible;
    };
    const Case cases[] = {
        {"camera in area 0", false, {1, 0, 0, 0, 0}, {0}, {1, 0, 0, 0}},
        {"second area of a part seen", false, {0, 0, 1, 0, 0}, {2}, {0, 1, 0, 0}},
        {"camera in no area", true, {0, 0, 0, 0, 0}, {}, {0, 0, 1, 0}},
        {"hiding area holds the camera", false, {1, 1, 1, 1, 1}, {0, 3}, {0, 0, 0, 0}},
        {"hiding wins over showing", true, {1, 1, 1, 1, 1}, {4, 3}, {0, 0, 0, 0}},
        {"showing area holds the camera", false, {0, 0, 0, 0, 0}, {4}, {1, 1, 1, 1}},
        {"area beyond the walk's table", false, {1, 1, 1}, {0}, {1, 1, 0, 0}},
    };
    // The same record serves all cases, so each update must overwrite every flag. The third case
    // leaves part 2 at 1, and the fourth expects it back at 0.
    for (const Case& c : cases) {
        PvsWalk walk;
        walk.outside_areas = c.outside;
        walk.visible_areas = c.seen;
        walk.camera_areas = c.camera_in;
        const bool any = record.update_visibility(walk);
        std::vector<uint8_t> got;
        for (const PvsPart& part : record.parts) got.push_back(part.visible);
        EXPECT_EQ(got, c.visible) << c.what;
        // The return value must agree with the flags: true exactly when at least one part is
        // visible.
        EXPECT_EQ(any, got != std::vector<uint8_t>(4, 0)) << c.what;
    }
}

TEST_F(PvsSystemTest, UnregisteredSlotStaysEmptyAndSavesAsOneZero) {
    TestObject door("door", kObjectModel);
    TestObject fx("fx", kObjectParticle);
    parts.set_part(door, 0, Vector3{2, 0, 0}, 1);
    parts.set_part(fx, 0, Vector3{15, 0, 0}, 1);
    pvs.areas[0]->hiding_objects = {entry_named("door")};
    pvs.areas[1]->excluded_objects = {entry_named("door")};
    add_portal(pvs, "gate", "door");
    ASSERT_TRUE(pvs.register_object(door));

    // The result is false even though the object is removed, so the effects are checked instead:
    // the object's own index and the three entries that named it all return to -1.
    EXPECT_FALSE(pvs.unregister_object(door));
    EXPECT_EQ(parts.entry(door).pvs_index, -1);
    EXPECT_EQ(pvs.areas[0]->hiding_objects[0].index, -1);
    EXPECT_EQ(pvs.areas[1]->excluded_objects[0].index, -1);
    EXPECT_EQ(pvs.portals[0]->door.index, -1);
    ASSERT_EQ(pvs.objects.size(), 1u);
    // The slot is emptied but not erased, because erasing it would shift the indexes that other
    // objects and entries hold. For the same reason fx gets index 1 below and slot 0 is not used
    // again.
    EXPECT_EQ(pvs.objects[0], nullptr);
    EXPECT_FALSE(pvs.unregister_object(door));  // index -1: nothing more

    ASSERT_TRUE(pvs.register_object(fx));
    EXPECT_EQ(parts.entry(fx).pvs_index, 1);
    MemoryStream stream;
    ASSERT_GT(pvs.write_objects(stream), 0);
    const std::string bytes = bytes_of(stream);
    // Bytes 0..3 hold the slot count, 2. The empty slot takes just four zero bytes at offset 4, in
    // the place where a record has its handle, so fx's record begins at offset 8.
    EXPECT_EQ(value_at<int32_t>(bytes, 0), 2);
    EXPECT_EQ(value_at<int32_t>(bytes, 4), 0);
    EXPECT_EQ(value_at<uint32_t>(bytes, 8), ObjectHandle(&fx).index_value());

    // Read back: the empty slot stays empty, the record keeps its index.
    PvsSystem loaded;
    // Areas have to be loaded before the records, because a record that names an area the system
    // lacks is refused.
    MemoryStream areas_stream;
    ASSERT_GT(pvs.write_areas(areas_stream), 0);
    areas_stream.seek(0, 0);
    ASSERT_GT(loaded.read_areas(areas_stream), 0);
    MemoryStream in;
    in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(loaded.read_objects(in), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(loaded.objects.size(), 2u);
    EXPECT_EQ(loaded.objects[0], nullptr);
    ASSERT_NE(loaded.objects[1], nullptr);
    EXPECT_EQ(loaded.objects[1]->parts[0].areas, std::vector<int32_t>{1});
}

// A portal is closed only while its door is tied to a registered model that is not playing. A
// particle as door, or a name nobody registered, leaves it open.
TEST_F(PvsSystemTest, PortalOpensWithoutADoorOrWhileTheDoorModelMoves) {
    TestObject crate("crate", kObjectModel);
    TestObject smoke("smoke", kObjectParticle);
    parts.set_part(crate, 0, Vector3{5, 0, 0}, 1);
    parts.set_part(smoke, 0, Vector3{5, 0, 0}, 1);
    add_portal(pvs, "crate_door", "crate");
    add_portal(pvs, "doorless", "");
    add_portal(pvs, "smoke_door", "smoke");
    add_portal(pvs, "absent_door", "nobody");
    ASSERT_TRUE(pvs.register_object(crate));
    ASSERT_TRUE(pvs.register_object(smoke));

    EXPECT_FALSE(pvs.is_portal_open(0));
    EXPECT_TRUE(pvs.is_portal_open(1));
    EXPECT_TRUE(pvs.is_portal_open(2));
    EXPECT_TRUE(pvs.is_portal_open(3));
    parts.entry(crate).playing = true;
    EXPECT_TRUE(pvs.is_portal_open(0));
    // Playing is switched off again so that the next opening can come only from unregistering the
    // crate, which sets the door's index back to -1.
    parts.entry(crate).playing = false;
    pvs.unregister_object(crate);
    EXPECT_TRUE(pvs.is_portal_open(0));
    // With four portals, 4 is the first index out of range; a portal that does not exist counts as
    // closed, not open.
    EXPECT_FALSE(pvs.is_portal_open(4));
    EXPECT_FALSE(pvs.is_portal_open(-1));
}

TEST_F(PvsSystemTest, AreasPortalsAndRecordsRoundTrip) {
    TestObject crate("crate", kObjectModel);
    parts.set_part(crate, 0, Vector3{2, 0, 0}, 1);
    parts.set_part(crate, 1, Vector3{10, 0, 0}, 1);
    pvs.areas[0]->linked_areas = {1};
    pvs.areas[1]->linked_areas = {0, 1};
    pvs.areas[0]->excluded_objects = {entry_named("lamp")};
    pvs.areas[1]->hiding_objects = {entry_named("crate")};
    PvsPortal& portal = add_portal(pvs, "gate", "crate");
    // One list with values and one empty list beside a negative number, so that both list lengths
    // and the sign have to survive.
    portal.pairs[0] = {7, {1, 2, 3}};
    portal.pairs[1] = {-4, {}};
    portal.values[0] = 0xDEADBEEF;
    portal.values[2] = 5;
    portal.first_list = {8, 9};
    portal.second_list = {10};
    ASSERT_TRUE(pvs.register_object(crate));
    // Set by hand after registration, which creates the record, so that the stored form carries a
    // showing area and a visible flag to compare.
    pvs.objects[0]->showing_areas = {0};
    pvs.objects[0]->parts[0].visible = 1;

    const std::string first = written(pvs, true);
    PvsSystem loaded;
    MemoryStream in;
    in.wrap(first.data(), static_cast<int32_t>(first.size()));
    const int32_t areas_size = loaded.read_areas(in);
    ASSERT_GT(areas_size, 0);
    // Both reads draw on the same stream, the second starting where the first stopped. Each
    // returns the bytes it used, and the sum must be the whole length with nothing left over.
    ASSERT_EQ(areas_size + loaded.read_objects(in), static_cast<int32_t>(first.size()));
    // Writing the loaded system again must give the same bytes, which covers fields that the
    // checks below do not name.
    EXPECT_EQ(written(loaded, true), first);

    ASSERT_EQ(loaded.areas.size(), 2u);
    // The owner pointer must lead to the system that was loaded, not to the one that was saved.
    EXPECT_EQ(loaded.areas[1]->system, &loaded);
    EXPECT_STREQ(loaded.areas[1]->name.c_str(), "room_b");
    EXPECT_EQ(loaded.areas[1]->volumes.size(), 2u);
    EXPECT_EQ(loaded.areas[1]->hiding_objects[0].index, 0);
    ASSERT_EQ(loaded.portals.size(), 1u);
    const PvsPortal& back = *loaded.portals[0];
    EXPECT_EQ(back.pairs[0].values, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(back.pairs[1].value, -4);
    EXPECT_EQ(back.values[0], 0xDEADBEEFu);
    EXPECT_EQ(back.first_list, (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(back.second_list, std::vector<int32_t>{10});
    EXPECT_STREQ(back.door.name.c_str(), "crate");
    EXPECT_EQ(loaded.objects[0]->parts[1].areas, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(loaded.objects[0]->showing_areas, std::vector<int32_t>{0});
}

TEST_F(PvsSystemTest, EveryCutOfTheStoredFormFailsAndKeepsTheSystem) {
    TestObject crate("crate", kObjectModel);
    parts.set_part(crate, 0, Vector3{2, 0, 0}, 1);
    pvs.areas[0]->hiding_objects = {entry_named("crate")};
    add_portal(pvs, "gate", "crate").pairs[0] = {1, {2}};
    ASSERT_TRUE(pvs.register_object(crate));
    const std::string whole = written(pvs, true);

    // The target starts with one area and one record of its own, so a failed read that cleared or
    // partly replaced them would show.
    PvsSystem target;
    add_area(target, "kept", {});
    target.objects.push_back(std::make_unique<PvsObject>());
    // Tries every proper prefix, from zero bytes up to one byte short of the whole.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        MemoryStream in;
        in.wrap(whole.data(), static_cast<int32_t>(cut));
        const int32_t areas_size = target.read_areas(in);
        if (areas_size < 0) {
            ASSERT_EQ(target.areas.size(), 1u) << cut;
            EXPECT_STREQ(target.areas[0]->name.c_str(), "kept") << cut;
            continue;
        }
        // The areas fit in the cut: the records must not.
        EXPECT_LT(target.read_objects(in), 0) << cut;
        EXPECT_EQ(target.objects.size(), 1u) << cut;
        // At this point the area read has succeeded and replaced "kept", so the starting state is
        // built anew for the next cut. After a failed area read this is not needed, as the target
        // was left untouched.
        target.destroy();
        add_area(target, "kept", {});
        target.objects.push_back(std::make_unique<PvsObject>());
    }
}

TEST(PvsSystemRead, DamagedFieldsAreRefused) {
    LogCapture log;
    // Used below as the data after a hiding count of 1. An entry takes 132 bytes, a 4-byte index
    // and a 128-byte name field, so 112 bytes are too few for it.
    const std::string box(112, '\0');
    auto area_start = [](uint32_t area_count) { return ByteWriter().u32(area_count); };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // An area is stored as a name length byte, the name, then the volume, linked, excluded and
    // hiding lists, each led by its count; the portal count follows the last area. In the linked
    // case four indexes need 16 bytes and only 12 remain. The 128-character name is followed by
    // valid counts, so its length alone causes the refusal.
    const Case cases[] = {
        {"area count beyond the data", area_start(0x7FFFFFFF).str()},
        {"negative area count", area_start(0xFFFFFFFF).str()},
        {"name of 128 characters",
         area_start(1).u8(128).bytes(std::string(128, 'a')).u32(0).u32(0).u32(0).u32(0).u32(0).str()},
        {"volume count beyond the data",
         area_start(1).u8(1).bytes("a").u32(1000).u32(0).u32(0).u32(0).u32(0).str()},
        {"linked count beyond the data", area_start(1).u8(0).u32(0).u32(4).u32(0).u32(0).u32(0).str()},
        {"hiding count beyond the data", area_start(1).u8(0).u32(0).u32(0).u32(0).u32(1).bytes(box).str()},
        {"portal count beyond the data", area_start(0).u32(3).bytes(std::string(300, '\0')).str()},
    };
    for (const Case& c : cases) {
        PvsSystem pvs;
        MemoryStream in;
        in.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_LT(pvs.read_areas(in), 0) << c.what;
        EXPECT_TRUE(pvs.areas.empty()) << c.what;
    }

    // A record is a handle, a part count, the parts, then the hiding and showing lists. A part is
    // an area count, the area indexes and one visible byte. The 100 parts claimed are followed by
    // 5 bytes, enough for one. The last hiding index, 0xFFFFFFFF, reads as -1.
    const Case records[] = {
        {"record count beyond the data", ByteWriter().u32(3).u32(0).str()},
        {"part count beyond the data", ByteWriter().u32(1).u32(5).u32(100).u32(0).u8(0).str()},
        {"handle without index bits", ByteWriter().u32(1).u32(0x01000000).u32(0).u32(0).u32(0).str()},
        {"part in an area that does not exist",
         ByteWriter().u32(1).u32(5).u32(1).u32(1).u32(1).u8(1).u32(0).u32(0).str()},
        {"hiding area that does not exist",
         ByteWriter().u32(1).u32(5).u32(0).u32(1).u32(0xFFFFFFFF).u32(0).str()},
    };
    for (const Case& c : records) {
        PvsSystem pvs;
        // With a single area, 0 is the only valid index, so the record naming area 1 is off by
        // just one.
        add_area(pvs, "only", {});
        MemoryStream in;
        in.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_LT(pvs.read_objects(in), 0) << c.what;
        EXPECT_TRUE(pvs.objects.empty()) << c.what;
    }
}

// A part count is bounded by the smallest part record, 5 bytes, while a part
// takes far more in memory: parts are made as they are read.
TEST(PvsSystemRead, PartsClaimedByADamagedRecordCostLittleBeforeItIsRefused) {
    // 16 MiB of filler allows 3,355,443 parts at 5 bytes each, so the part count itself passes the
    // bound. Even at 16 bytes of memory a part, making them all up front would take about 51 MiB,
    // more than the 48 MiB allowed. The first part's area count reads as -1, which ends the read
    // at once.
    constexpr int32_t kFiller = 16 << 20;
    const std::string bytes =
        ByteWriter().u32(1).u32(5).u32(kFiller / 5).bytes(std::string(kFiller, '\xFF')).str();
    EXPECT_TRUE(refused_within_address_space(int64_t{48} << 20,
                                             [&bytes]() {
                                                 PvsSystem pvs;
                                                 add_area(pvs, "only", {});
                                                 MemoryStream in;
                                                 in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
                                                 return pvs.read_objects(in) >= 0;
                                             },
                                             {"PVS list of -1 values does not fit the data"}));
}

// An entry's name field is a fixed 128 bytes. With no zero byte in it, 127 characters are kept,
// leaving room for the terminator, and the read still steps over the full field. This differs from
// an area name, where a stored length of 128 is refused.
TEST(PvsSystemRead, UnterminatedEntryNamesAreCut) {
    LogCapture log;
    const std::string name(128, 'n');
    const std::string bytes =
        ByteWriter().u32(1).u8(4).bytes("hall").u32(0).u32(0).u32(1).u32(3).bytes(name).u32(0).u32(0).str();
    PvsSystem pvs;
    MemoryStream in;
    in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(pvs.read_areas(in), static_cast<int32_t>(bytes.size()));
    const PvsObjectEntry& entry = pvs.areas[0]->excluded_objects[0];
    // The index is kept as stored although the system has no record 3: entries are read before the
    // records, so there is nothing yet to check it against.
    EXPECT_EQ(entry.index, 3);
    EXPECT_EQ(entry.name.str(), std::string(127, 'n'));
}

TEST_F(PvsSystemTest, CopyRebuildsAreasAndPortalsButNotRecords) {
    TestObject crate("crate", kObjectModel);
    parts.set_part(crate, 0, Vector3{2, 0, 0}, 1);
    add_portal(pvs, "gate", "crate").second_list = {4};
    ASSERT_TRUE(pvs.register_object(crate));
    pvs.areas[1]->linked_areas = {0};
    // Added after the crate was registered, so its index is -1 while the portal's door has 0. The
    // copy must carry both over as they are and not look the names up again.
    pvs.areas[1]->hiding_objects = {entry_named("crate")};

    PvsSystem copy;
    copy.objects.push_back(std::make_unique<PvsObject>());
    ASSERT_TRUE(copy.copy_from(pvs));
    ASSERT_EQ(copy.areas.size(), 2u);
    EXPECT_EQ(copy.areas[0]->system, &copy);
    EXPECT_EQ(copy.portals[0]->system, &copy);
    EXPECT_STREQ(copy.areas[1]->name.c_str(), "room_b");
    EXPECT_EQ(copy.areas[1]->linked_areas, std::vector<int32_t>{0});
    EXPECT_EQ(copy.areas[1]->hiding_objects[0].index, -1);
    EXPECT_EQ(copy.portals[0]->door.index, 0);
    EXPECT_EQ(copy.portals[0]->second_list, std::vector<int32_t>{4});
    EXPECT_EQ(copy.objects.size(), 1u);
    // The rebuilt volumes meet what the source's meet.
    for (float x : {2.0f, 15.0f, 30.0f}) {
        IntersectionSphere probe;
        probe.set_center(Vector3{x, 20, 0}, 0.5f);
        EXPECT_EQ(copy.areas[1]->contains(probe), pvs.areas[1]->contains(probe)) << x;
    }
    EXPECT_EQ(written(copy, false), written(pvs, false));
}

}  // namespace

}  // namespace pvs_system_test
