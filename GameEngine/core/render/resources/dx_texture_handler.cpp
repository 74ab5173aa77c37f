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
