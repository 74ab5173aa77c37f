// The saved record of a grid object: a record read back is written to the
// bytes it was read from (but for the registered mark, which a load drops),
// and steering along what it holds stays inside its cells and points.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/character/grid_object.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/object_repository.h"
#include "core/model/x4_model.h"
#include "fuzz_target.h"
#include "grid_package/grid_package.h"

namespace {

// The repository every grid registers in and a loaded record "grid_hall" of
// a corridor with a blocked cell.
struct GridWorld {
    GridWorld() {
        ObjectRepository::set_instance(&repository);
        record.entry.flags &= ~kResourceUnavailable;
        record.entry.flags |= kResourceHeaderLoaded;
        auto model = std::make_unique<X4ModelGrid>();
        auto grid = std::make_unique<PathGridData>();
        MemoryStream stream;
        const std::string bytes =
            grid_stream_bytes(grid_from_map({"........#.", "..........", ".........."}));
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);
        if (grid->read_data(stream) < 0) fuzz_fault("the corridor grid does not read");
        model->grid = std::move(grid);
        record.entry.data = std::move(model);
    }
    ~GridWorld() { ObjectRepository::set_instance(nullptr); }

    ObjectRepository repository;
    PathGridRecord record{"grid_hall"};
};

GridWorld& world() {
    static GridWorld made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Grid grid(world().record, nullptr, "");
    const int32_t read = grid.load(input.stream());
    if (read < 0) return 0;

    std::string expected(reinterpret_cast<const char*>(data), static_cast<size_t>(read));
    uint16_t name_length = 0;
    std::memcpy(&name_length, expected.data(), sizeof(name_length));
    uint32_t flags = 0;
    std::memcpy(&flags, expected.data() + 2 + name_length, sizeof(flags));
    flags &= ~Grid::kRegistered;
    std::memcpy(&expected[2 + name_length], &flags, sizeof(flags));
    // A name cut short by a zero byte is written as the shorter name it reads as.
    const bool cut_name = std::memchr(expected.data() + 2, 0, name_length) != nullptr;
    MemoryStream written;
    if (!cut_name && (grid.save(written) != read || stream_text(written) != expected))
        fuzz_fault("a written grid differs from the record read");

    for (const Vector3& position : {Vector3{0.5f, 0.0f, 0.5f}, Vector3{7.5f, 0.0f, 1.5f}}) {
        grid.update_steering(position);
        if (grid.path_cells().count() > read) fuzz_fault("steering grew the path");
    }
    grid.get_points();
    grid.release();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    GridWorld& made = world();
    Grid routed(made.record, nullptr, "walker");
    const GridCellHandle start = routed.find_start_cell(Vector3{0.5f, 0.0f, 0.5f});
    const GridCellHandle goal = routed.find_cell_near(Vector3{9.5f, 0.0f, 2.5f}, Vector3{0.5f, 0.0f, 0.5f});
    routed.find_path(start, goal, 100.0f);
    routed.start_following(Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9.5f, 0.0f, 2.5f}});
    routed.update_steering(Vector3{2.5f, 0.0f, 0.5f});
    Grid direct(made.record, nullptr, "guard");
    const Vector3 list[] = {{0.5f, 0.0f, 0.5f}, {3.5f, 0.0f, 1.5f}};
    direct.set_points(list, 2, -1.0f);
    for (Grid* grid : {&routed, &direct}) {
        MemoryStream stream;
        grid->save(stream);
        seeds.push_back(stream_text(stream));
    }
    return seeds;
}
