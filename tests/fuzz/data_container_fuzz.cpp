// Data containers: the count, then named items with their sizes and bytes.
// What is read writes, reads and writes again to the same bytes, and every
// item is found by its name.

#include <string>
#include <vector>

#include "core/foundation/data_container.h"
#include "fuzz_target.h"
#include "support/container_file.h"

namespace {

std::string written(const DataContainer& container) {
    MemoryStream stream;
    if (container.write(stream) < 0) fuzz_fault("a container read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    DataContainer container(0, "fuzz");
    if (container.read(input.stream()) < 0) return 0;
    for (int32_t i = 0; i < container.item_count(); ++i) container.find_item(container.item(i).name.c_str());

    const std::string first = written(container);
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    DataContainer again(0, "again");
    if (again.read(stream) != static_cast<int32_t>(first.size()) || written(again) != first)
        fuzz_fault("a written container reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {
        container_file({}),
        container_file({{"alpha", "first item"}, {"beta", std::string(300, 'b')}, {"gamma", ""}}),
        container_file({{"", "no name"}, {std::string(127, 'n'), "longest name"}}),
    };
}
