#include "core/character/camera/camera_stack.h"

#include "core/foundation/data_stream.h"

int32_t write_camera_command(DataStream& /*stream*/, const CameraCommand& /*command*/) {
    return -1;
}
int32_t read_camera_command(DataStream& /*stream*/, CameraCommand& /*command*/) {
    return -1;
}

CameraStack::~CameraStack() {
    destroy();
}

bool CameraStack::parse(const char* /*text*/) {
    return false;
}

int32_t CameraStack::parse_entry(CameraCommand& /*command*/, const char* /*text*/, int32_t /*position*/) {
    return -1;
}

bool CameraStack::clear() {
    commands.free();
    return false;
}

void CameraStack::destroy() {
    commands.free();
}
