// The data form of a default model (".mx4"): vertex streams and indices of
// every element. The first input byte picks the header the data is read
// against (the crate's or the skinned model's); a data form read is written,
// and that reads back to the same bytes once the writer's name cut has
// nothing left to cut.

#include <cstring>
#include <string>
#include <vector>

#include "core/model/x4_model.h"
#include "fuzz_target.h"
#include "model_package/model_package.h"
#include "support/model_doubles.h"

namespace {

constexpr size_t kModelHeaderBytes = 60;

bool read_header(X4ModelDefault& model, uint8_t choice) {
    const std::string file = model_header_bytes(choice % 2 ? skinned_model() : crate_model());
    MemoryStream stream;
    const std::string body = file.substr(kModelHeaderBytes);
    stream.wrap(body.data(), static_cast<int32_t>(body.size()));
    return model.read(stream, true, "fuzzed") >= 0;
}

std::string written(X4ModelDefault& model) {
    MemoryStream stream;
    if (model.write(stream, false, "fuzzed") < 0) fuzz_fault("a data form read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzInput input(data + 1, size - 1);
    X4ModelDefault model;
    if (!read_header(model, data[0])) fuzz_fault("the fixture header can't be read");
    if (model.read(input.stream(), false, "fuzzed") >= 0) {
        const std::string first = written(model);
        X4ModelDefault again;
        if (!read_header(again, data[0])) fuzz_fault("the fixture header can't be read");
        MemoryStream stream;
        stream.wrap(first.data(), static_cast<int32_t>(first.size()));
        if (again.read(stream, false, "again") != static_cast<int32_t>(first.size()))
            fuzz_fault("a written data form can't be read");
        if (!some_name_ends_in_hide(again) && written(again) != first)
            fuzz_fault("a written data form reads back different");
        again.release("again");
    }
    model.release("fuzzed");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {std::string(1, '\0') + model_data_bytes(crate_model()),
            std::string(1, '\1') + model_data_bytes(skinned_model())};
}
