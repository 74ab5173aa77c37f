#include "core/render/resources/proc_tex_map.h"

#include <cstdio>

ProcTexMap::ProcTexMap(const char* name) : DXTextureHandler(name) {}

void ProcTexMap::describe(char* buffer, size_t size) const {
    if (buffer && size > 0) std::snprintf(buffer, size, "*** Procedural texture ***");
}

void ProcTexMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

bool Proc2DTexMap::allocate() {
    return false;
}

bool ProcCubeTexMap::allocate() {
    return false;
}

ProcWhiteMap::ProcWhiteMap() : Proc2DTexMap("procwhitemap") {}
void ProcWhiteMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = 0.5f;
    out[3] = 1.0f;
}

ProcGhostMap::ProcGhostMap() : Proc2DTexMap("procghostmap") {}
void ProcGhostMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

ProcSpecularNHxKMap::ProcSpecularNHxKMap() : Proc2DTexMap("procspecularmap") {}
void ProcSpecularNHxKMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

ProcSpotIntensityMap::ProcSpotIntensityMap() : Proc2DTexMap("proc2dlightmask") {}
void ProcSpotIntensityMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

ProcFalloffMap::ProcFalloffMap() : Proc2DTexMap("proclightattenuation") {}
void ProcFalloffMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

ProcNormalizerTexMap::ProcNormalizerTexMap() : ProcCubeTexMap("procnormalizercubemap") {}
void ProcNormalizerTexMap::evaluate(float out[4], const float*, const float*) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

int32_t procedural_texture_size(int32_t hint) {
    int32_t size = 1;
    while (size < hint && size < (1 << 30)) size *= 2;
    return size;
}
