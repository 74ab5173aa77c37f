#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A surface's values as its files hold them.
struct PhysicsSurfaceFixture {
    std::string name = "wood";
    float dynamic_friction = 1.0f;
    float static_friction = 1.0f;
    float restitution = 0.0f;
    float dynamic_friction_v = 0.0f;
    float static_friction_v = 0.0f;
    std::array<float, 3> dir_of_anisotropy{1.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
    uint32_t friction_combine_mode = 0;
    uint32_t restitution_combine_mode = 0;
    std::array<float, 3> spring{0.0f, 0.0f, 0.0f};
};

// The ".mat" of a surface: its content as one compressed stream block, or
// as a stored one. The name keeps whatever length it is given.
std::string physics_surface_file(const PhysicsSurfaceFixture& surface, bool compressed = true);
// The content alone, without the block around it.
std::string physics_surface_content(const PhysicsSurfaceFixture& surface);

// The text source of a surface: one "key=value" line per position, the
// values as given so that a test can damage any of them.
class PhysicsSurfaceText {
public:
    explicit PhysicsSurfaceText(const PhysicsSurfaceFixture& surface = PhysicsSurfaceFixture());

    // The value text of a line (1..16); line 0 is the heading.
    PhysicsSurfaceText& set(int line, const std::string& value);
    // Replaces a whole line.
    PhysicsSurfaceText& set_line(int line, const std::string& text);
    // Keeps only the first count lines.
    PhysicsSurfaceText& cut(size_t count);

    std::string text() const;

private:
    std::vector<std::string> lines_;
};
