#include "core/stillframe/input_box_script.h"

#include <utility>

#include "core/stillframe/input_box.h"

namespace script_adapters {

input_box_script_t::input_box_script_t(std::shared_ptr<input_box_t> box) : box_(std::move(box)) {}

}  // namespace script_adapters
