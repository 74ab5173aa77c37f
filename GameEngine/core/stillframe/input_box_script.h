#pragma once

#include <memory>

class input_box_t;

namespace script_adapters {

// The script class "unicode_edit_t" around the overlay's input box.
class input_box_script_t {
public:
    explicit input_box_script_t(std::shared_ptr<input_box_t> box);

private:
    std::shared_ptr<input_box_t> box_;
};

}  // namespace script_adapters
