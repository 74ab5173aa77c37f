extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <cstring>
#include <luabind/luabind.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/model/sprite.h"
#include "core/scene/scene.h"
#include "core/script/script_api_registry.h"
#include "core/script/text_argument.h"
#include "game/game_services.h"
#include "game/screen_action_data.h"
#include "game/screen_action_state.h"
#include "game/screen_actions_script.h"

namespace {

// These texts are passed to log_error as the format itself, so a percent sign added to them would
// be taken as a conversion.
const char kNoScreen[] = "Can't access to current screen: Select screen first";
const char kNoLayer[] = "Select action first";

// New actions take their colour from this table in turn, as red, green, blue bytes.
const uint8_t kLayerPalette[16][3] = {
    {235, 26, 41},   {205, 49, 150},  {133, 34, 170},  {51, 0, 255},    {0, 234, 255},   {0, 255, 132},
    {204, 255, 0},   {255, 252, 0},   {255, 192, 0},   {255, 144, 0},   {197, 196, 250}, {250, 196, 238},
    {246, 178, 186}, {240, 246, 178}, {178, 246, 180}, {198, 178, 246},
};

bool name_before(const char* left, const char* right) {
    return std::strcmp(left, right) < 0;
}

// Inserts at the place that keeps the list sorted by name in byte order.
template <class T>
void insert_sorted(std::vector<T>& items, T item) {
    // The binary searches in find_screen and find_action depend on this order. Equal names are not
    // rejected here: callers look the name up first. An insertion may move the other items, so
    // pointers taken from the list earlier must not be used afterwards.
    auto place = std::lower_bound(items.begin(), items.end(), item, [](const T& a, const T& b) {
        return name_before(a.name.c_str(), b.name.c_str());
    });
    items.insert(place, std::move(item));
}

int32_t count_of(const std::vector<ScreenAction>& items) {
    return static_cast<int32_t>(items.size());
}

}  // namespace

// Asked for again on each call rather than cached, so the script object holds no pointer to a
// scene that may since have been replaced. Null without a current scene.
ScreenActionState* ScreenActionScript::state() const {
    Scene* scene = game_services().current_scene();
    return scene ? scene->screen_actions() : nullptr;
}

// May load the resource header as a side effect, since the state's screens() does so on demand.
ScreenActionList* ScreenActionScript::screens() const {
    ScreenActionState* actions = state();
    return actions ? actions->screens() : nullptr;
}

ScreenActionScreen* ScreenActionScript::selected_screen() const {
    ScreenActionState* actions = state();
    return actions ? actions->get_selected_screen() : nullptr;
}

// Resolves the stored layer name in whichever screen is selected now. An empty name or a name that
// screen lacks gives null without a log line, leaving the message to the caller; only a missing
// screen is logged here. The pointer leads into the screen's vector and is good until an action is
// added, removed or renamed.
ScreenAction* ScreenActionScript::current_layer() const {
    if (layer_name.empty()) return nullptr;
    ScreenActionScreen* screen = selected_screen();
    if (!screen) {
        log_error(kNoScreen);
        return nullptr;
    }
    const int32_t index = screen->find_action(layer_name.c_str());
    return index < 0 ? nullptr : &screen->items[index];
}

// Works on the named action without touching layer_name, so scripts can query other layers while
// one stays current. Both kinds of failure are logged here, so callers just return their fallback
// value.
ScreenAction* ScreenActionScript::layer_by_name(const char* name) const {
    ScreenActionScreen* screen = selected_screen();
    if (!screen) {
        log_error(kNoScreen);
        return nullptr;
    }
    const int32_t index = screen->find_action(text_or_empty(name));
    if (index >= 0) return &screen->items[index];
    log_error("Can't find action [%s]", text_or_empty(name));
    return nullptr;
}

void ScreenActionScript::show(bool on) {
    game_services().show_actions_screen(on);
}

// Gives the stored name as it is, without checking that the list still has such a screen and
// without loading the header.
std::string ScreenActionScript::screen() const {
    ScreenActionState* actions = state();
    return actions ? actions->selected.str() : std::string();
}

void ScreenActionScript::set_screen(const char* name) {
    game_services().select_actions_screen(name);
}

void ScreenActionScript::set_layer(const char* name) {
    ScreenActionState* actions = state();
    // Logged before the assignment, as the message needs the old layer name as well as the new
    // one.
    log_message("Select screen %s action from %s to %s", actions ? actions->selected.c_str() : "",
                layer_name.c_str(), text_or_empty(name));
    // The name is stored without a lookup. One that the selected screen lacks shows up later, when
    // current_layer returns null.
    layer_name.assign(text_or_empty(name));
}

// False means either hidden or no current layer; the two cases cannot be told apart from the
// result.
bool ScreenActionScript::layer_visible() const {
    const ScreenAction* action = current_layer();
    return action && (action->flags & ScreenAction::kHidden) == 0;
}

void ScreenActionScript::set_current_visible(bool visible) {
    ScreenAction* action = current_layer();
    if (!action) {
        log_error("To change action visibility select action first");
        return;
    }
    // Only the hidden bit changes, so other bits in flags survive. The bit is inverted with
    // respect to the argument: visible clears it.
    action->flags =
        visible ? (action->flags & ~ScreenAction::kHidden) : (action->flags | ScreenAction::kHidden);
    log_message("%s screen action grid [%s]", visible ? "Show" : "Hide", action->name.c_str());
}

// -1 tells a missing list from an empty one, which gives 0.
int32_t ScreenActionScript::screen_count() const {
    const ScreenActionList* list = screens();
    return list ? static_cast<int32_t>(list->screens.size()) : -1;
}

// Failures come back as the texts INVALID and INVALID_INDEX rather than as an empty string, so a
// script must not take the result for a real name unchecked.
std::string ScreenActionScript::screen_name(int32_t index) const {
    const ScreenActionList* list = screens();
    if (!list) {
        log_error("s_getScreenName:Can't operate with screens: load scene first");
        return "INVALID";
    }
    // Script indices start at 1: with three screens, 1 to 3 are accepted and 3 reads element 2.
    if (index < 1 || index > static_cast<int32_t>(list->screens.size())) {
        log_error("Fail get screen name: Invalid screen index %i", index);
        return "INVALID_INDEX";
    }
    return list->screens[index - 1].name.str();
}

bool ScreenActionScript::screen_test(const char* name) const {
    const ScreenActionList* list = screens();
    return list && list->find_screen(text_or_empty(name)) >= 0;
}

// Renaming moves the screen to its new place in the sorted list, because changing the name where
// it stands would break the binary search. The selection is stored by name, so it has to be set
// again afterwards.
bool ScreenActionScript::screen_rename(const char* name) {
    ScreenActionList* list = screens();
    if (!list) return log_error("s_changeScreenName:Can't operate with screens: load scene first");
    const ScreenActionScreen* selected = selected_screen();
    if (!selected) return log_error("s_changeScreenName: Can't rename screen: Select screen first");
    const Name128 wanted(text_or_empty(name));
    // Tested before the duplicate search, which would otherwise find the screen itself and refuse
    // a rename to its present name.
    if (selected->name == wanted) return true;
    if (list->find_screen(wanted.c_str()) >= 0) return log_error("can't rename screen: name already used");
    // The index is taken while the selected pointer is still good; after the move and the erase
    // below, that pointer must not be read.
    const int32_t index = list->find_screen(selected->name.c_str());
    // selected_screen has just found this name by the same search, so a miss here means that the
    // list no longer agrees with itself.
    if (index < 0) return log_error("PANIC: STRUCTURE BROKEN");
    ScreenActionScreen renamed = std::move(list->screens[index]);
    list->screens.erase(list->screens.begin() + index);
    renamed.name = wanted;
    insert_sorted(list->screens, std::move(renamed));
    // Must follow the insertion: the new name can be found in the list only from then on.
    game_services().select_actions_screen(wanted.c_str());
    return true;
}

// The new screen starts without actions and is not selected; a script sets the screen property for
// that.
bool ScreenActionScript::screen_add(const char* name) {
    ScreenActionList* list = screens();
    if (!list) return log_error("s_addScreen: Can't operate with screens: load scene first");
    if (list->find_screen(text_or_empty(name)) >= 0)
        return log_error("s_addScreen: can't add new screen: name already used");
    insert_sorted(list->screens, ScreenActionScreen(text_or_empty(name)));
    return true;
}

bool ScreenActionScript::screen_del() {
    ScreenActionList* list = screens();
    if (!list) return log_error("s_delScreen: Can't operate with screens: load scene first");
    const ScreenActionScreen* selected = selected_screen();
    if (!selected) return log_error("s_delScreen: Can't delete screen: Select screen first");
    const int32_t index = list->find_screen(selected->name.c_str());
    if (index < 0) return log_error("PANIC: STRUCTURE BROKEN");
    list->screens.erase(list->screens.begin() + index);
    // The stored selection still names the erased screen at this point, so the game is asked to
    // select none. layer_name is left as it was.
    game_services().select_actions_screen(nullptr);
    return true;
}

// -1 means no selected screen, 0 a screen without actions.
int32_t ScreenActionScript::layer_count() const {
    const ScreenActionScreen* screen = selected_screen();
    if (!screen) {
        log_error(kNoScreen);
        return -1;
    }
    return count_of(screen->items);
}

namespace {

// The action at the 1-based index of the selected screen, taken through the
// order's permutation when one is given; the refusal's text otherwise.
std::string layer_name_by_index(const ScreenActionScreen* screen, int32_t index, bool sorted) {
    // Null is accepted, so both callers can hand over selected_screen() unchecked.
    if (!screen) {
        log_error(kNoScreen);
        return "INVALID";
    }
    const int32_t count = count_of(screen->items);
    if (index < 1 || index > count) {
        log_error("Invalid action index %i (1..%i)", index, count);
        return "INVALID_INDEX";
    }
    // Unsorted access follows the stored name order, the same numbering that test and test_at
    // return.
    if (!sorted) return screen->items[index - 1].name.str();
    // Highest order first; equal orders keep name order.
    std::vector<int32_t> order(static_cast<size_t>(count));
    // The permutation starts as 0, 1, 2 and is sorted in place of the actions, whose stored order
    // has to stay by name. Orders 5, 9, 5 give the permutation 1, 0, 2, so index 1 names the
    // second action and index 2 the first.
    std::iota(order.begin(), order.end(), 0);
    // The stable sort is what keeps equal orders in name order; the comparison must stay strict
    // for the sort to be valid.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return screen->items[a].order > screen->items[b].order; });
    return screen->items[order[index - 1]].name.str();
}

}  // namespace

std::string ScreenActionScript::layer_name_at(int32_t index) const {
    return layer_name_by_index(selected_screen(), index, false);
}

std::string ScreenActionScript::layer_sorted_name(int32_t index) const {
    return layer_name_by_index(selected_screen(), index, true);
}

// An unknown name gives false without a log line, unlike layer_by_name, since asking is the
// purpose here.
bool ScreenActionScript::layer_test(const char* name) const {
    const ScreenActionScreen* screen = selected_screen();
    if (!screen) return log_error(kNoScreen);
    return screen->find_action(text_or_empty(name)) >= 0;
}

// Like screen_rename, takes the action out and inserts it again to keep the list sorted by name.
// Here the current layer is just the name kept in this object, so updating layer_name is enough to
// keep it current.
bool ScreenActionScript::layer_rename(const char* name) {
    const Name128 wanted(text_or_empty(name));
    // Compared with the stored name only, so this succeeds even when no screen is selected.
    if (layer_name == wanted) return true;
    ScreenActionScreen* screen = selected_screen();
    if (!screen) return log_error(kNoScreen);
    // Both checks come before the action is moved out, so a refused rename leaves the list
    // unchanged.
    if (screen->find_action(wanted.c_str()) >= 0)
        return log_error("Can't rename action [%s] to [%s]: Name already used", layer_name.c_str(),
                         wanted.c_str());
    const int32_t index = screen->find_action(layer_name.c_str());
    if (index < 0) return log_error("s_changeActionName: Can't get current action data");
    ScreenAction renamed = std::move(screen->items[index]);
    screen->items.erase(screen->items.begin() + index);
    renamed.name = wanted;
    insert_sorted(screen->items, std::move(renamed));
    layer_name = wanted;
    return true;
}

// The new action gets order 0, an empty grid and the hidden bit clear from its defaults. It does
// not become the current layer.
bool ScreenActionScript::layer_add(const char* name) {
    ScreenActionScreen* screen = selected_screen();
    if (!screen) return log_error("s_addAction: Can't access to current screen: Select screen first");
    if (screen->find_action(text_or_empty(name)) >= 0)
        return log_error("s_addAction: can't add new screen: name already used");
    ScreenAction action;
    action.name.assign(text_or_empty(name));
    // The colour depends on how many actions exist before the insertion: the first gets entry 0,
    // the seventeenth entry 0 again. After a deletion the count drops, so a colour still in use
    // can be handed out once more.
    const uint8_t* colour = kLayerPalette[screen->items.size() % 16];
    // Bytes become fractions of one: 51 is stored as 0.2 and 255 as 1.0.
    for (int32_t i = 0; i < 3; ++i) action.color[i] = colour[i] / 255.0f;
    insert_sorted(screen->items, std::move(action));
    return true;
}

bool ScreenActionScript::layer_del() {
    ScreenActionScreen* screen = selected_screen();
    if (!screen) return log_error("s_delAction: Can't delete action: Select screen first");
    if (layer_name.empty()) return log_error("s_delAction: select action before delete");
    const int32_t index = screen->find_action(layer_name.c_str());
    if (index < 0) return log_error("s_delAction: current action NOT FOUND");
    screen->items.erase(screen->items.begin() + index);
    // Cleared so that the deleted name does not stay current; until a new layer is set,
    // current_layer returns null.
    layer_name.clear();
    return true;
}

// layer_set_order refuses negative values, but set_layer_order does not, so -1 is a sure sign of
// failure only where scripts keep orders at 0 or above.
int32_t ScreenActionScript::layer_get_order() const {
    const ScreenAction* action = current_layer();
    if (!action) {
        log_error(kNoLayer);
        return -1;
    }
    return action->order;
}

// Keeps the order unique within the screen by refusing a value that another action holds. If A has
// 3 and B has 5, setting A to 5 fails and the message names B; setting A to 3 succeeds without a
// search.
bool ScreenActionScript::layer_set_order(int32_t order) {
    if (order < 0) return log_error("Can't set negative action order value");
    ScreenAction* action = current_layer();
    if (!action) return log_error(kNoLayer);
    if (action->order == order) return true;
    const ScreenActionScreen* screen = selected_screen();
    if (!screen) return log_error(kNoScreen);
    for (const ScreenAction& other : screen->items) {
        if (&other != action && other.order == order)
            return log_error("Can't set action [%s] order to [%i], already used by action [%s]",
                             action->name.c_str(), order, other.name.c_str());
    }
    action->order = order;
    return true;
}

// A missing action gives 0, which is also the order a new action starts with.
int32_t ScreenActionScript::get_layer_order(const char* name) const {
    const ScreenAction* action = layer_by_name(name);
    return action ? action->order : 0;
}

// Sets the value as given, without the range and uniqueness tests of layer_set_order. Equal orders
// are resolved by name: layer_sorted_name lists the earlier name first, while the topmost search
// lets the last one win.
bool ScreenActionScript::set_layer_order(const char* name, int32_t order) {
    ScreenAction* action = layer_by_name(name);
    if (!action) return false;
    action->order = order;
    return true;
}

int32_t ScreenActionScript::layer_get_x() const {
    const ScreenAction* action = current_layer();
    if (!action) {
        log_error(kNoLayer);
        return -1;
    }
    return action->help_x;
}

int32_t ScreenActionScript::layer_get_y() const {
    const ScreenAction* action = current_layer();
    if (!action) {
        log_error(kNoLayer);
        return -1;
    }
    return action->help_y;
}

bool ScreenActionScript::layer_set_xy(int32_t x, int32_t y) {
    // Both limits are inclusive and the same for x and y, so 0 and 1024 are accepted. The test
    // comes before the lookup, so bad values are reported even without a current layer.
    if (x < 0 || x > 1024 || y < 0 || y > 1024)
        return log_error("s_setActionHelpXY: Invalid x,y values: Out of bounds");
    ScreenAction* action = current_layer();
    if (!action) return log_error(kNoLayer);
    // Both values are checked by now, so the position is never half updated.
    action->help_x = x;
    action->help_y = y;
    return true;
}

// Takes cell coordinates, not pixels: x is a column from 0 to 255 and y a row from 0 to 191.
bool ScreenActionScript::layer_set(int32_t x, int32_t y, bool value) {
    // The grid does no checking of its own. Cell (255, 191) lies in word 7 * 192 + 191 = 1535, the
    // last one; column 256 would already lead to word 1536, past the array.
    if (x < 0 || x >= ScreenActionGrid::kColumns || y < 0 || y >= ScreenActionGrid::kRows)
        return log_error("s_setActionValue: Invalid x,y values: Out of bounds");
    ScreenAction* action = current_layer();
    if (!action) return log_error(kNoLayer);
    action->grid.set(x, y, value);
    return true;
}

// Components are stored without clamping or scaling. The colours given by layer_add lie between 0
// and 1.
bool ScreenActionScript::layer_set_color(float r, float g, float b) {
    ScreenAction* action = current_layer();
    if (!action) return log_error(kNoLayer);
    action->color[0] = r;
    action->color[1] = g;
    action->color[2] = b;
    return true;
}

// The component indexes the colour array directly and must be 0, 1 or 2; the script bindings fix
// it at compile time.
float ScreenActionScript::layer_get_color(int32_t component) const {
    const ScreenAction* action = current_layer();
    if (!action) {
        log_error(kNoLayer);
        return -1.0f;
    }
    return action->color[component];
}

// A missing action gives 0, the same as a component that really is 0; the logged error is what
// tells them apart.
float ScreenActionScript::get_layer_color(const char* name, int32_t component) const {
    const ScreenAction* action = layer_by_name(name);
    return action ? action->color[component] : 0.0f;
}

bool ScreenActionScript::get_layer_visible(const char* name) const {
    const ScreenAction* action = layer_by_name(name);
    return action && (action->flags & ScreenAction::kHidden) == 0;
}

bool ScreenActionScript::set_layer_visible(const char* name, bool visible) {
    ScreenAction* action = layer_by_name(name);
    if (!action) return false;
    // The same bit change as in set_current_visible, but for a named action and without a log
    // message on success.
    action->flags =
        visible ? (action->flags & ~ScreenAction::kHidden) : (action->flags | ScreenAction::kHidden);
    return true;
}

// Falls back to 0 for an unknown name, where layer_get_x gives -1 without a current layer.
int32_t ScreenActionScript::get_layer_x(const char* name) const {
    const ScreenAction* action = layer_by_name(name);
    return action ? action->help_x : 0;
}

int32_t ScreenActionScript::get_layer_y(const char* name) const {
    const ScreenAction* action = layer_by_name(name);
    return action ? action->help_y : 0;
}

// Finds the position through the sprite that has the screen's name, as actions hold no position
// for their screen. Axis 0 gives x, any other value y.
float ScreenActionScript::get_screen_position(int32_t index, int32_t axis) const {
    const std::string name = screen_name(index);
    GameObject* object = object_from_handle(game_services().find_sprite(name.c_str()));
    // The type has to be confirmed before the static_cast below, which checks nothing at run time.
    // A missing object or one of another type reads as position 0.
    if (!object || object->get_type() != kObjectSprite) return 0.0f;
    const Vector3& position = static_cast<Sprite*>(object)->world.position;
    return axis == 0 ? position.x : position.y;
}

void ScreenActionScript::begin_draw(bool set_cells) {
    game_services().begin_action_draw(set_cells);
}

void ScreenActionScript::end_draw() {
    game_services().finish_action_draw();
}

void ScreenActionScript::set_cursor(int32_t value) {
    game_services().set_screen_cursor(value);
}

bool ScreenActionScript::export_actions() {
    log_message("Export scene actions");
    return false;
}

// Adding 1 turns the list index into a script index and turns -1, for no match, into 0. The result
// fits layer_name, not layer_sorted_name, which counts in another order.
int32_t ScreenActionScript::test() const {
    const ScreenActionScreen* screen = selected_screen();
    return screen ? 1 + screen->topmost_available() : 0;
}

// Takes pixels of the virtual screen: x = 10, y = 7 falls in column 2, row 1.
int32_t ScreenActionScript::test_at(double x, double y) const {
    // Each cell covers 4 x 4 pixels.
    constexpr double kCell = 4.0;
    // Tested on the doubles, before the conversion: casting drops the fraction toward zero, so x =
    // -1 would become -0.25 and then column 0. The upper limits, 1024 and 768, are themselves
    // outside.
    const bool inside =
        x >= 0.0 && x < ScreenActionGrid::kColumns * kCell && y >= 0.0 && y < ScreenActionGrid::kRows * kCell;
    const ScreenActionScreen* screen = inside ? selected_screen() : nullptr;
    if (!screen) return 0;
    return 1 + screen->topmost_available_at(static_cast<int32_t>(x / kCell), static_cast<int32_t>(y / kCell));
}

void ScreenActionScript::show_cursor(bool show) {
    game_services().set_show_cursor(show);
}

ScreenActionScript::AspectRatio ScreenActionScript::aspect_ratio() const {
    int32_t width = 0;
    int32_t height = 0;
    game_services().video_mode_size(width, height);
    // Guards the division, and lets an unknown size count as wide.
    if (height <= 0) return k16x9;
    const double ratio = static_cast<double>(width) / height;
    // Both limits are exclusive. 1024 x 768 gives 1.33 and 1280 x 1024 gives 1.25, both k3x4; 1920
    // x 1080 gives 1.78 and so k16x9. Sizes narrower than 1.2 also end up as k16x9.
    return ratio > 1.2 && ratio < 1.4 ? k3x4 : k16x9;
}

// The zeros are what the script sees if the service sets no size.
int32_t ScreenActionScript::screen_width() const {
    int32_t width = 0;
    int32_t height = 0;
    game_services().video_mode_size(width, height);
    return width;
}

int32_t ScreenActionScript::screen_height() const {
    int32_t width = 0;
    int32_t height = 0;
    game_services().video_mode_size(width, height);
    return height;
}

// One object for the whole program, created at the first call. The current layer name lives in it,
// not in the Lua state.
ScreenActionScript& screen_action_script() {
    static ScreenActionScript script;
    return script;
}

namespace {

// Members that take a name read it through text_argument.
template <class Result, Result (ScreenActionScript::*kMember)(const char*)>
Result with_name(ScreenActionScript& self, const luabind::object& name) {
    // The temporary string lives until the call returns, so the member may use the pointer during
    // the call but must copy what it wants to keep.
    return (self.*kMember)(text_argument(name).c_str());
}

// A separate template because a pointer to a const member has a different type from the one
// with_name accepts.
template <class Result, Result (ScreenActionScript::*kMember)(const char*) const>
Result with_name_const(const ScreenActionScript& self, const luabind::object& name) {
    return (self.*kMember)(text_argument(name).c_str());
}

const char* actions_class(const ScreenActionScript&) {
    return "ScreenActions";
}

void set_screen(ScreenActionScript& self, const luabind::object& name) {
    // Kept in a local so that the pointer stays good for the call. An empty text is passed on as
    // null, meaning no screen.
    const std::string text = text_argument(name);
    self.set_screen(text.empty() ? nullptr : text.c_str());
}

std::string get_layer(const ScreenActionScript& self) {
    return self.layer();
}

void set_layer(ScreenActionScript& self, const luabind::object& name) {
    self.set_layer(text_argument(name).c_str());
}

// Written out because with_name handles only members whose sole argument is the name.
bool set_named_order(ScreenActionScript& self, const luabind::object& name, int32_t order) {
    return self.set_layer_order(text_argument(name).c_str(), order);
}

bool set_named_visible(ScreenActionScript& self, const luabind::object& name, bool visible) {
    return self.set_layer_visible(text_argument(name).c_str(), visible);
}

// The component is a template argument, so each instance is a plain function that can be
// registered under its own script name.
template <int32_t kComponent>
float current_color(const ScreenActionScript& self) {
    return self.layer_get_color(kComponent);
}

template <int32_t kComponent>
float named_color(const ScreenActionScript& self, const luabind::object& name) {
    return self.get_layer_color(text_argument(name).c_str(), kComponent);
}

// The index counts from 1, as in screen_name, which get_screen_position uses to find the name.
template <int32_t kAxis>
float action_screen_position(const ScreenActionScript& self, int32_t index) {
    return self.get_screen_position(index, kAxis);
}

// As the method "visible" and the property "visible" share a name, both are
// registered in the order of the original member list: the method first.
void show_screen(ScreenActionScript& self, bool on) {
    self.show(on);
}

}  // namespace

void register_screen_actions_script(lua_State* state) {
    using Script = ScreenActionScript;
    using luabind::value;
    // The script object outlives a Lua state, so without this a newly registered state would start
    // with the layer chosen under the former one.
    screen_action_script().layer_name.clear();
    // The two registrations of "test" are overloads told apart by their arguments: none for cell
    // (0, 0), two numbers for a pixel position. The names given here are what scripts call, so
    // renaming one breaks them even though the C++ still builds.
    luabind::module(
        state)[luabind::class_<Script>("ScreenActions")
                   .enum_("AspectRatio")[value("_16x9", Script::k16x9), value("_3x4", Script::k3x4)]
                   .def("classof", &actions_class)
                   .def("visible", &show_screen)
                   .property("screen", &Script::screen, &set_screen)
                   .property("layer", &get_layer, &set_layer)
                   .property("visible", &Script::layer_visible, &Script::set_current_visible)
                   .def("screen_count", &Script::screen_count)
                   .def("screen_name", &Script::screen_name)
                   .def("screen_test", &with_name_const<bool, &Script::screen_test>)
                   .def("screen_rename", &with_name<bool, &Script::screen_rename>)
                   .def("screen_add", &with_name<bool, &Script::screen_add>)
                   .def("screen_del", &Script::screen_del)
                   .def("layer_count", &Script::layer_count)
                   .def("layer_name", &Script::layer_name_at)
                   .def("layer_sorted_name", &Script::layer_sorted_name)
                   .def("layer_test", &with_name_const<bool, &Script::layer_test>)
                   .def("layer_rename", &with_name<bool, &Script::layer_rename>)
                   .def("layer_add", &with_name<bool, &Script::layer_add>)
                   .def("layer_del", &Script::layer_del)
                   .def("layer_getOrder", &Script::layer_get_order)
                   .def("layer_setOrder", &Script::layer_set_order)
                   .def("get_layer_order", &with_name_const<int32_t, &Script::get_layer_order>)
                   .def("set_layer_order", &set_named_order)
                   .def("layer_getX", &Script::layer_get_x)
                   .def("layer_getY", &Script::layer_get_y)
                   .def("layer_setXY", &Script::layer_set_xy)
                   .def("layer_set", &Script::layer_set)
                   .def("layer_setColor", &Script::layer_set_color)
                   .def("layer_getColorR", &current_color<0>)
                   .def("layer_getColorG", &current_color<1>)
                   .def("layer_getColorB", &current_color<2>)
                   .def("get_layer_colorR", &named_color<0>)
                   .def("get_layer_colorG", &named_color<1>)
                   .def("get_layer_colorB", &named_color<2>)
                   .def("beginDraw", &Script::begin_draw)
                   .def("endDraw", &Script::end_draw)
                   .def("setCursor", &Script::set_cursor)
                   .def("get_layer_visible", &with_name_const<bool, &Script::get_layer_visible>)
                   .def("set_layer_visible", &set_named_visible)
                   .def("get_layer_x", &with_name_const<int32_t, &Script::get_layer_x>)
                   .def("get_layer_y", &with_name_const<int32_t, &Script::get_layer_y>)
                   .def("get_screen_x", &action_screen_position<0>)
                   .def("get_screen_y", &action_screen_position<1>)
                   .def("export", &Script::export_actions)
                   .def("test", &Script::test)
                   .def("test", &Script::test_at)
                   .def("showCursor", &Script::show_cursor)
                   .def("getAspectRatio", &Script::aspect_ratio)
                   .def("get_screen_width", &Script::screen_width)
                   .def("get_screen_height", &Script::screen_height)];
    // Passed as a plain pointer, so Lua refers to the static object without owning it and does not
    // delete it on collection.
    luabind::globals(state)["actions"] = &screen_action_script();
}

// Needs no Lua state itself: it hands over the function that will receive one.
void add_screen_actions_script_registration() {
    add_script_api_registration(kApiScreenActions, &register_screen_actions_script);
}
