// Stored camera commands: any bytes read without fault; a record that reads
// stores again as 724 bytes with every number where it was and each text cut
// at its first zero (at most 127 characters), and that storing is stable.

#include <cstring>
#include <string>
#include <vector>

#include "core/character/camera/camera_stack.h"
#include "fuzz_target.h"

namespace {

// The four 128-byte texts: the word, then the target's and the centre's names.
constexpr size_t kTextOffsets[] = {4, 176, 304, 436, 564};
constexpr size_t kTextSize = 128;

std::string record_of(const CameraCommand& command) {
    MemoryStream stream;
    if (write_camera_command(stream, command) != CameraCommand::kRecordSize)
        fuzz_fault("a read command doesn't store as a full record");
    return stream_text(stream);
}

// The input's record as the writer gives it back: texts cut and zero-filled.
std::string expected_record(const std::string& input) {
    std::string record = input.substr(0, CameraCommand::kRecordSize);
    for (size_t offset : kTextOffsets) {
        const size_t length = strnlen(&record[offset], kTextSize - 1);
        std::memset(&record[offset + length], 0, kTextSize - length);
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    CameraCommand command;
    const int32_t got = read_camera_command(input.stream(), command);
    if (got < 0) return 0;
    if (got != CameraCommand::kRecordSize) fuzz_fault("a command read answers a partial size");
    const std::string record = record_of(command);
    if (record != expected_record(input.text())) fuzz_fault("a read command stores other bytes");
    MemoryStream again;
    again.wrap(record.data(), static_cast<int32_t>(record.size()));
    CameraCommand loaded;
    if (read_camera_command(again, loaded) != CameraCommand::kRecordSize || record_of(loaded) != record)
        fuzz_fault("a stored command reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    for (const char* text :
         {"[cam1]", "2:0.5[3 .cam1 r10,5 f20]", "b1[!trace *hero:spine @-40 $z5,2 t10 z-30 p1,2]"}) {
        CameraStack stack;
        if (!stack.parse(text)) continue;
        MemoryStream stream;
        for (const CameraCommand& command : stack.commands) write_camera_command(stream, command);
        seeds.push_back(stream_text(stream));
        stack.clear();
    }
    return seeds;
}
