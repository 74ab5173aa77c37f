// The header form of a default model's body (what follows the 60 bytes of a
// model header). A body read is written, and that reads back to the same
// bytes once the writer's name cut has nothing left to cut.

#include <cstring>
#include <string>
#include <vector>

#include "core/model/x4_model.h"
#include "fuzz_target.h"
#include "model_package/model_package.h"
#include "support/light_records.h"
#include "support/model_doubles.h"

namespace {

constexpr size_t kModelHeaderBytes = 60;

std::string written(X4ModelDefault& model) {
    MemoryStream stream;
    if (model.write(stream, true, "fuzzed") < 0) fuzz_fault("a body read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    X4ModelDefault model;
    const int32_t read = model.read(input.stream(), true, "fuzzed");
    if (read >= 0) {
        const std::string first = written(model);
        X4ModelDefault again;
        MemoryStream stream;
        stream.wrap(first.data(), static_cast<int32_t>(first.size()));
        if (again.read(stream, true, "again") != static_cast<int32_t>(first.size()))
            fuzz_fault("a written body can't be read");
        if (!some_name_ends_in_hide(again) && written(again) != first)
            fuzz_fault("a written body reads back different");
        again.release("again");
    }
    model.release("fuzzed");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    ModelFile lit = crate_model();
    lit.lights.push_back(LightRecordWriter::write(LightRecordFields()));
    std::vector<std::string> seeds;
    for (const ModelFile& file : {crate_model(), skinned_model(), lit})
        seeds.push_back(model_header_bytes(file).substr(kModelHeaderBytes));
    return seeds;
}
