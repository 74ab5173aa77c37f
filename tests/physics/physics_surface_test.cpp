/*
 * Follows a physics surface from a packaged ".mat" file or text lines into the database, and from
 * there into materials of a physics scene. The database hands out one record per name and falls
 * back to default values when a resource is absent or unreadable. Scene lists tie a name to such a
 * record and to a material index, and can be saved and loaded. The database must be installed
 * before a scene list is used, since the lists receive no database argument. Many checks read the
 * captured log, which is cleared between steps so that earlier messages don't count.
 */
#include "core/physics/physics_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/text_lines.h"
#include "physics_package/physics_surface_writer.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_material.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/physics_layer_scene.h"
#include "support/resource_content.h"

namespace {

// A surface database over a package holding the ".mat" files the test adds.
class SurfaceDatabaseTest : public ResourceContentTest {
protected:
    // Null here means that the package could not be built or the name was empty; a missing or
    // damaged file still yields a record with default values. The record belongs to the database,
    // so callers don't free it.
    PhysicsSurface* load(const std::string& name, const std::string& file) {
        add(".mat", name, file);
        if (!build()) return nullptr;
        return surfaces.find_or_load(name.c_str());
    }

    LogCapture log;
    SurfaceDataManager surfaces;
    // Declared after the database, so it is destroyed first and the installation ends while the
    // database still exists.
    ScopedInstance<SurfaceDataManager> installed_surfaces{&surfaces};
};

TEST_F(SurfaceDatabaseTest, ACompiledSurfaceLoadsWithItsValues) {
    struct Case {
        bool compressed;
        uint32_t flags;
    };
    for (const Case& c :
         {Case{true, kMaterialSpring}, Case{false, kMaterialSpring | kMaterialAnisotropic}, Case{true, 0}}) {
        SCOPED_TRACE(std::to_string(c.compressed) + " flags " + std::to_string(c.flags));
        PhysicsSurfaceFixture f;
        // Each case needs its own name because the database caches by name; a repeated one would
        // return the record of an earlier case and leave the new file unread.
        f.name = "ice" + std::to_string(c.flags) + (c.compressed ? "z" : "");
        f.dynamic_friction = 0.05f;
        f.static_friction = 0.1f;
        f.restitution = 0.3f;
        f.dynamic_friction_v = 0.2f;
        f.static_friction_v = 0.25f;
        f.dir_of_anisotropy = {0.0f, 0.0f, 1.0f};
        f.flags = c.flags;
        f.friction_combine_mode = kCombineMin;
        f.restitution_combine_mode = kCombineMax;
        f.spring = {10.0f, 0.5f, 0.01f};
        const PhysicsSurface* s = load(f.name, physics_surface_file(f, c.compressed));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, f.name.c_str());
        EXPECT_EQ(s->material.dynamic_friction, 0.05f);
        EXPECT_EQ(s->material.static_friction, 0.1f);
        EXPECT_EQ(s->material.restitution, 0.3f);
        EXPECT_EQ(s->material.static_friction_v, 0.25f);
        EXPECT_EQ(s->material.dir_of_anisotropy.z, 1.0f);
        EXPECT_EQ(s->material.flags, c.flags);
        EXPECT_EQ(s->material.friction_combine_mode, kCombineMin);
        EXPECT_EQ(s->material.restitution_combine_mode, kCombineMax);
        EXPECT_EQ(s->spring.damper, 0.5f);
        // The stored pointer is never trusted: the spring flag decides.
        EXPECT_EQ(s->material.spring, (c.flags & kMaterialSpring) ? &s->spring : nullptr);
    }
}

// The name asked for is the key and also replaces the name stored in the file. Without that, a
// later search for "stone" would not match a record called "Stone floor".
TEST_F(SurfaceDatabaseTest, ASurfaceIsLoadedOnceUnderTheNameAskedFor) {
    PhysicsSurfaceFixture stone;
    stone.name = "Stone floor";  // stored under another name than its file's
    stone.dynamic_friction = 0.7f;
    PhysicsSurface* first = load("stone", physics_surface_file(stone));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "stone");
    EXPECT_EQ(first->material.dynamic_friction, 0.7f);

    // Without resources a second load would give the new-record values and a warning.
    ScopedInstance<FileResources> no_resources{nullptr};
    log.logger().clear();
    EXPECT_EQ(surfaces.find_or_load("stone"), first);
    EXPECT_TRUE(log.texts().empty());
    // The two records are "stone" and "default"; the latter was never requested, as the database
    // creates it itself.
    EXPECT_EQ(surfaces.count(), 2);
    EXPECT_NE(surfaces.find("default"), nullptr);
}

TEST_F(SurfaceDatabaseTest, AMissingSurfaceGetsTheNewRecordValuesAndOneWarning) {
    ASSERT_TRUE(build());
    const std::string warning =
        "Can't find physics surface with name [mud]. Create missed surface with default properties";
    PhysicsSurface* mud = surfaces.find_or_load("mud");
    ASSERT_NE(mud, nullptr);
    // The fallback record is stored under the requested name, so the second request finds it and
    // the warning stays at one.
    EXPECT_EQ(surfaces.find_or_load("mud"), mud);
    EXPECT_EQ(log.count(warning), 1u);
    EXPECT_EQ(log.texts_with(kSeverityWarning), std::vector<std::string>{warning});
    EXPECT_EQ(mud->material.dynamic_friction, 1.0f);
    EXPECT_EQ(mud->material.static_friction, 1.0f);
    EXPECT_EQ(mud->material.restitution, 0.0f);
    EXPECT_EQ(mud->material.dir_of_anisotropy.x, 1.0f);
    EXPECT_EQ(mud->material.friction_combine_mode, kCombineAverage);
    EXPECT_EQ(mud->material.spring, nullptr);
}

// Unreadable files end in the same default values as a missing one, but are reported with a
// different message. The 0.2 friction in the fixture shows that nothing read before the failure
// stays in the record: the result must be 1.0.
TEST_F(SurfaceDatabaseTest, ADamagedResourceGivesTheNewRecordValues) {
    PhysicsSurfaceFixture f;
    f.dynamic_friction = 0.2f;
    const std::string content = physics_surface_content(f);
    PhysicsSurfaceFixture long_name;
    // A stored name of 128 characters is already too long, even though the record would be named
    // after the request anyway.
    long_name.name.assign(128, 'x');
    struct Case {
        const char* name;
        std::string file;
    };
    // The three cases fail at different depths: a file cut to 20 bytes, a file whose content is
    // just the first ten bytes of a record, and a complete record with an overlong name.
    const Case cases[] = {
        {"cut", physics_surface_file(f).substr(0, 20)},
        {"short", ByteWriter().u8(0).u32(10).u32(10).bytes(content.substr(0, 10)).str()},
        {"long", physics_surface_file(long_name)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsSurface* s = load(c.name, c.file);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(
            log.contains(std::string("Can't read physics surface [") + c.name + "]: File format is invalid"));
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->material.dynamic_friction, 1.0f);
        EXPECT_EQ(s->material.spring, nullptr);
    }
}

// An empty string and an omitted argument are different requests: the first is refused with null,
// the second gives the built-in "default" record without a warning.
TEST_F(SurfaceDatabaseTest, EmptyNamesAreRefusedAndNoNameMeansDefault) {
    ASSERT_TRUE(build());
    EXPECT_EQ(surfaces.find_or_load(""), nullptr);
    EXPECT_TRUE(log.contains("Can't assign empty physics surface []"));
    PhysicsSurface* standard = surfaces.find_or_load();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->name, "default");
    EXPECT_EQ(surfaces.find_or_load("default"), standard);
    EXPECT_TRUE(log.texts_with(kSeverityWarning).empty());
}

TEST_F(SurfaceDatabaseTest, AfterReleaseEvenDefaultComesFromTheResources) {
    PhysicsSurfaceFixture f;
    f.name = "default";
    f.restitution = 0.5f;
    add(".mat", "default", physics_surface_file(f));
    ASSERT_TRUE(build());
    // The package offers 0.5, yet the result is 0.0: the built-in record already occupies the
    // name, so the resource isn't consulted.
    EXPECT_EQ(surfaces.find_or_load("default")->material.restitution, 0.0f);

    // Release removes the built-in record too and doesn't recreate it. The next request therefore
    // goes to the package and gets 0.5. Pointers obtained earlier must not be used after this
    // call.
    surfaces.release();
    EXPECT_EQ(surfaces.count(), 0);
    EXPECT_EQ(surfaces.find_or_load("default")->material.restitution, 0.5f);
}

// Turns text into the line list that the importer takes. The stream must be rewound after writing,
// or reading would start at the end and find no lines.
TextLines lines_of(const std::string& text) {
    MemoryStream stream;
    stream.write(text.data(), static_cast<int32_t>(text.size()));
    stream.set_position(0);
    TextLines lines;
    lines.read(stream);
    return lines;
}

TEST(SurfaceText, ItsLinesFillTheRecord) {
    LogCapture log;
    PhysicsSurfaceFixture f;
    f.name = "ignored";
    f.dynamic_friction = 0.4f;
    f.static_friction = 0.6f;
    f.restitution = 0.2f;
    f.restitution_combine_mode = kCombineMultiply;
    f.friction_combine_mode = kCombineMin;
    f.flags = kMaterialSpring | kMaterialAnisotropic;
    f.spring = {3.0f, 0.25f, 1.5f};
    f.dynamic_friction_v = 0.125f;
    f.static_friction_v = 0.375f;
    f.dir_of_anisotropy = {0.0f, 1.0f, 0.5f};
    PhysicsSurface s("grass");
    ASSERT_TRUE(import_physics_surface(lines_of(PhysicsSurfaceText(f).text()), s));
    // The importer consumes the name line but leaves the record's name alone, so "ignored" does
    // not replace "grass".
    EXPECT_EQ(s.name, "grass");
    EXPECT_EQ(s.material.dynamic_friction, 0.4f);
    EXPECT_EQ(s.material.static_friction, 0.6f);
    EXPECT_EQ(s.material.restitution, 0.2f);
    EXPECT_EQ(s.material.restitution_combine_mode, kCombineMultiply);
    EXPECT_EQ(s.material.friction_combine_mode, kCombineMin);
    EXPECT_EQ(s.material.flags, kMaterialSpring | kMaterialAnisotropic);
    // The material points at the spring inside its own record. A plain memberwise copy of the
    // record would still point at the spring of the source.
    EXPECT_EQ(s.material.spring, &s.spring);
    EXPECT_EQ(s.spring.spring, 3.0f);
    EXPECT_EQ(s.spring.damper, 0.25f);
    EXPECT_EQ(s.spring.target_value, 1.5f);
    EXPECT_EQ(s.material.dynamic_friction_v, 0.125f);
    EXPECT_EQ(s.material.static_friction_v, 0.375f);
    EXPECT_EQ(s.material.dir_of_anisotropy.y, 1.0f);
    EXPECT_EQ(s.material.dir_of_anisotropy.z, 0.5f);
    EXPECT_TRUE(log.texts().empty());
}

// Two kinds of words are treated differently. An unknown combine mode, such as "Max" or " max"
// with its blank, quietly becomes average, while anything unexpected for spring or anisotropic,
// such as "yes", fails the import. A failure logs exactly one message, so reading stops at the
// first bad line.
TEST(SurfaceText, WordsMustMatchExactlyAndMissingLinesFail) {
    struct Case {
        const char* what;
        PhysicsSurfaceText text;
        const char* error;  // "" when the import succeeds
        uint32_t restitution_mode;
    };
    // With the anisotropic flag set, three direction lines follow the fourteen that are otherwise
    // enough. Cutting this text to sixteen lines loses the last of them, which is reported as an
    // empty line.
    PhysicsSurfaceFixture with_anisotropy;
    with_anisotropy.flags = kMaterialAnisotropic;
    const Case cases[] = {
        {"max", PhysicsSurfaceText().set(5, "max"), "", kCombineMax},
        {"blank before max", PhysicsSurfaceText().set(5, " max"), "", kCombineAverage},
        {"unknown word", PhysicsSurfaceText().set(5, "Max"), "", kCombineAverage},
        {"no spring, no spring values", PhysicsSurfaceText().set_line(8, "junk").set_line(10, "junk"), "",
         kCombineAverage},
        {"spring yes", PhysicsSurfaceText().set(7, "yes"), "Can`t read spring status from line [spring=yes]",
         0},
        {"no = on the name line", PhysicsSurfaceText().set_line(1, "name wood"),
         "Can`t read surface name from line [name wood]", 0},
        {"no = on a number line", PhysicsSurfaceText().set_line(4, "restitution 1"),
         "Can`t restitution from line [restitution 1]", 0},
        {"spring without its values", PhysicsSurfaceText().set(7, "true").set_line(9, "damper"),
         "Can`t read [spring_damper] from line [damper]", 0},
        {"anisotropic maybe", PhysicsSurfaceText().set(11, "maybe"),
         "Can`t read [Anysotropic] from line [anisotropic=maybe]", 0},
        {"fourteen lines are enough", PhysicsSurfaceText().cut(14), "", kCombineAverage},
        {"thirteen lines are not", PhysicsSurfaceText().cut(13), "Can`t read [staticFrictionV] from line []",
         0},
        {"anisotropy needs seventeen lines", PhysicsSurfaceText(with_anisotropy).cut(16),
         "Can`t read [dirOfAnysotropyZ] from line []", 0},
    };
    // A new log and a new record for each case keep messages and values from carrying over into
    // the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        PhysicsSurface s("wood");
        const bool imported = import_physics_surface(lines_of(c.text.text()), s);
        if (*c.error) {
            EXPECT_FALSE(imported);
            EXPECT_EQ(log.texts(), std::vector<std::string>{c.error});
        } else {
            ASSERT_TRUE(imported);
            EXPECT_EQ(s.material.restitution_combine_mode, c.restitution_mode);
        }
    }
}

// Three sources fail at three stages: a valid text imports but can't be saved, a malformed one
// fails during import, and an absent one can't be opened. The messages differ, so the log shows
// how far each got.
TEST_F(SurfaceDatabaseTest, CompilingASourceIsRefusedInGame) {
    write_file("granite.txt", PhysicsSurfaceText().text());
    EXPECT_FALSE(surfaces.compile(os_path("granite.txt").c_str()));
    EXPECT_EQ(log.texts_with(kSeverityError),
              (std::vector<std::string>{
                  "Stream save not possible in release exe",
                  "Can't save physics surface to [" + os_path("granite.mat") + "]: IO write error"}));
    EXPECT_FALSE(exists("granite.mat"));

    log.logger().clear();
    write_file("broken.txt", PhysicsSurfaceText().set(7, "yes").text());
    EXPECT_FALSE(surfaces.compile(os_path("broken.txt").c_str()));
    EXPECT_TRUE(log.contains("Can't compile physics surface [" + os_path("broken.txt") +
                             "]: Internal structure error"));

    log.logger().clear();
    EXPECT_FALSE(surfaces.compile(os_path("absent.txt").c_str()));
    EXPECT_TRUE(log.contains("Can`t import surface [" + os_path("absent.txt") + "]"));
    // Just "default" remains: compiling, even when the import itself succeeds, adds no record to
    // the database.
    EXPECT_EQ(surfaces.count(), 1);
}

// Scene surfaces over a real layer scene and a database with two surfaces.
class SceneSurfaceTest : public SurfaceDatabaseTest {
protected:
    void SetUp() override {
        // The base set-up must run first, because the files below are added to the package it
        // prepares.
        SurfaceDatabaseTest::SetUp();
        PhysicsSurfaceFixture wood;
        wood.name = "wood";
        wood.dynamic_friction = 0.4f;
        wood.restitution = 0.1f;
        wood.friction_combine_mode = kCombineMax;
        add(".mat", "wood", physics_surface_file(wood));
        PhysicsSurfaceFixture stone;
        stone.name = "stone";
        stone.dynamic_friction = 0.9f;
        add(".mat", "stone", physics_surface_file(stone));
        ASSERT_TRUE(build());
        ASSERT_NE(layer.scene(), nullptr);
        // The scene may hold materials of its own, so the tests compare against this starting
        // count instead of assuming zero.
        materials_before = layer.scene()->get_nb_materials();
    }

    // Declared before the list, so the scene outlives it when the fixture is destroyed.
    PhysicsLayerScene layer;
    SceneSurfaceList list;
    uint32_t materials_before = 0;
};

TEST_F(SceneSurfaceTest, EntriesStaySortedAndMapMaterialsBackToNames) {
    std::vector<SceneSurface*> made;
    // The names are deliberately out of order. "ash" has no file and gets a record with default
    // values, which is still enough to make a material.
    for (const char* name : {"wood", "stone", "default", "ash"}) {
        made.push_back(list.find_or_create(name, layer.scene(), false));
        ASSERT_NE(made.back(), nullptr);
    }
    ASSERT_EQ(list.count(), 4);
    const char* const sorted[] = {"ash", "default", "stone", "wood"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(list.at(i).name, sorted[i]);
    EXPECT_EQ(layer.scene()->get_nb_materials(), materials_before + 4);
    // These pointers were taken before later names were inserted ahead of them, for example "ash"
    // before "wood". They must stay valid, so sorting may move references to entries but not the
    // entries themselves.
    for (SceneSurface* entry : made) {
        EXPECT_NE(entry->material_index, 0);
        EXPECT_EQ(list.find_by_material(entry->material_index), entry);
        EXPECT_EQ(list.find(entry->name.c_str()), entry);
    }

    // A second request finds the entry and makes no material.
    EXPECT_EQ(list.find_or_create("wood", layer.scene(), false), made[0]);
    EXPECT_EQ(layer.scene()->get_nb_materials(), materials_before + 4);

    // Reading the description back from the scene proves that the values from the "wood" file
    // reached the SDK, and that the combine mode was mapped to the SDK's own constant.
    platform::phys::MaterialDesc desc;
    layer.scene()->get_material_from_index(made[0]->material_index)->save_to_desc(desc);
    EXPECT_EQ(desc.dynamic_friction, 0.4f);
    EXPECT_EQ(desc.restitution, 0.1f);
    EXPECT_EQ(desc.friction_combine_mode, platform::phys::NX_CM_MAX);
    EXPECT_EQ(made[0]->surface, surfaces.find("wood"));

    list.release(layer.scene(), false);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(layer.scene()->get_nb_materials(), materials_before);
}

// While the scene simulates, creating adds neither entry nor material. Releasing still empties the
// list but leaves the material in the scene, hence the count of one above the start. Its index is
// then no longer held by the list.
TEST_F(SceneSurfaceTest, ASimulatingSceneRefusesToCreateOrReleaseMaterials) {
    EXPECT_EQ(list.find_or_create("wood", layer.scene(), true), nullptr);
    EXPECT_TRUE(
        log.contains("PANIC: Try to create  physics surface until physics scene simulation in progress"));
    EXPECT_EQ(list.count(), 0);

    ASSERT_NE(list.find_or_create("wood", layer.scene(), false), nullptr);
    list.release(layer.scene(), true);
    EXPECT_TRUE(
        log.contains("PANIC: Try to release physics surface until physics scene simulation in progress"));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(layer.scene()->get_nb_materials(), materials_before + 1);
}

TEST_F(SceneSurfaceTest, EntriesWithoutAMaterialKeepIndexZero) {
    // Without a scene the entry is still created and listed, but it gets no surface record,
    // although "wood" is in the package. Index 0 marks it as having no material.
    SceneSurface* orphan = list.find_or_create("wood", nullptr, false);
    ASSERT_NE(orphan, nullptr);
    EXPECT_TRUE(log.contains("Can't create physics surface: create physics scene first"));
    EXPECT_EQ(orphan->material_index, 0);
    EXPECT_EQ(orphan->surface, nullptr);

    SceneSurface* gone = list.find_or_create("stone", layer.scene(), false);
    ASSERT_NE(gone, nullptr);
    // The material is removed behind the list's back, so the "stone" entry keeps an index that no
    // longer leads to one.
    layer.scene()->release_material(*layer.scene()->get_material_from_index(gone->material_index));
    log.logger().clear();
    list.release(layer.scene(), false);
    // Release reports the lost "stone" material and carries on. The "wood" entry causes no message
    // because index 0 is skipped, so exactly one text is expected.
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"Can't find physics surface [stone] in Ageia physics engine"});
}

TEST_F(SceneSurfaceTest, ASavedListLoadsBackWithItsSurfaces) {
    for (const char* name : {"wood", "stone"})
        ASSERT_NE(list.find_or_create(name, layer.scene(), false), nullptr);
    MemoryStream saved;
    const int32_t written = list.save(saved);
    // A four-byte count comes first; each record then has a two-byte name length, the name without
    // a terminator and a two-byte material index. For "wood" and "stone" that makes 4 + 9 + 8 = 21
    // bytes.
    EXPECT_EQ(written, 4 + (2 + 5 + 2) + (2 + 4 + 2));
    ASSERT_EQ(written, saved.size());

    SceneSurfaceList loaded;
    saved.set_position(0);
    // Loading returns the number of bytes consumed, which must equal what saving reported. It
    // takes no scene: indices are restored as stored, and surfaces are looked up again by name.
    EXPECT_EQ(loaded.load(saved), written);
    ASSERT_EQ(loaded.count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.at(i).name, list.at(i).name);
        EXPECT_EQ(loaded.at(i).material_index, list.at(i).material_index);
        EXPECT_EQ(loaded.at(i).surface, surfaces.find(list.at(i).name.c_str()));
    }
    MemoryStream again;
    loaded.save(again);
    EXPECT_EQ(stream_text(again), stream_text(saved));
    // Both lists now hold the same material indices, so the materials are released through one of
    // them.
    list.release(layer.scene(), false);
}

TEST_F(SceneSurfaceTest, DamagedListRecordsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case breaks one rule: the count must fit the remaining bytes and, read as signed, not
    // be negative (0xFFFFFFFF is -1); a name must be shorter than 128 bytes and lie within the
    // data (40 is claimed where six bytes remain); and no name may occur twice.
    const Case cases[] = {
        {"count past the end", ByteWriter().u32(1000).u16(1).bytes("a").u16(1).str()},
        {"negative count", ByteWriter().u32(0xFFFFFFFFu).str()},
        {"name of 128 bytes", ByteWriter().u32(1).u16(128).bytes(std::string(128, 'n')).u16(1).str()},
        {"name past the end", ByteWriter().u32(1).u16(40).bytes("wood").u16(1).str()},
        {"repeated name", ByteWriter().u32(2).u16(4).bytes("wood").u16(1).u16(4).bytes("wood").u16(2).str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.logger().clear();
        MemoryStream stream;
        stream.write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        stream.set_position(0);
        // Failure is signalled by a negative result, unlike the byte count of a successful load,
        // and must come with an error in the log. The same list serves all cases, so it has to
        // accept another load after a refused one.
        EXPECT_LT(list.load(stream), 0);
        EXPECT_FALSE(log.texts_with(kSeverityError).empty());
    }
}

}  // namespace
