/*
 * Checks that a RenderTextureSet names its slots as the table below says, and that the naming
 * survives a release. Names are compared slot by slot, then handlers registered in a test texture
 * manager are attached to the slots and given back, either through RenderCore or by destroying the
 * set. Reference counts, textures and the log show whether a handler was left behind.
 */
#include "core/render/resources/render_texture_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/render/frame/render_core.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/texture_doubles.h"

namespace {

struct SlotNaming {
    const char* name;
    int32_t kind;
    int32_t address;  // both selectors
};

// Slot by slot; slot 4 is never named.
const std::vector<SlotNaming> kSlots = {
    {"startuploading", 0, 3},
    {"loading", 0, 3},
    {"proc2DLightMask", 0, 3},
    {"procLightAttenuation", 0, 3},
    {nullptr, 0, 0},
    {"procNormalizerCubeMap", 1, 3},
    {"procSpecularmap", 0, 3},
    {"procGhostmap", 0, 3},
    {"procWhiteMap", 0, 1},
    {"procClearNormalMap", 0, 1},
    {"procClearCompressedNormalMap", 0, 1},
    {"debug_bricks", 0, 1},
    {"water20_wave", 0, 1},
    {"water20_normal", 0, 1},
    {"ProcMirror", 0, 0},
    {"ProcHDR1", 0, 0},
    {"ProcHDR2", 0, 0},
    {"ProcHDR3", 0, 0},
    {"ProcHDR4", 0, 0},
    {"ProcHDR5", 0, 0},
    {"ProcSHADOW1", 0, 1},
    {"ProcSHADOW2", 0, 1},
    {"ProcSHADOW3", 0, 1},
    {"ProcSHADOW4", 0, 1},
    {"ProcDepth", 0, 0},
    {"ProcPoissonDOF", 0, 0},
    {"procsavescreenshot", 0, 1},
    {"water_ls_x", 0, 1},
};

void expect_named_as_built(const RenderTextureSet& set) {
    // The loop below indexes kSlots by slot number, so a set that grew without the table must stop
    // here.
    ASSERT_EQ(static_cast<int32_t>(kSlots.size()), RenderTextureSet::kSlotCount);
    for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const SlotNaming& expected = kSlots[slot];
        const TextureRef& reference = set[slot];
        // A null name marks the slot that is left unnamed, which has to be empty and not in use.
        if (!expected.name) {
            EXPECT_EQ(reference.in_use, 0);
            EXPECT_TRUE(reference.name.empty());
            continue;
        }
        EXPECT_EQ(reference.in_use, 1);
        EXPECT_EQ(reference.name, expected.name);
        EXPECT_EQ(reference.base_name, expected.name);
        EXPECT_EQ(reference.kind, expected.kind);
        EXPECT_EQ(reference.address_u, expected.address);
        EXPECT_EQ(reference.address_v, expected.address);
        EXPECT_EQ(reference.option, 0);
        EXPECT_EQ(reference.handler, nullptr);
    }
}

class RenderTextureSetTest : public GfxDeviceTest {
protected:
    // Members are built in this order and destroyed in reverse, so the device exists before the
    // texture manager that takes it and outlives it.
    platform::GfxRef<platform::GfxDevice> device = make_device();
    // Made before the capture: building the render core's shader set logs.
    RenderCore core;
    LogCapture log;
    InstalledTextureManager textures{device.get()};
};

}  // namespace

TEST_F(RenderTextureSetTest, SlotsAreNamedWithTheirKindAndAddressing) {
    RenderTextureSet set;
    expect_named_as_built(set);
}

TEST_F(RenderTextureSetTest, ReleasingTheSetFreesEveryHandlerAndKeepsTheNaming) {
    // Lets the handlers load their textures as they are attached. Without it no texture would be
    // there, and the check after the release would prove nothing.
    textures.manager.set_allocated(true);
    for (const SlotNaming& slot : kSlots) {
        if (!slot.name) continue;
        std::string lower = slot.name;
        // Handlers are registered in lower case while the slots keep mixed case, since the lookup
        // ignores case. The cast to unsigned char matters because tolower is undefined for
        // negative values.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        textures.add(lower);
    }
    RenderTextureSet set;
    for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot) {
        // The unnamed slot takes part as well: a reference not in use allocates nothing and still
        // answers true.
        ASSERT_TRUE(set[slot].allocate(1, 0, 0, false)) << slot;
    }
    EXPECT_NE(set[RenderTextureSet::kWhiteMap].handler, nullptr);

    core.release_texture_refs(set);
    for (int32_t i = 0; i < textures.manager.handler_count(); ++i) {
        const DXTextureHandler* handler = textures.manager.handler_at(i);
        EXPECT_EQ(handler->reference_count, 0) << handler->name();
        EXPECT_EQ(handler->texture(), nullptr) << handler->name();
    }
    expect_named_as_built(set);

    // A second release finds nothing held, so it must neither log nor disturb the names.
    core.release_texture_refs(set);
    expect_named_as_built(set);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(RenderTextureSetTest, DestroyingAnAllocatedSetReleasesEverySlot) {
    textures.add("procwhitemap");
    textures.add("water_ls_x");
    {
        // The inner block ends the set while the manager and the log capture are still alive to
        // see its destructors.
        RenderTextureSet set;
        ASSERT_TRUE(set[RenderTextureSet::kWhiteMap].allocate(1, 0, 0, false));
        ASSERT_TRUE(set[RenderTextureSet::kWaterLsX].allocate(1, 0, 0, false));
    }
    // Slot 27 is reported before slot 8, as array elements are destroyed from last to first. The
    // messages show the names with the case they were set with, not the registered lower-case
    // ones.
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{
                  "Unreleased texture handler to [water_ls_x]. re-Call release from destructor",
                  "Unreleased texture handler to [procWhiteMap]. re-Call release from destructor"}));
    EXPECT_EQ(textures.find("procwhitemap")->reference_count, 0);
    EXPECT_EQ(textures.find("water_ls_x")->reference_count, 0);
}
