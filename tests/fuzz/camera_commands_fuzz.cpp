// Camera command texts: any text parses without fault; a text either gives
// at least one shot, each of which stores as a full record and reads back to
// the same bytes, or fails with no shot left.

#include <string>
#include <vector>

#include "core/character/camera/camera_stack.h"
#include "fuzz_target.h"

namespace {

std::string record_of(const CameraCommand& command) {
    MemoryStream stream;
    if (write_camera_command(stream, command) != CameraCommand::kRecordSize)
        fuzz_fault("a parsed shot doesn't store as a full record");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string text = input.text();
    CameraStack stack;
    if (!stack.parse(text.c_str())) {
        if (stack.count() != 0) fuzz_fault("a failed parse keeps shots");
        return 0;
    }
    if (stack.count() < 1) fuzz_fault("a parsed text has no shot");
    for (int32_t i = 0; i < stack.count(); ++i) {
        const std::string record = record_of(stack[i]);
        MemoryStream in;
        in.wrap(record.data(), static_cast<int32_t>(record.size()));
        CameraCommand loaded;
        if (read_camera_command(in, loaded) != CameraCommand::kRecordSize)
            fuzz_fault("a stored shot can't be read");
        if (record_of(loaded) != record) fuzz_fault("a stored shot reads back different");
    }
    stack.clear();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {"[cam1]",
            "2:0.5[3 .cam1 r10,5 f20]",
            "[3 cam1] 2:0.5[3 .cam2 r10,5 f20] b1[trace]",
            "[!.head *hero:50 @door:hinge $x30,4 $y t-5 z20 p10,-20]",
            "[c *hero *hero] [c @150 r,5 f]",
            "   \r\n",
            "[cam1",
            "[c t1.2.3 $q]]"};
}
