#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/model/x4_model.h"

// A path grid that keeps its body as bytes.
class BytesGrid : public X4GridData {
public:
    int32_t read_data(DataStream& stream) override {
        body.assign(static_cast<size_t>(stream.remaining()), '\0');
        if (body.empty()) return 0;
        return stream.read(&body[0], static_cast<int32_t>(body.size()));
    }
    int32_t write_data(DataStream& stream) const override {
        return stream.write(body.data(), static_cast<int32_t>(body.size()));
    }
    void release_all() override { body.clear(); }

    std::string body;
};

class BytesGridServices : public GridDataServices {
public:
    std::unique_ptr<X4GridData> create_grid_data() override { return std::make_unique<BytesGrid>(); }
};

// Whether an element name still ends in "_hide" (its write cuts the suffix,
// so such a body does not write back the same bytes).
inline bool some_name_ends_in_hide(const X4ModelDefault& model) {
    for (const X4ModelElement& element : model.elements) {
        const size_t length = element.name.length();
        if (length >= 5 && std::strcmp(element.name.c_str() + length - 5, "_hide") == 0) return true;
    }
    return false;
}
