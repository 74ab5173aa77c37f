#include "core/physics/physics_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/text_lines.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/physics_surface_writer.h"
#include "support/resource_content.h"
#include "support/scoped_instance.h"

namespace {

// A surface database over a package holding the ".mat" files the test adds.
class SurfaceDatabaseTest : public ResourceContentTest {
protected:
    PhysicsSurface* load(const std::string& name, const std::string& file) {
        add(".mat", name, file);
        if (!build()) return nullptr;
        return surfaces.find_or_load(name.c_str());
    }

    LogCapture log;
    SurfaceDataManager surfaces;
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
    EXPECT_EQ(surfaces.count(), 2);
    EXPECT_NE(surfaces.find("default"), nullptr);
}

TEST_F(SurfaceDatabaseTest, AMissingSurfaceGetsTheNewRecordValuesAndOneWarning) {
    ASSERT_TRUE(build());
    const std::string warning =
        "Can't find physics surface with name [mud]. Create missed surface with default properties";
    PhysicsSurface* mud = surfaces.find_or_load("mud");
    ASSERT_NE(mud, nullptr);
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

TEST_F(SurfaceDatabaseTest, ADamagedResourceGivesTheNewRecordValues) {
    PhysicsSurfaceFixture f;
    f.dynamic_friction = 0.2f;
    const std::string content = physics_surface_content(f);
    PhysicsSurfaceFixture long_name;
    long_name.name.assign(128, 'x');
    struct Case {
        const char* name;
        std::string file;
    };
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
    EXPECT_EQ(surfaces.find_or_load("default")->material.restitution, 0.0f);

    surfaces.release();
    EXPECT_EQ(surfaces.count(), 0);
    EXPECT_EQ(surfaces.find_or_load("default")->material.restitution, 0.5f);
}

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
    EXPECT_EQ(s.name, "grass");
    EXPECT_EQ(s.material.dynamic_friction, 0.4f);
    EXPECT_EQ(s.material.static_friction, 0.6f);
    EXPECT_EQ(s.material.restitution, 0.2f);
    EXPECT_EQ(s.material.restitution_combine_mode, kCombineMultiply);
    EXPECT_EQ(s.material.friction_combine_mode, kCombineMin);
    EXPECT_EQ(s.material.flags, kMaterialSpring | kMaterialAnisotropic);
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

TEST(SurfaceText, WordsMustMatchExactlyAndMissingLinesFail) {
    struct Case {
        const char* what;
        PhysicsSurfaceText text;
        const char* error;  // "" when the import succeeds
        uint32_t restitution_mode;
    };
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
    EXPECT_EQ(surfaces.count(), 1);
}

}  // namespace
