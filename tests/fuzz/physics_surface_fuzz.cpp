// Physics surfaces: the compiled ".mat" record, written and read again to
// the same values, and the text source the import reads.

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/text_lines.h"
#include "core/physics/physics_surface.h"
#include "fuzz_target.h"
#include "physics_package/physics_surface_writer.h"

namespace {

// Tries the input with two readers. A surface taken by the compiled reader has its name length and
// spring pointer checked, then goes through written() and a second read, and same_values()
// compares the two objects instead of their bytes. The text import runs whatever the first reader
// returned. Its result isn't looked at, so that half only has to run through.
std::string written(const PhysicsSurface& surface) {
    MemoryStream out;
    if (write_physics_surface(surface, out) < 0) fuzz_fault("a surface read can't be written");
    return stream_text(out);
}

bool same_values(const PhysicsSurface& a, const PhysicsSurface& b) {
    // The spring is compared bit for bit, so a NaN equals itself, which == on floats would deny,
    // while 0.0 and -0.0 differ.
    return a.name == b.name && std::memcmp(&a.spring, &b.spring, sizeof(a.spring)) == 0 &&
           a.material.flags == b.material.flags &&
           (a.material.spring != nullptr) == (b.material.spring != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    PhysicsSurface surface("fuzz");
    if (read_physics_surface(input.stream(), surface) >= 0) {
        if (surface.name.length() > 127) fuzz_fault("a surface name overflows");
        // Both sides are reduced to true or false, so a pointer without the flag is a fault, and
        // so is the flag without a pointer.
        if ((surface.material.spring != nullptr) != ((surface.material.flags & kMaterialSpring) != 0))
            fuzz_fault("the spring pointer disagrees with the spring flag");
        const std::string first = written(surface);
        MemoryStream again;
        again.write(first.data(), static_cast<int32_t>(first.size()));
        again.set_position(0);
        PhysicsSurface reread("again");
        if (read_physics_surface(again, reread) < 0) fuzz_fault("a written surface can't be read");
        if (!same_values(surface, reread)) fuzz_fault("a written surface reads back different");
    }
    TextLines lines;
    lines.read(input.stream());
    PhysicsSurface imported("text");
    import_physics_surface(lines, imported);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    PhysicsSurfaceFixture spring;
    spring.name = "rubber";
    spring.flags = 4;
    spring.spring = {5.0f, 0.5f, 0.1f};
    PhysicsSurfaceFixture anisotropic;
    anisotropic.name = "ice";
    anisotropic.flags = 1;
    anisotropic.restitution_combine_mode = 3;
    // Compiled files and text sources are both seeded, so each reader starts from input in its own
    // form.
    return {physics_surface_file(PhysicsSurfaceFixture()), physics_surface_file(spring, false),
            physics_surface_file(anisotropic), PhysicsSurfaceText(spring).text(),
            PhysicsSurfaceText(anisotropic).text()};
}
