/*
 * Compares a default Material with a copy changed in one field at a time, and expects same_texture
 * to hold just when flags, colour, alpha and texture in use are all equal.
 */
#include "core/model/material.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Another kind of material the batch may hold.
class OtherMaterial : public BatchMaterial {
public:
    void apply(RenderStateCache& /*cache*/, ShaderSet* /*shaders*/) override {}
    // Agrees with everything, so the false expected at the end of the test has to come from
    // Material's own look at the other's kind.
    bool same_texture(const BatchMaterial& /*other*/) const override { return true; }
    TextureRef& texture() override { return texture_ref; }
    Vector3 color() const override { return {1.0f, 1.0f, 1.0f}; }
    float alpha() const override { return 1.0f; }

    TextureRef texture_ref;
};

TEST(Material, DrawsAlikeWithEqualFlagsColourAlphaAndTexture) {
    struct Case {
        const char* what;
        std::function<void(Material&)> change;
        bool alike;
    };
    const Case cases[] = {
        {"equal", [](Material&) {}, true},
        {"flags", [](Material& m) { m.flags = 1; }, false},
        {"colour",
         [](Material& m) {
             m.diffuse = {1.0f, 0.0f, 0.0f};
         },
         false},
        {"alpha", [](Material& m) { m.opacity = 0.5f; }, false},
        {"texture in use", [](Material& m) { m.texture_ref.in_use = 1; }, false},
    };
    for (const Case& c : cases) {
        Material material;
        Material other;
        c.change(other);
        EXPECT_EQ(material.same_texture(other), c.alike) << c.what;
        // A changed material still matches itself, so the false above comes from the difference
        // and not from the changed value.
        EXPECT_TRUE(other.same_texture(other)) << c.what;
    }

    Material material;
    OtherMaterial other;
    EXPECT_FALSE(material.same_texture(other));
}

}  // namespace
