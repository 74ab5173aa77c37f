#include "core/render/resources/dx_texture_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/resources/texture_ref.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/texture_doubles.h"

namespace {

class DXTextureManagerTest : public GfxDeviceTest {
protected:
    // A reference in use, holding nothing yet.
    static void name_reference(TextureRef& reference, int32_t kind = TextureRef::kKind2D) {
        reference.set(kind, "ref", 1, 1, 0);
    }

    platform::GfxRef<platform::GfxDevice> device = make_device();
    LogCapture log;
    InstalledTextureManager textures{device.get()};
};

}  // namespace

TEST_F(DXTextureManagerTest, HandlersAreKeptSortedAndFoundByExactName) {
    for (const char* name : {"water", "brick", "sand", "brick"}) textures.add(name);
    ASSERT_EQ(textures.manager.handler_count(), 3);
    EXPECT_STREQ(textures.manager.handler_at(0)->name(), "brick");
    EXPECT_STREQ(textures.manager.handler_at(1)->name(), "sand");
    EXPECT_STREQ(textures.manager.handler_at(2)->name(), "water");

    DXTextureHandler* sand = textures.manager.get_handler("sand", DXTextureManager::kKindAnyFile, false);
    EXPECT_EQ(sand, textures.manager.handler_at(1));
    EXPECT_EQ(textures.manager.get_handler("sand", DXTextureManager::kKindAnyFile, true), sand);
    EXPECT_EQ(textures.manager.get_handler("Sand", DXTextureManager::kKindAnyFile, false), nullptr);
    EXPECT_EQ(textures.manager.get_handler("san", DXTextureManager::kKindAnyFile, false), nullptr);
    EXPECT_EQ(textures.manager.get_handler(nullptr, DXTextureManager::kKindAnyFile, false), nullptr);
}

TEST_F(DXTextureManagerTest, OpenTextureTypeTakesTheFirstReferencesKind) {
    FakeTextureHandler& cube = textures.add("cube");
    FakeTextureHandler& flat = textures.add("flat");
    flat.texture_type = DXTextureHandler::kType2D;
    TextureRef reference;
    TextureRef other;
    name_reference(reference, TextureRef::kKindCube);
    name_reference(other, TextureRef::kKindCube);

    ASSERT_TRUE(textures.manager.attach(reference, 0, &cube, 0));
    ASSERT_TRUE(textures.manager.attach(other, 0, &flat, 0));
    EXPECT_EQ(cube.texture_type, DXTextureHandler::kTypeCube);
    EXPECT_EQ(flat.texture_type, DXTextureHandler::kType2D);
    reference.release(false);
    other.release(false);
}

TEST_F(DXTextureManagerTest, UseFlagsGatherOnlyWhileUnreferenced) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef first;
    TextureRef second;
    TextureRef third;
    name_reference(first);
    name_reference(second);
    name_reference(third);

    ASSERT_TRUE(textures.manager.attach(first, 0x100, &rock, 0));
    ASSERT_TRUE(textures.manager.attach(second, 0x200, &rock, 0));
    EXPECT_EQ(rock.use_flags, 0x100u);
    first.release(false);
    second.release(false);
    ASSERT_TRUE(textures.manager.attach(third, 0x200000, &rock, 0));
    EXPECT_EQ(rock.use_flags, 0x200100u);
    third.release(false);
}

TEST_F(DXTextureManagerTest, AttachLoadsOnlyWhileTexturesAreAllocated) {
    struct Case {
        const char* what;
        bool allocated;
        bool caching;
        double last_use;
        uint32_t use_flags;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"allocated, caching off", true, false, -1.0, 0, true},
        {"not allocated", false, false, 0.0, 0, false},
        {"caching, never drawn", true, true, -1.0, 0, false},
        {"caching, drawn before", true, true, 0.0, 0, true},
        {"never aged", true, false, 0.0, DXTextureHandler::kUseNeverAged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledTextureManager local(device.get());
        FakeTextureHandler& rock = local.add("rock");
        local.manager.set_allocated(c.allocated);
        texture_settings().enable_texture_caching = c.caching;
        rock.last_use_time = c.last_use;
        rock.use_flags = c.use_flags;
        rock.release_deadline = 40.0;

        TextureRef reference;
        name_reference(reference);
        ASSERT_TRUE(local.manager.attach(reference, 0, &rock, 0));
        EXPECT_EQ(rock.texture() != nullptr, c.loads);
        EXPECT_EQ(rock.release_deadline, c.loads ? 0.0 : 40.0);
        reference.release(false);
    }
}

TEST_F(DXTextureManagerTest, FailedLoadAttachesNothing) {
    FakeTextureHandler& rock = textures.add("rock");
    rock.fail_load = true;
    textures.manager.set_allocated(true);
    TextureRef reference;
    name_reference(reference);

    EXPECT_FALSE(textures.manager.attach(reference, 0, &rock, 0));
    EXPECT_EQ(reference.handler, nullptr);
    EXPECT_EQ(rock.reference_count, 0);
}

TEST_F(DXTextureManagerTest, OccupiedSlotIsAReferenceOverload) {
    FakeTextureHandler& rock = textures.add("rock");
    FakeTextureHandler& sand = textures.add("sand");
    TextureRef reference;
    name_reference(reference);
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 0));
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 1));

    EXPECT_FALSE(textures.manager.attach(reference, 0, &sand, 0));
    EXPECT_FALSE(textures.manager.attach(reference, 0, &sand, 1));
    EXPECT_EQ(log.texts(),
              std::vector<std::string>(2, " Texture [ref] already allocated. Possible reference overload"));
    EXPECT_EQ(rock.reference_count, 2);
    EXPECT_EQ(sand.reference_count, 0);
    EXPECT_EQ(reference.handler, &rock);
    EXPECT_EQ(reference.frames[0], &rock);
    reference.release(false);
}

TEST_F(DXTextureManagerTest, FrameSlotPastTheListGrowsItWithEmptyEntries) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef reference;
    name_reference(reference);
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 3));
    ASSERT_EQ(reference.frames.count(), 3);
    EXPECT_EQ(reference.frames.capacity(), 4);
    EXPECT_EQ(reference.frames[0], nullptr);
    EXPECT_EQ(reference.frames[1], nullptr);
    EXPECT_EQ(reference.frames[2], &rock);
    EXPECT_TRUE(textures.manager.detach(reference, &rock, 3, false));
}

TEST_F(DXTextureManagerTest, DetachingWhatTheSlotDoesNotHoldIsRefused) {
    FakeTextureHandler& rock = textures.add("rock");
    FakeTextureHandler& sand = textures.add("sand");
    TextureRef reference;
    name_reference(reference);
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 0));

    EXPECT_FALSE(textures.manager.detach(reference, &sand, 0, false));
    EXPECT_FALSE(textures.manager.detach(reference, &rock, 1, false));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Texture [ref] not attached to [sand]",
                                                     "Texture [ref] not attached to [rock]"}));
    EXPECT_EQ(rock.reference_count, 1);
    EXPECT_EQ(reference.handler, &rock);
    reference.release(false);
}

TEST_F(DXTextureManagerTest, LastDetachWithDeallocationFreesTheTexture) {
    FakeTextureHandler& rock = textures.add("rock");
    textures.manager.set_allocated(true);
    TextureRef first;
    TextureRef second;
    name_reference(first);
    name_reference(second);
    ASSERT_TRUE(textures.manager.attach(first, 0, &rock, 0));
    ASSERT_TRUE(textures.manager.attach(second, 0, &rock, 0));
    ASSERT_NE(rock.texture(), nullptr);

    EXPECT_TRUE(textures.manager.detach(first, &rock, 0, true));
    EXPECT_NE(rock.texture(), nullptr);
    EXPECT_TRUE(textures.manager.detach(second, &rock, 0, true));
    EXPECT_EQ(rock.texture(), nullptr);
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_EQ(rock.last_use_time, -1.0);
}
