// The Unicode input box under any keys: each byte is a key of the input-box
// handler, an edit started on the field, or a script deleting or making again
// the edited item or a completion item between keys. Whatever went, the box
// never keeps editing without an item, while editing its caret stays inside
// the text, and its completion column stays within its count.

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/string_helper.h"
#include "core/script/script_variable.h"
#include "core/stillframe/input_box.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/stillframe_settings.h"
#include "fuzz_target.h"

namespace {

// Codes of the bytes: the input-box handler's keys, then edits started and
// a script's doings. Any other byte is typed.
enum Code : uint8_t {
    kApply = 1,
    kCancel,
    kDeleteBack,
    kDeleteForward,
    kClearText,
    kDeleteWordBack,
    kSelectPrevious,
    kSelectNext,
    kSelectFirst,
    kSelectLast,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kEdit,
    kEditEmpty,
    // The next byte picks the name group.
    kEditWithHelper,
    kDeleteField,
    kMakeField,
    kDeleteCompletion,
    // The next byte, taken as signed, is the limit.
    kMaxLength,
    // The next byte is the only disabled symbol.
    kDisable,
    // The script property "enable" set to false.
    kDisableEditing,
    // The next two bytes are one UTF-16 unit.
    kWideCharacter,
};

// The keys' operations, in the order of their codes.
using Step = void (input_box_t::*)();
constexpr Step kKeys[] = {
    &input_box_t::apply,
    &input_box_t::cancel,
    &input_box_t::delete_back,
    &input_box_t::delete_forward,
    &input_box_t::clear_text,
    &input_box_t::delete_word_back,
    &input_box_t::select_previous_helper,
    &input_box_t::select_next_helper,
    &input_box_t::select_first_helper,
    &input_box_t::select_last_helper,
    &input_box_t::cursor_left,
    &input_box_t::cursor_right,
    &input_box_t::cursor_home,
    &input_box_t::cursor_end,
};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kEnd, "a code without its key");

constexpr const char* kField = "field";
constexpr int32_t kShownLimit = 6;

// The current scene's objects, the same for every kind.
class SceneNames : public StringHelper::SceneNames {
public:
    int32_t object_count(int32_t) override { return static_cast<int32_t>(names_.size()); }
    std::string object_name(int32_t, int32_t index) override { return names_[static_cast<size_t>(index)]; }
    void append_npc_randomization_names(NameList&) override {}

private:
    std::vector<std::string> names_ = {"barrel", "crate", "barrel_big", "$start", "old_bar",
                                       "bar1",   "bar2",  "bar3",       "bar4",   "bar5",
                                       "bar6",   "bar7",  "a.b.c",      "NULL",   "|bar"};
};

OverlayOwner& overlay() {
    static OverlayOwner owner;
    return owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    static ScopedInstance<RenderOverlay> installed_overlay{&overlay()};
    static SceneNames scene;
    static ScopedInstance<StringHelper::SceneNames> installed_scene{&scene};
    stillframe_settings().sf_helper.sf_helper_def_count = kShownLimit;
    StillFrameData& frames = overlay().still_frames;
    frames.create(kField);

    input_box_t box;
    ScriptVariable variable("name");
    const std::string keys = input.text();
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint8_t key = static_cast<uint8_t>(keys[i]);
        const uint8_t next = i + 1 < keys.size() ? static_cast<uint8_t>(keys[i + 1]) : 0;
        if (key >= kApply && key <= kEnd) {
            (box.*kKeys[key - kApply])();
        } else if (key == kEdit || key == kEditEmpty) {
            box.edit(frames.find(kField), &variable, key == kEditEmpty);
        } else if (key == kEditWithHelper) {
            box.edit_with_helper(frames.find(kField), &variable, false, next % 6);
            ++i;
        } else if (key == kDeleteField) {
            frames.delete_by_name(kField);
        } else if (key == kMakeField) {
            if (!frames.find(kField)) frames.create(kField);
        } else if (key == kDeleteCompletion) {
            frames.delete_by_name("sf_helper_item_0");
        } else if (key == kMaxLength) {
            box.max_length = static_cast<int8_t>(next);
            ++i;
        } else if (key == kDisable) {
            box.disabled_symbols = std::string(1, static_cast<char>(next));
            ++i;
        } else if (key == kDisableEditing) {
            box.editing = false;
        } else if (key == kWideCharacter) {
            const uint8_t last = i + 2 < keys.size() ? static_cast<uint8_t>(keys[i + 2]) : 0;
            box.insert_char(static_cast<uint32_t>(next) | static_cast<uint32_t>(last) << 8);
            i += 2;
        } else {
            box.insert_char(key);
        }
        if (box.editing && box.item_name.empty()) fuzz_fault("the box edits without an item");
        if (box.editing && (box.cursor < 0 || box.cursor > static_cast<int32_t>(box.text.size())))
            fuzz_fault("the caret left the text");
        if (box.helper().shown.count() > kShownLimit + 1)
            fuzz_fault("the completion column passed its count");
        // The field, and a text and a background for each entry shown.
        if (frames.count() > 1 + 2 * (kShownLimit + 1)) fuzz_fault("completion items were left behind");
    }
    box.cancel();
    frames.clear();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    const auto keys = [](std::initializer_list<uint8_t> codes, const std::string& typed = std::string()) {
        return std::string(codes.begin(), codes.end()) + typed;
    };
    std::vector<std::string> seeds;
    // The field deleted between keys, then a new field edited and applied.
    seeds.push_back(keys({kEditEmpty}) + "ba" + keys({kDeleteField}) + "x" +
                    keys({kApply, kMakeField, kEditEmpty}) + "ok" + keys({kApply}));
    // Completions chosen, one of them deleted behind the box's back.
    seeds.push_back(
        keys({kEditWithHelper, 3}) + "bar" +
        keys({kSelectNext, kSelectNext, kDeleteCompletion, kSelectPrevious, kSelectLast, kApply}));
    // A length limit, a disabled symbol, caret moves and deletions.
    seeds.push_back(keys({kMaxLength, 3, kDisable, '.', kEdit}) + "abcd." +
                    keys({kLeft, kLeft, kDeleteBack, kHome, kDeleteForward, kEnd, kDeleteWordBack, kClearText,
                          kWideCharacter, 0x16, 0x04, kCancel}));
    // Editing switched off by a script, then keys and a new edit.
    seeds.push_back(keys({kEdit}) + "a.b." + keys({kDisableEditing}) + "c" +
                    keys({kDeleteWordBack, kEdit, kDeleteField, kCancel, kApply}));
    return seeds;
}
