#pragma once

// Checking of GL calls. When checks are on (debug builds, or switched on at
// run time), the first error at each call site is logged once with the device
// call it served; the game goes on either way.
namespace platform {

void set_gl_checks(bool on);
bool gl_checks_on();

// Reads and clears the GL error flags; logs the first error seen at this
// site. Returns false when there was an error.
bool gl_check_site(const char* file, int line, const char* device_call);

}  // namespace platform

#define GL_CHECK(device_call) \
    (::platform::gl_checks_on() ? ::platform::gl_check_site(__FILE__, __LINE__, device_call) : true)
