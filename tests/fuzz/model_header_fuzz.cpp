// Model headers (".mh4"): the whole header parser of every kind, and what
// it read written and read again to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "fuzz_target.h"
#include "model_package/model_package.h"
#include "support/light_records.h"
#include "support/model_doubles.h"

namespace {

// The header read into the record; its model written back, or "" when the read failed.
std::string read_and_write(X4ModelData& record, MemoryStream& stream) {
    if (read_model_header(stream, "fuzz", record) < 0) {
        // A refused header must leave the record empty, because the caller may use the same record
        // again.
        if (record.entry.data) fuzz_fault("a failed header read left a model behind");
        return std::string();
    }
    X4Model* model = model_of(record);
    if (!model) fuzz_fault("a header read gave no model");
    MemoryStream written;
    if (write_model_header(written, "fuzz", *model) < 0) fuzz_fault("a header read can't be written");
    // The model is released before the record lets go of it. The record is then empty again, ready
    // for the second read of the same run.
    model->release("fuzz");
    record.entry.data.reset();
    return stream_text(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static because the global instance keeps pointing at it after the run returns.
    static BytesGridServices grids;
    GridDataServices::set_instance(&grids);
    FuzzInput input(data, size);
    // The record is built on the registry, so the registry is declared first and destroyed last.
    RenderObjectRegistry registry;
    X4ModelData record("fuzz", registry);
    const std::string first = read_and_write(record, input.stream());
    if (first.empty()) return 0;

    MemoryStream again;
    again.write(first.data(), static_cast<int32_t>(first.size()));
    // Writing moves the position to the end, so the stream is rewound before it is read.
    again.set_position(0);
    // A failed second read gives "", which can't equal the non-empty first text, so this test also
    // reports a written header that can't be read.
    if (read_and_write(record, again) != first) fuzz_fault("a written header reads back different");
    return 0;
}

// One seed for each of the crate, skinned, sprite and grid models, and a crate with two light
// records, one with default fields and one of type 1.
std::vector<std::string> fuzz_seeds() {
    ModelFile lit = crate_model();
    lit.lights.push_back(LightRecordWriter::write(LightRecordFields()));
    LightRecordFields direct;
    direct.type = 1;
    direct.name = "sun";
    lit.lights.push_back(LightRecordWriter::write(direct));
    return {model_header_bytes(crate_model()), model_header_bytes(skinned_model()),
            model_header_bytes(sprite_model()), model_header_bytes(grid_model()), model_header_bytes(lit)};
}
