#include "core/sound/sound_device.h"

#include <gtest/gtest.h>

#include "support/sound_device_fixture.h"

TEST_F(SoundDeviceTest, FixtureMakesADeviceWithAnOutput) {
    ASSERT_NE(sound.output(), nullptr);
    sound.advance(0.5);
    EXPECT_EQ(sound.output()->frames(), 22050u);
}
