// The still-frame loader over any table: the bytes are a variable record (the
// compiled form of a script table), whose "sf" child is loaded as rows of
// items on a 4:3 screen, then each row again onto its item on a wide screen.
// Nothing beyond the rows' items and text companions is made, and the
// physics bodies go with their items.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/render/device/render_device.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_loader.h"
#include "fuzz_target.h"
#include "support/variable_records.h"

namespace {

using R = VariableRecord;

// Rows refreshed at most, so that a long table stays a quick input.
constexpr int32_t kRefreshedRows = 8;

// A device that says it exists without making one, so textures are taken.
class ReadyDevice : public RenderDevice {
public:
    bool has_device() const override { return true; }
};

// What the loader reaches: the overlay with its loader and physics scene,
// the device's video mode, the locale texts and the physics engine.
struct Engine {
    Engine() {
        const std::string bytes = variable_record_bytes(R::array(
            "root", {R::array("menu", {R::wstring("start", u"Start"), R::wstring("exit", u"Exit")})}));
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (store.locales().read_single_file(stream, "locale", 0) < 0)
            fuzz_fault("the locale texts can't be read");
    }

    ReadyDevice device;
    ScopedInstance<RenderDevice> installed_device{&device};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    PhysicsEngine physics;
    ScopedInstance<PhysicsEngine> installed_physics{&physics};
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    OverlayOwner overlay;
    ScopedInstance<RenderOverlay> installed_overlay{&overlay};
};

Engine& engine() {
    static Engine made;
    return made;
}

void set_mode(int32_t width, int32_t height) {
    engine().device.current_mode().width = width;
    engine().device.current_mode().height = height;
}

R column(const std::string& key, std::vector<R> cells) {
    return R::array(key, std::move(cells));
}
R texts(const std::string& key, const std::vector<std::string>& values) {
    std::vector<R> cells;
    for (const std::string& value : values)
        cells.push_back(value.empty() ? R::empty("c") : R::string("c", value));
    return column(key, std::move(cells));
}
R numbers(const std::string& key, const std::vector<float>& values) {
    std::vector<R> cells;
    for (float value : values) cells.push_back(R::number_value("c", value));
    return column(key, std::move(cells));
}
R flags(const std::string& key, const std::vector<bool>& values) {
    std::vector<R> cells;
    for (bool value : values) cells.push_back(R::boolean("c", value));
    return column(key, std::move(cells));
}

// A variable "menu" whose table has these columns and the rectangle ones.
std::string table(std::vector<R> columns, size_t rows) {
    for (const char* key : {"u", "du", "v", "dv", "image_dx", "image_dy"})
        columns.push_back(numbers(key, std::vector<float>(rows, 64.0f)));
    return variable_record_bytes(R::array("menu", {R::array("sf", std::move(columns))}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Engine& made = engine();
    StillFrameData& frames = made.overlay.still_frames;
    ScriptVariable variable;
    if (variable.read_record(input.stream()) < 0) return 0;

    StillFrameLoader loader(frames);
    set_mode(1024, 768);
    loader.create_items(variable);
    ScriptVariable* sf = variable.test("sf") ? variable.find("sf") : nullptr;
    const int32_t rows = sf && sf->child_count() > 0 ? sf->child(0).child_count() : 0;
    if (frames.count() > 2 * rows) fuzz_fault("more items than rows and their texts");

    set_mode(1280, 720);
    for (int32_t row = 1; sf && row <= rows && row <= kRefreshedRows; ++row) {
        const std::string element = sf->child(0).child(row - 1).get_string();
        loader.replace_item(variable, element.c_str(), element.c_str(), row % 2 == 0);
    }
    if (frames.count() > 2 * (rows + kRefreshedRows)) fuzz_fault("a refresh made more than its row");
    frames.clear();
    made.overlay.physics.release();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    // Buttons with texts, tags, colours, effects and orders at the ends of the range.
    seeds.push_back(table(
        {texts("name", {"btn", "btn", "top", "bottom"}),
         column("tag", {R::number_value("c", 1), R::number_value("c", 2), R::empty("c"), R::empty("c")}),
         texts("image", {"button", "button", "board", "board"}),
         numbers("x", {100, 300, 0, 0}),
         numbers("dx", {200, 200, 10, 10}),
         numbers("order", {10, 20, 3e9f, -3e9f}),
         numbers("background", {0, 1, 2, 0}),
         texts("text", {"menu.start", "menu.exit", "menu.start", "menu.none"}),
         numbers("text_x", {4, 4, 4, 4}),
         numbers("text_dx", {180, 180, 0, 0}),
         texts("rgb", {"FF8000", "", "", "12345G"}),
         texts("trgb", {"", "00ff00", "", ""}),
         texts("effect", {"sepia", "bw", "", "glow"}),
         numbers("blur", {2, 0, 1e9f, 0}),
         numbers("show", {0.5f, 0, 0, 0}),
         numbers("hide", {0, 1, 0, 0}),
         numbers("txt_show", {1, 0, 0, 0}),
         numbers("anim_frames", {4, 0, -1, 0}),
         numbers("anim_speed", {12, 0, 1e30f, 0}),
         texts("style", {"", "", "#x", ""})},
        4));
    // Physics bodies, parents, scroll controllers, handlers and masks.
    seeds.push_back(
        table({texts("name", {"crate", "list", "ghost", "skipped"}),
               texts("image", {"board", "board", "board", "board"}),
               texts("physics", {"box", "", "sphere", ""}), numbers("mass", {2, 0, -1, 0}),
               flags("gravity", {true, false, true, false}), flags("simulate", {true, true, false, true}),
               texts("parent", {"", "crate", "nowhere", ""}), texts("scrollY", {"", "crate", "", ""}),
               texts("onDown", {"on_down", "", "", ""}), texts("mask_image", {"mask", "", "", ""}),
               numbers("mask_u", {16, 0, 0, 0}), numbers("mask_image_dx", {64, 0, 0, 0}),
               flags("attached", {true, false, false, false}), numbers("ax", {5, 0, 0, 0}),
               texts("particle", {"", "", "smoke", ""}), flags("ignore", {false, false, false, true})},
              4));
    // A table without its rectangle columns, and one without names.
    seeds.push_back(variable_record_bytes(
        R::array("menu", {R::array("sf", {texts("name", {"panel"}), texts("image", {"board"})})})));
    seeds.push_back(variable_record_bytes(R::array("menu", {R::array("sf", {texts("image", {"board"})})})));
    return seeds;
}
