#pragma once

// The values of the active sky entry that the renderer and the cameras read.
// The global root holds them; the sky update copies them from the active
// entry, and the configuration readers set the background colour.
struct SkyValues {
    float colors[8] = {0.5f, 6.0f, 50.0f, 0.8f, 0.1f, -2.0f, 4.0f, 4.0f};
    float extra[3] = {0.4f, 1.0f, 0.9f};
    // The second is the far distance of visibility tests.
    float distances[2] = {1000.0f, 3000.0f};
    // Red, green, blue.
    float background[3] = {1.0f, 1.0f, 1.0f};
};

// The process-wide values.
SkyValues& sky_values();
