// Button-to-action bindings set as scripts set them ("custom_actions"),
// saved into the settings and read back as the next start reads them: every
// binding accepted reads back unchanged (an empty action as unbound), none
// refused is kept, and no other setting changes.
//
// Input: records of a u16 button length, the button, a u16 action length
// and the action, each length bounded by what remains.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/ini_file.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/input/input_devices.h"
#include "core/input/virtual_input.h"
#include "fuzz_target.h"
#include "support/binding_cases.h"

namespace {

using Bindings = std::map<std::string, std::string>;

// Replays pairs of button and action through set_action, notes those accepted, and follows them
// through a save, a written settings file and a second start. The installed IniFile links the
// steps: the first store must be in place for the save, and the second before the new setup is
// built. Reader takes apart the records that put_text builds for the seeds, so the two must keep
// the same layout.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    std::string text() {
        size_t length = byte();
        // The low byte comes first: bytes 5 and 1 give 5 + 256 = 261.
        length |= byte() << 8;
        // byte() stops at the end, so at_ never passes the size and the subtraction can't wrap.
        // With 10 bytes left, a length of 261 becomes 10.
        if (length > bytes_.size() - at_) length = bytes_.size() - at_;
        std::string out = bytes_.substr(at_, length);
        at_ += length;
        return out;
    }

private:
    // Past the end it gives 0 without advancing, so a record cut short yields an empty text.
    size_t byte() { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0; }

    // Held by reference, so the string must outlive the reader; don't pass a temporary.
    const std::string& bytes_;
    size_t at_ = 0;
};

void put_text(std::string& out, const std::string& text) {
    // Two bytes hold the length, so a text must stay below 65536 bytes to be read back whole.
    out += static_cast<char>(text.size() & 0xFF);
    out += static_cast<char>(text.size() >> 8);
    out += text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    IniFile store;
    IniFile::set_instance(&store);
    // An unrelated setting, planted so the loop at the end can tell whether saving the bindings
    // disturbed it.
    store.get_category("video").get_variable("renderer", false).set_string("auto");

    auto setup = std::make_shared<InputSystem::input_setup_t>();
    InputSystem::virtual_input_t virtual_input(std::make_shared<InputSystem::input_manager_t>(), setup);
    Bindings accepted;
    const std::string bytes = input.text();
    Reader reader(bytes);
    while (!reader.done()) {
        const std::string button = reader.text();
        const std::string action = reader.text();
        // A later accepted action replaces an earlier one for the same button, and a refused one
        // leaves the earlier in place; the setup must behave the same way.
        if (setup->set_action(button, action)) accepted[button] = action;
    }
    if (setup->bindings() != accepted) fuzz_fault("the bindings are not those accepted");
    virtual_input.save_custom_actions();
    MemoryStream file;
    if (store.write_all(file) < 0) fuzz_fault("the settings can't be written");

    IniFile next;
    MemoryStream written;
    written.wrap(reinterpret_cast<const char*>(file.buffer()), file.size());
    next.parse(written, false);
    IniFile::set_instance(&next);
    // The constructor alone has to pick up the bindings from the installed store, as nothing else
    // is called on this setup before it is compared.
    InputSystem::input_setup_t reread;
    // Both stores are locals, so the instance must not go on pointing at one after the return.
    IniFile::set_instance(nullptr);

    Bindings bound;
    for (const auto& [button, action] : accepted)
        if (!action.empty()) bound[button] = action;
    if (reread.bindings() != bound) fuzz_fault("a saved binding reads back different");
    for (int32_t i = 0; i < next.category_count(); ++i) {
        const IniCategory& category = next.category(i);
        const std::string name = category.name();
        if (name == "custom_actions") continue;
        // Any category besides these two fails as well, which catches a button or action whose
        // text turned into a section of its own.
        if (name != "video" || category.variable_count() != 1 ||
            std::string(text_or_empty(category.variable(0).value())) != "auto")
            fuzz_fault("a saved binding changed another setting");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    std::string all;
    for (const BindingCase& c : binding_cases()) {
        std::string one;
        put_text(one, c.button);
        put_text(one, c.action);
        seeds.push_back(one);
        all += one;
    }
    // All the cases in one input, so that the bindings also share one settings file.
    seeds.push_back(all);
    return seeds;
}
