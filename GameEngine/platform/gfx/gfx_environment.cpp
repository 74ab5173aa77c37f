/*
 * Keeps one process-wide set of graphics settings, a list of failures to inject and a list of live
 * devices. Tests queue failures with fail_next, and take_failure uses them up, oldest match first.
 * Device loss is passed straight to the registered devices, which are held as plain pointers and
 * so must be removed before they die.
 */
#include "platform/gfx/gfx_environment.h"

#include <algorithm>
#include <cctype>

#include "platform/gfx/gfx_device.h"

namespace platform {

bool parse_gfx_renderer(const std::string& text, GfxRenderer& renderer) {
    std::string lower;
    // The cast matters because tolower is undefined for negative char values.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "auto") {
        renderer = GfxRenderer::kAuto;
    } else if (lower == "opengl") {
        renderer = GfxRenderer::kOpenGl;
    } else if (lower == "memory") {
        renderer = GfxRenderer::kMemory;
    } else {
        return false;
    }
    return true;
}

GfxEnvironment& GfxEnvironment::instance() {
    // Never destroyed: devices released by other static objects at exit
    // still find it.
    static GfxEnvironment* environment = new GfxEnvironment();
    return *environment;
}

GfxEnvironment::GfxEnvironment() {
    // Must come first, since reset turns the recorder on and pacing off.
    reset();
    // Records cost memory and time on every call: only tests ask for them.
    recorder_.set_enabled(false);
    // The game's headless frames keep the refresh target; tests' do not wait.
    headless_pacing_ = true;
}

void GfxEnvironment::reset() {
    adapters_ = {default_adapter_description()};
    renderer_ = GfxRenderer::kMemory;
    runtime_available_ = true;
    gl_available_ = true;
    display_memory_available_ = true;
    recorder_.clear();
    recorder_.set_enabled(true);
    injections_.clear();
    video_memory_cap_ = 0;
    texture_row_padding_ = 0;
    headless_pacing_ = false;
}

void GfxEnvironment::set_adapters(std::vector<AdapterDescription> adapters) {
    adapters_ = std::move(adapters);
}

void GfxEnvironment::fail_next(GfxFailKind kind, uint32_t count, Result result, int32_t pool) {
    // A stored zero would wrap to 4294967295 at the first decrement in take_failure.
    if (count == 0) return;
    injections_.push_back(Injection{kind, count, result, pool});
}

Result GfxEnvironment::take_failure(GfxFailKind kind, int32_t pool) {
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (it->kind != kind) continue;
        if (it->pool != kAnyPool && it->pool != pool) continue;
        Result result = it->result;
        // With a count of 2, two matching calls fail and the second erases the entry. The result
        // is copied beforehand because erasing invalidates the iterator.
        if (--it->count == 0) injections_.erase(it);
        return result;
    }
    return kOk;
}

void GfxEnvironment::lose_devices(uint32_t lost_answers, Result after) {
    for (GfxDevice* device : devices_) device->lose(lost_answers, after);
}

void GfxEnvironment::add_device(GfxDevice* device) {
    devices_.push_back(device);
}

void GfxEnvironment::remove_device(GfxDevice* device) {
    // Keeps the remaining order, so last_device still gives the newest; an unlisted device changes
    // nothing.
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

}  // namespace platform
