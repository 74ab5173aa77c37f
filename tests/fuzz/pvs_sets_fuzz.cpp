// A scene's visible sets as saved: areas and portals, then the object
// records. What reads is written and read again to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/scene/pvs_system.h"
#include "fuzz_target.h"

namespace {

// Reads areas and portals, then objects, from one stream into a PvsSystem, saves it and checks
// that a second system read from that save writes the same bytes. The order is fixed on both
// sides: saved() writes areas before objects, and the object read starts where the area read
// stopped. The seeds come from a single system that grows between saves.
std::string saved(const PvsSystem& system) {
    MemoryStream stream;
    if (system.write_areas(stream) < 0 || system.write_objects(stream) < 0)
        fuzz_fault("visible sets read can't be written");
    return stream_text(stream);
}

IntersectionOBBox cube_at(float x, float half) {
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1);
    pose.position = Vector3{x, 0.0f, 0.0f};
    IntersectionOBBox box;
    box.set(pose, Vector3{half, half, half});
    return box;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    MemoryStream& stream = input.stream();
    PvsSystem system;
    if (system.read_areas(stream) < 0 || system.read_objects(stream) < 0) return 0;

    const std::string first = saved(system);
    PvsSystem again;
    MemoryStream in;
    in.wrap(first.data(), static_cast<int32_t>(first.size()));
    const int32_t areas_size = again.read_areas(in);
    // A failed object read needs no test of its own, as its negative result makes the sum fall
    // short of the size.
    if (areas_size < 0 || areas_size + again.read_objects(in) != static_cast<int32_t>(first.size()))
        fuzz_fault("written visible sets can't be read");
    if (saved(again) != first) fuzz_fault("written visible sets read back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    PvsSystem system;
    seeds.push_back(saved(system));

    for (const char* name : {"hall", "cellar"}) {
        system.areas.push_back(std::make_unique<PvsArea>(&system));
        PvsArea& area = *system.areas.back();
        area.name.assign(name);
        // The area is already in the list, so the size is 1 for the first and 2 for the second:
        // cubes at x = 10 and x = 20 with half sizes of 5, which meet at 15, where the portal's
        // box is put.
        area.volumes = {cube_at(static_cast<float>(system.areas.size()) * 10.0f, 5.0f)};
        area.linked_areas = {0};
        PvsObjectEntry entry;
        entry.index = 0;
        entry.name.assign("crate");
        area.hiding_objects = {entry};
    }
    // Needs both areas made; the second gets its own copy of the first one's list.
    system.areas[1]->excluded_objects = system.areas[0]->hiding_objects;
    system.portals.push_back(std::make_unique<PvsPortal>(&system));
    PvsPortal& portal = *system.portals.back();
    portal.name.assign("gate");
    portal.box = cube_at(15.0f, 1.0f);
    portal.door.index = 0;
    portal.door.name.assign("crate");
    portal.pairs[0] = {1, {0, 1}};
    portal.values[1] = 7;
    portal.first_list = {1};
    portal.second_list = {0};
    seeds.push_back(saved(system));

    auto record = std::make_unique<PvsObject>();
    record->handle = 3;
    record->parts.resize(2);
    record->parts[0].areas = {0, 1};
    record->parts[0].visible = 1;
    record->hiding_areas = {0};
    system.objects.push_back(std::move(record));
    // Adds an empty pointer, so the last seed has a slot without a record after the one that is
    // filled.
    system.objects.emplace_back();
    seeds.push_back(saved(system));
    return seeds;
}
