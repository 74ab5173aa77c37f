/*
 * Numbers objects from one counter shared by the run and keeps the reference count, which starts
 * at one and deletes at zero.
 */
#include "platform/gfx/gfx_object.h"

namespace platform {

namespace {
uint64_t next_object_id = 1;
}

GfxObject::GfxObject() : id_(next_object_id++) {}

GfxObject::~GfxObject() = default;

uint32_t GfxObject::add_ref() {
    return ++refs_;
}

uint32_t GfxObject::release() {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

uint32_t GfxObject::ref_count() const {
    return refs_;
}

}  // namespace platform
