#pragma once

// The camera controllers the root holds in place; their cameras come with
// the camera code.
struct CameraControllers {
    // Frees what the members hold; the last step of the process exit.
    void release_members() {}
};
