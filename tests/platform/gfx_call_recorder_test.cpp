/*
 * Checks that device calls are logged as text with their arguments and results, and that the log
 * stays within a limit. The first test drives a real frame through a device and compares the
 * fixture's recorder with the expected lines; the second feeds a recorder of its own by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/call_recorder.h"
#include "support/gfx_device_fixture.h"

using namespace platform;

class GfxCallRecorderTest : public GfxDeviceTest {};

TEST_F(GfxCallRecorderTest, RecordsAFrameCallByCallWithItsArguments) {
    GfxRef<GfxDevice> device = make_device(windowed_parameters(64, 32));
    ASSERT_TRUE(device);
    GfxRef<VertexBuffer> buffer;
    // 72 bytes hold three vertices at the stride of 24 used below, which is exactly one triangle.
    ASSERT_EQ(kOk, device->create_vertex_buffer(72, kUsageWriteOnly, 0, kPoolDefault, buffer));
    // Creating the device and the buffer is kept out of the log, so begin_scene is entry 0.
    recorder().clear();

    device->begin_scene();
    device->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device->set_render_state(kRsCullMode, kCullNone);
    device->set_fvf(kFvfXyz | kFvfDiffuse);
    device->set_stream_source(0, buffer.get(), 0, 24);
    device->draw_primitive(kPrimitiveTriangleList, 0, 1);
    device->draw_primitive(kPrimitiveTriangleList, 1, 1);
    device->end_scene();
    Rect source{0, 0, 64, 32};
    device->present(&source, nullptr, nullptr);

    // The buffer is logged by its id, which is known only at run time.
    const std::string vb = "vertex_buffer#" + std::to_string(buffer->id());
    const std::vector<std::string> expected = {
        "begin_scene()",
        "clear(0, null, 1, 4278190080, 1, 0)",
        "set_render_state(22, 1)",
        "set_fvf(66)",
        "set_stream_source(0, " + vb + ", 0, 24)",
        "draw_primitive(4, 0, 1)",
        "draw_primitive(4, 1, 1)",
        "end_scene()",
        "present([0 0 64 32], null, null)",
    };
    EXPECT_EQ(expected, recorder().texts());
    EXPECT_EQ(2u, recorder().count("draw_primitive"));
    EXPECT_EQ("draw_primitive(4, 1, 1)", recorder().texts("draw_primitive").at(1));
    // The second draw reads past the buffer and is refused, as recorded.
    EXPECT_EQ(kErrInvalidCall, recorder().calls()[6].result);
    // Entry 5 is the draw from vertex 0, which fits the buffer exactly.
    EXPECT_EQ(kOk, recorder().calls()[5].result);
}

TEST_F(GfxCallRecorderTest, KeepsTheLatestCallsUpToItsLimit) {
    // A separate recorder, so the small limit leaves the fixture's own log alone.
    CallRecorder recorder;
    recorder.set_limit(3);
    for (int i = 0; i < 5; ++i) recorder.record("call", std::to_string(i));
    EXPECT_EQ((std::vector<std::string>{"call(2)", "call(3)", "call(4)"}), recorder.texts());
    // Five calls against a limit of three push out the two oldest.
    EXPECT_EQ(2u, recorder.dropped());
    recorder.set_enabled(false);
    recorder.record("other", "");
    EXPECT_EQ(0u, recorder.count("other"));
    recorder.clear();
    EXPECT_TRUE(recorder.calls().empty());
    // Clearing also sets the count of dropped calls back to zero.
    EXPECT_EQ(0u, recorder.dropped());
}
