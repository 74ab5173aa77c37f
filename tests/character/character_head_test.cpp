#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/character/character.h"
#include "support/animated_model_fixture.h"

namespace {

// The head point comes from the eye bone "bip01 head_cam", else the head bone,
// placed in the model's pose and raised by 0.1.
class CharacterHeadTest : public AnimatedModelTest {
protected:
    // Each bone sits at its own place in the model's space.
    void place_bones(const std::vector<std::string>& bones) {
        build_model(bones);
        for (size_t i = 0; i < bones.size(); ++i) {
            const float along = static_cast<float>(i + 1);
            animator().skeleton.bones[bone(bones[i].c_str())].world.position = {along, 1.5f, -along};
        }
        model.world_matrix.position = {10, 0, 20};
    }
};

// The bone listed second is the one that answers, at (2, 1.5, -2) in model space.
TEST_F(CharacterHeadTest, TheEyeBoneComesBeforeTheHeadBone) {
    const std::vector<std::vector<std::string>> skeletons = {
        {"bip01 head", "bip01 head_cam", "bip01 pelvis"},
        {"bip01 pelvis", "bip01 head"},
    };
    for (const std::vector<std::string>& bones : skeletons) {
        SCOPED_TRACE(bones[1]);
        place_bones(bones);
        Character character(model);
        const Vector3 point = character.get_head_point();
        EXPECT_NEAR(point.x, 12, 1e-5f);
        EXPECT_NEAR(point.y, 1.6f, 1e-5f);
        EXPECT_NEAR(point.z, 18, 1e-5f);
    }
}

}  // namespace
