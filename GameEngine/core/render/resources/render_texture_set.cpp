/*
 * Gives the render core's texture slots their names, kinds and address modes when the set is
 * constructed. Single textures come from a table, while the numbered HDR and shadow targets are
 * named in loops. Only the descriptions are stored here; handlers are looked up later, when a
 * reference is allocated.
 */
#include "core/render/resources/render_texture_set.h"

#include "core/foundation/fixed_text.h"

namespace {

// Address selectors of the render device's address-mode table.
constexpr int32_t kClamp = 0;
constexpr int32_t kWrap = 1;
constexpr int32_t kBorder = 3;

}  // namespace

RenderTextureSet::RenderTextureSet() {
    struct Named {
        int32_t slot;
        const char* name;
        int32_t kind;
        int32_t address;
    };
    // Slot kUnused has no row. The spelling may differ in case from the handler's own name, as
    // TextureRef::try_allocate lowers the name before its lookup.
    static const Named kNamed[] = {
        {kStartupLoading, "startuploading", TextureRef::kKind2D, kBorder},
        {kLoading, "loading", TextureRef::kKind2D, kBorder},
        {kLightMask2D, "proc2DLightMask", TextureRef::kKind2D, kBorder},
        {kLightAttenuation, "procLightAttenuation", TextureRef::kKind2D, kBorder},
        {kNormalizerCubeMap, "procNormalizerCubeMap", TextureRef::kKindCube, kBorder},
        {kSpecularMap, "procSpecularmap", TextureRef::kKind2D, kBorder},
        {kGhostMap, "procGhostmap", TextureRef::kKind2D, kBorder},
        {kWhiteMap, "procWhiteMap", TextureRef::kKind2D, kWrap},
        {kClearNormalMap, "procClearNormalMap", TextureRef::kKind2D, kWrap},
        {kClearCompressedNormalMap, "procClearCompressedNormalMap", TextureRef::kKind2D, kWrap},
        {kDebugBricks, "debug_bricks", TextureRef::kKind2D, kWrap},
        {kWaterWave, "water20_wave", TextureRef::kKind2D, kWrap},
        {kWaterNormal, "water20_normal", TextureRef::kKind2D, kWrap},
        {kMirror, "ProcMirror", TextureRef::kKind2D, kClamp},
        {kDepth, "ProcDepth", TextureRef::kKind2D, kClamp},
        {kPoissonDof, "ProcPoissonDOF", TextureRef::kKind2D, kClamp},
        {kSaveScreenshot, "procsavescreenshot", TextureRef::kKind2D, kWrap},
        {kWaterLsX, "water_ls_x", TextureRef::kKind2D, kWrap},
    };
    // The one address selector serves both u and v, and the load option is 0.
    for (const Named& named : kNamed)
        slots_[named.slot].set(named.kind, named.name, named.address, named.address, 0);

    Name128 name;
    // Numbering starts at 1: slot 15 becomes ProcHDR1 and slot 19 ProcHDR5. One buffer serves all
    // slots because set assigns the text to each reference's own name.
    for (int32_t slot = kHdrFirst; slot <= kHdrLast; ++slot) {
        name.format("ProcHDR%d", slot - kHdrFirst + 1);
        slots_[slot].set(TextureRef::kKind2D, name.c_str(), kClamp, kClamp, 0);
    }
    // Slot 20 becomes ProcSHADOW1 and slot 23 ProcSHADOW4; unlike the HDR targets, these wrap.
    for (int32_t slot = kShadowSplitFirst; slot <= kShadowSplitLast; ++slot) {
        name.format("ProcSHADOW%d", slot - kShadowSplitFirst + 1);
        slots_[slot].set(TextureRef::kKind2D, name.c_str(), kWrap, kWrap, 0);
    }
}
