#pragma once

// The values of the active sky colour record that the renderer, the
// materials and the cameras read. The sky update copies them from the
// record; the configuration readers set the background colour.
struct SkyValues {
    // The eight post-process values.
    float colors[8] = {0.5f, 6.0f, 50.0f, 0.8f, 0.1f, -2.0f, 4.0f, 4.0f};
    // The three bloom values.
    float extra[3] = {0.4f, 1.0f, 0.9f};
    // Fog start and end; the end is also the far distance of visibility tests.
    float distances[2] = {1000.0f, 3000.0f};
    // The fog colour (the record's horizon colour), 0..1.
    float fog_color[3] = {0.85f, 0.85f, 0.85f};
    // Red, green, blue.
    float background[3] = {1.0f, 1.0f, 1.0f};
};

// The process-wide values.
SkyValues& sky_values();
