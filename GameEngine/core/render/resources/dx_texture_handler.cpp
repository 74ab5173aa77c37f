#include "core/render/resources/dx_texture_handler.h"

DXTextureHandler::DXTextureHandler(const char* name) : name_(name) {}

DXTextureHandler::~DXTextureHandler() {
    release_texture();
}

void DXTextureHandler::deallocate() {
    release_texture();
    release_extra();
}

void DXTextureHandler::release_texture() {
    last_use_time = -1.0;
    texture_.reset();
}

bool DXTextureHandler::load_from_memory(const void*, uint32_t, uint32_t) {
    return false;
}

void DXTextureHandler::read_alpha_info(const void*, uint32_t, DXTextureHandler&) {}

platform::GfxRef<platform::Texture> create_texture_with_fallback(const char*, uint32_t&, uint32_t&, uint32_t&,
                                                                 uint32_t&, platform::Format&,
                                                                 platform::Pool&) {
    return {};
}

const char* pool_name(uint32_t) {
    return "Unknown Pool";
}

const char* format_name(uint32_t) {
    return "Unknown Format";
}
