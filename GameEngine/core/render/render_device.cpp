/*
 * Stores the desktop size and gives the device calls inert defaults: no device exists, while
 * start-up, present parameters and reset report success.
 */
#include "core/render/render_device.h"

bool RenderDevice::initialize() { return true; }

void RenderDevice::set_desktop_size(int32_t width, int32_t height) {
    desktop_width_ = width;
    desktop_height_ = height;
}

bool RenderDevice::has_device() const { return false; }

void RenderDevice::repaint() {}

void RenderDevice::end_frame() {}

void RenderDevice::release_device() {}

bool RenderDevice::fill_present_parameters() { return true; }

bool RenderDevice::reset_device() { return true; }

void RenderDevice::restore_render_resources() {}
