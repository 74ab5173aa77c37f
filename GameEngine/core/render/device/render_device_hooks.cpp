/*
 * Keeps the installed reload-events and window-host objects as plain pointers, null until one is
 * set.
 */
#include "core/render/device/render_device_hooks.h"

namespace {
DeviceReloadEvents* g_reload_events = nullptr;
DeviceWindowHost* g_window_host = nullptr;
}  // namespace

DeviceReloadEvents* DeviceReloadEvents::instance() { return g_reload_events; }

void DeviceReloadEvents::set_instance(DeviceReloadEvents* events) { g_reload_events = events; }

DeviceWindowHost* DeviceWindowHost::instance() { return g_window_host; }

// Replaces the earlier host without deleting it; passing null uninstalls it.
void DeviceWindowHost::set_instance(DeviceWindowHost* host) { g_window_host = host; }
