#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/render/video_settings.h"

// The owner of the graphics device: its video modes, the device's state and
// the frame's present. The device itself comes with the graphics layer.
class RenderDevice : public EngineSingleton<RenderDevice> {
public:
    static constexpr int32_t kSafeMode = 0;
    static constexpr int32_t kUserMode = 1;

    RenderDevice() = default;
    virtual ~RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    virtual bool initialize();

    // The active video record: safe (0), user (1) or spare (2).
    VideoSettings& current_mode() { return video_modes_[current_mode_]; }
    VideoSettings& video_mode(int32_t index) { return video_modes_[index]; }

    int32_t desktop_width() const { return desktop_width_; }
    int32_t desktop_height() const { return desktop_height_; }
    void set_desktop_size(int32_t width, int32_t height);

    // Whether a graphics device exists.
    virtual bool has_device() const;
    bool post_processing() const { return post_processing_; }

    // Shows the last frame again (an inactive window in windowed mode).
    virtual void repaint();
    // Presents the frame and checks for a lost device.
    virtual void end_frame();
    // Releases the device; there is none afterwards.
    virtual void release_device();
    virtual bool fill_present_parameters();
    // Resets the device with the present parameters; false leaves it lost.
    virtual bool reset_device();
    virtual void restore_render_resources();

private:
    bool post_processing_ = false;
    int32_t desktop_width_ = 1024;
    int32_t desktop_height_ = 768;
    VideoSettings video_modes_[3];
    int32_t current_mode_ = kUserMode;
};
