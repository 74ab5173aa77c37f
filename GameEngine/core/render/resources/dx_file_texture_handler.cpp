#include "core/render/resources/dx_file_texture_handler.h"

#include "core/foundation/image_buffer.h"

DXFileTextureHandler::DXFileTextureHandler(const char* path) : DXTextureHandler(""), path_(path) {}

void DXFileTextureHandler::read_alpha_info() {}

bool DXFileTextureHandler::allocate() {
    return false;
}

DXPackedTextureHandler::DXPackedTextureHandler(const char* name) : DXTextureHandler(name) {}

void DXPackedTextureHandler::read_alpha_info() {}

bool DXPackedTextureHandler::allocate() {
    return false;
}

DXCompressedPackedTextureHandler::DXCompressedPackedTextureHandler(const char* name)
    : DXTextureHandler(name) {
    state_flags = 0;
}

DXCompressedPackedTextureHandler::~DXCompressedPackedTextureHandler() = default;

void DXCompressedPackedTextureHandler::read_alpha_info() {}

bool DXCompressedPackedTextureHandler::allocate() {
    return false;
}

int32_t DXCompressedPackedTextureHandler::get_pixel(float, float, bool) {
    return -1;
}

bool DXCompressedPackedTextureHandler::get_pixel3x3(int32_t[9], float, float, float, float, bool) {
    return false;
}

bool DXCompressedPackedTextureHandler::create_dynamic_texture(int32_t, int32_t) {
    return false;
}

void DXCompressedPackedTextureHandler::release_extra() {
    mask_.reset();
}

bool DXCompressedPackedTextureHandler::play_movie() {
    return false;
}

bool DXCompressedPackedTextureHandler::is_movie_loaded() {
    return false;
}

ImageBuffer* DXCompressedPackedTextureHandler::get_mask_image() {
    return mask_.get();
}

bool DXCompressedPackedTextureHandler::upload_uncompressed(ImageBuffer&) {
    return false;
}

DXMovieTextureHandler::DXMovieTextureHandler(const char* name) : DXTextureHandler(name) {
    state_flags = 0;
}

void DXMovieTextureHandler::read_alpha_info() {}

bool DXMovieTextureHandler::create_dynamic_texture(int32_t, int32_t) {
    return false;
}
