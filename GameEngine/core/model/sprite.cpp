/*
 * Builds, shows, hides, saves and restores 2D sprite screens whose elements each stand for one
 * item of a sprite model. A sprite gets its elements from setup when it has a name, or from load
 * when it is made again from a save. Showing sets the shown flag and then pushes the sprite, which
 * joins its record's context and allocates the textures of the shown elements; hiding pops it and
 * gives them back. The flag words of the sprite and its elements carry this state between calls,
 * so they must agree with what is really pushed and allocated.
 */
#include "core/model/sprite.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/scene/scene.h"

namespace {

// Longest name in characters; buffers add one more for the terminator, which makes 128.
constexpr int32_t kMaxSpriteName = 127;
// Texture allocation flags of a sprite element: the active video quality.
constexpr uint32_t kElementTextureFlags = 768;
// The smallest saved element: flags, item index and a texture not in use.
constexpr int32_t kMinElementBytes = 4 + 4 + 1;
// Camera kinds that draw sprites: the 2D pose kind (7), and 12, which no camera mode gives.
bool draws_sprites(int32_t kind) {
    return kind == 7 || kind == 12;
}

// A zero vector is divided by 1 and stays zero, so no division by zero reaches the matrix. For
// example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
Vector3 normalised(const float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float divisor = length == 0.0f ? 1.0f : length;
    return {v[0] / divisor, v[1] / divisor, v[2] / divisor};
}

// Writes the count first and then each handle's value, the layout read_handles expects. It stops
// at the first write that add_count rejects.
int32_t write_handles(DataStream& stream, const DynamicArray<ObjectHandle>& list) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, list.count()))) return total;
    for (const ObjectHandle& handle : list)
        if (!add_count(total, write_value(stream, handle.value))) return total;
    return total;
}

// Empties the list before reading, so old handles never mix with the saved ones. A read that fails
// midway leaves the handles read so far in the list.
int32_t read_handles(DataStream& stream, DynamicArray<ObjectHandle>& list, const char* name) {
    list.free();
    int32_t count = 0;
    int32_t total = read_value(stream, count);
    if (total < 0) return total;
    // Each handle takes 4 bytes, so with 40 bytes left a count above 10 can't be true. The check
    // comes before the reserve, so that a damaged count can't ask for a huge block.
    if (count < 0 || count > stream.remaining() / 4) {
        log_error("Sprite [%s]: hidden list of %i handles does not fit the record", name, count);
        return -1;
    }
    if (!list.reserve(count)) return -1;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!add_count(total, read_value(stream, value))) return total;
        list.append(ObjectHandle(value));
    }
    return total;
}

// The context's sprites, for the hook's instance calls.
SpriteContext* sprite_context(ObjectContext& context) {
    // The type tag is tested before the static cast; a context of another type gives null, which
    // both callers check.
    return context.type() == ObjectContext::kSpriteContext ? static_cast<SpriteContext*>(&context) : nullptr;
}

// Connects the generic sprite records to this code: a record reads its header, makes its render
// context and keeps its list of instances through these calls.
class SpriteHook : public SpriteDataHook {
public:
    int32_t read_header(X4SpriteData& record, MemoryStream& stream) override {
        return read_sprite_header(stream, record.name(), record);
    }
    std::unique_ptr<ObjectContext> create_context(X4SpriteData& record) override {
        return std::make_unique<SpriteContext>(record);
    }
    bool add_instance(ObjectContext& context, X4ResourceInstance& sprite) override {
        SpriteContext* own = sprite_context(context);
        Sprite* made = dynamic_cast<Sprite*>(&sprite);
        // False when the context or the instance is of another kind, or when the list can't grow.
        return own && made && own->instances.append(made);
    }
    // Returns how many sprites are still listed, 0 for a foreign context. A sprite that isn't in
    // the list changes nothing.
    int32_t remove_instance(ObjectContext& context, X4ResourceInstance& sprite) override {
        SpriteContext* own = sprite_context(context);
        if (!own) return 0;
        for (int32_t i = 0; i < own->instances.count(); ++i) {
            // Sprite has two bases, so its pointer is converted to the X4ResourceInstance base
            // before the addresses are compared.
            if (own->instances[i] != &sprite) continue;
            own->instances.remove_at(i);
            break;
        }
        return own->instances.count();
    }
};

// Makes the empty object that Sprite::load fills afterwards. The scene must already exist, since
// the handle is resolved here and a sprite without its scene is refused.
GameObject* load_sprite(const char* name, ObjectHandle scene_handle, int32_t /*subtype*/) {
    Scene* scene = dynamic_cast<Scene*>(object_from_handle(scene_handle));
    if (!scene) {
        log_error("Can't find parent scene for sprite [%s]", name);
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4SpriteData* data = render ? render->sprite_data().find_or_create(name) : nullptr;
    // The header is read before the sprite is made, because load checks every saved element
    // against the model's item count.
    if (data && !data->entry.has(kResourceHeaderLoaded)) load_sprite_header(*data);
    // The sprite is made without a name; load takes its own name from the stream.
    Sprite* sprite = data ? create_sprite(*data, scene, "", true) : nullptr;
    if (!sprite) log_error("Can't create sprite [%s] for loading", name);
    return sprite;
}

}  // namespace

// ---- Sprite

Sprite::Sprite(X4SpriteData& data, GameObject* scene, const char* name)
    : GameObject(data.name()), data_(&data), scene_(scene) {
    own_name.assign(name);
    world = Matrix4x3();
    inverse = Matrix4x3();
}

Sprite::Sprite(const char* name) : GameObject(name) {
    own_name.assign(name);
    world = Matrix4x3();
    inverse = Matrix4x3();
}

// A sprite still pushed is popped first, so that its record's context doesn't keep a pointer to a
// destroyed object. The record must therefore still be alive here.
Sprite::~Sprite() {
    if (pushed()) {
        log_error("Sprite Destructor: Object [%s] is registered: Unregister before release", get_name());
        pop(false);
    }
    free_elements();
}

ObjectHandle Sprite::get_scene_handle() const {
    ObjectHandle handle;
    GameObject::get_handle(scene_, handle);
    return handle;
}

void Sprite::set_pushed(bool pushed) {
    if (pushed)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}

X4ModelSprite* Sprite::model() const {
    // The repository ages out the header of a record nobody has pushed, as
    // it does between a hide and the next show: it is read again here.
    if (data_ && !data_->entry.has(kResourceHeaderLoaded) && !data_->entry.has(kResourceUnavailable))
        load_sprite_header(*data_);
    // The data can still be absent after the attempt above, and can be a model of another kind.
    // Both give null, so callers must test the result each time.
    X4ResourceData* data = data_ ? data_->entry.data.get() : nullptr;
    X4Model* model = dynamic_cast<X4Model*>(data);
    return model && model->get_kind() == X4Model::kSprite ? static_cast<X4ModelSprite*>(model) : nullptr;
}

// The pointer leads into the model's own item array, so fetch it again when needed instead of
// storing it. An index outside the array gives null.
const X4ModelSpriteItem* Sprite::item_of(const SpriteElement& element) const {
    const X4ModelSprite* sprite = model();
    if (!sprite || element.item < 0 || element.item >= sprite->items.count()) return nullptr;
    return &sprite->items[element.item];
}

// Textures are released before their elements are destroyed. The sprite's own flags and hidden
// lists are left alone.
void Sprite::free_elements() {
    for (std::unique_ptr<SpriteElement>& element : elements) element->texture.release(false);
    elements.clear();
}

bool Sprite::release() {
    free_elements();
    return true;
}

// The 12 values are the x, y and z axes in threes, then the position: values[3] to values[5] are
// the y axis and values[9] to values[11] the position.
bool Sprite::setup(const float values[12]) {
    world.x_axis = normalised(values);
    world.y_axis = normalised(values + 3);
    world.z_axis = normalised(values + 6);
    world.position = {values[9], values[10], values[11]};
    matrix4x3_inverse(world, inverse);
    // An unnamed sprite, such as one made by load_sprite, gets only its transforms here.
    if (own_name.empty()) return true;
    if (data_ && !data_->entry.has(kResourceHeaderLoaded)) load_sprite_header(*data_);
    // A missing model is logged but doesn't fail the setup: the sprite then has no elements from
    // this call, and the result is still true.
    if (model())
        build_elements();
    else
        log_error("Can't create sprite [%s]: resource not found", data_ ? data_->name() : name().c_str());
    return true;
}

void Sprite::build_elements() {
    free_elements();
    const X4ModelSprite* sprite = model();
    if (!sprite) return;
    elements.reserve(static_cast<size_t>(sprite->items.count()));
    for (int32_t i = 0; i < sprite->items.count(); ++i) {
        auto element = std::make_unique<SpriteElement>();
        element->item = i;
        element->owner = this;
        const char* id = sprite->items[i].id.c_str();
        // "background" must match in full, while "bg-" is a prefix: "bg-sky" starts shown,
        // "background2" and "bgsky" start hidden.
        if (std::strcmp(id, "background") == 0 || std::strncmp(id, "bg-", 3) == 0)
            element->flags |= SpriteElement::kShown;
        elements.push_back(std::move(element));
    }
}

// Allocates the texture of one element. kRegistered is set only after the allocation succeeds, so
// after a failure the element can be registered again later.
bool Sprite::register_element(SpriteElement& element) {
    const X4ModelSpriteItem* item = item_of(element);
    if (!model() || !item) return log_error("Sprite push: Can't get sprite source data");
    if (element.flags & SpriteElement::kRegistered)
        return log_error("Can't twice register sprite [%s] element [%s]", get_name(), item->id.c_str());
    // Whatever the reference held is given back before it is pointed at the item's texture.
    element.texture.release(false);
    element.texture.set(TextureRef::kKind2D, item->texture.c_str(), 0, 0, 0);
    if (!element.texture.allocate_default(kElementTextureFlags))
        return log_error("Fail push sprite [%s.%s]", get_name(), item->id.c_str());
    element.flags |= SpriteElement::kRegistered;
    return true;
}

// The index must be valid. An element that isn't registered is reported and gives false, but its
// texture is released and its flag cleared all the same, so the element ends in the same state
// either way.
bool Sprite::unregister_element(int32_t index, bool release) {
    SpriteElement& element = *elements[static_cast<size_t>(index)];
    bool result = true;
    if (!(element.flags & SpriteElement::kRegistered))
        result = log_error("Can't pop sprite [%s] element [%i]: register first", get_name(), index);
    element.texture.release(release);
    element.flags &= ~SpriteElement::kRegistered;
    return result;
}

// Needs a shown sprite that isn't pushed yet and has a record. The record takes the instance
// first; if it refuses, no texture is touched.
bool Sprite::push() {
    if (pushed()) return log_error("Can't push object [%s] twice", get_name());
    if (!shown()) return log_error("Can't push invisible sprite: push only at visible phase");
    if (!data_) return log_error("Sprite push: Can't get sprite source data");
    if (!data_->push_instance(*this)) return false;
    bool result = true;
    for (int32_t i = 0; i < element_count(); ++i) {
        SpriteElement& element = *elements[static_cast<size_t>(i)];
        // One failed element doesn't stop the others or undo the push: the sprite stays with its
        // record and the result is false.
        if (!(element.flags & SpriteElement::kShown) || register_element(element)) continue;
        log_error(" Can't push  %i element from sprite [%s]", i, get_name());
        result = false;
    }
    return result;
}

bool Sprite::pop(bool release) {
    if (!pushed()) return log_error("Can't pop sprite [%s]: push first", get_name());
    // Cleared before the record is asked, so the flag is gone even when pop_instance refuses.
    flags &= ~kPopCleared;
    if (data_ && !data_->pop_instance(*this)) return false;
    // Without a record there is no pop_instance to call, so the pushed flag is cleared directly.
    if (!data_) set_pushed(false);
    bool result = true;
    for (int32_t i = 0; i < element_count(); ++i) {
        // Only shown elements are visited, since set_element_visible already gave back the texture
        // of one hidden while the sprite was pushed.
        if (!(elements[static_cast<size_t>(i)]->flags & SpriteElement::kShown) ||
            unregister_element(i, release))
            continue;
        log_error(" Can't pop %i element from sprite [%s]", i, get_name());
        result = false;
    }
    return result;
}

bool Sprite::simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    return true;
}

// Once the sprite is hidden, the elements lose their kShownWhileVisible mark here and not in the
// hide itself, so the mark lasts until the next late step.
bool Sprite::simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    if (!shown())
        for (std::unique_ptr<SpriteElement>& element : elements)
            element->flags &= ~SpriteElement::kShownWhileVisible;
    return true;
}

bool Sprite::change_visible(bool show) {
    if (show == shown()) return true;
    log_message("%s sprite %s", show ? "Show" : "Hide", get_name());
    if (show) {
        // Must be set before the push, which refuses a sprite that isn't shown.
        flags |= kShown;
        // A sprite of a scene that is away is pushed by its scene's push.
        const auto* scene = dynamic_cast<const Scene*>(scene_);
        // The push result is not passed on: a texture that fails is logged, and the sprite counts
        // as shown.
        if (!scene || scene->pushed()) push();
        const CurrentTime still(0.0);
        simulate(still, 0);
        return simulate_late(still, 0);
    }
    flags &= ~kShown;
    if (pushed()) pop(true);
    return true;
}

// Does the work of change_visible(false) directly, without going through the virtual set_visible,
// so an override of that isn't run.
void Sprite::hide() {
    if (!shown()) return;
    log_message("%s sprite %s", "Hide", get_name());
    flags &= ~kShown;
    if (pushed()) pop(true);
}

// False means only a bad index. A texture that can't be allocated is logged by register_element
// and the call still returns true.
bool Sprite::set_element_visible(int32_t index, bool show) {
    if (index < 0 || index >= element_count()) return false;
    SpriteElement& element = *elements[static_cast<size_t>(index)];
    const bool was_shown = (element.flags & SpriteElement::kShown) != 0;
    if (was_shown == show) return true;
    const char* verb = show ? "Show" : "Hide";
    const char* resource = data_ ? data_->name() : name().c_str();
    if (const X4ModelSpriteItem* item = item_of(element))
        log_system("%s sprite element [%s.%s] (%s)", verb, get_name(), item->id.c_str(), resource);
    else
        log_system("%s sprite element [%s.%i] (%s)", verb, get_name(), index, resource);
    // The flag changes even when the sprite is hidden or not pushed; the next push then picks up
    // the new choice.
    if (show)
        element.flags |= SpriteElement::kShown;
    else
        element.flags &= ~SpriteElement::kShown;
    // Only a pushed sprite holds registered elements; the push registers the shown ones.
    if (!shown() || !pushed()) return true;
    if (show) {
        // A movie starts only when the texture was really allocated and has a handler.
        if (register_element(element))
            if (DXTextureHandler* handler = element.texture.current_handler()) handler->play_movie();
        element.flags |= SpriteElement::kShownWhileVisible;
    } else {
        unregister_element(index, true);
        element.flags &= ~SpriteElement::kShownWhileVisible;
    }
    return true;
}

// Only the wanted name is lowered, so "BG-Sky" finds an item stored as "bg-sky" but no item stored
// with capitals. Characters past the 127th are ignored, and the zeroed buffer supplies the
// terminator.
int32_t Sprite::find_element(const char* name) const {
    const X4ModelSprite* sprite = model();
    if (!sprite || !name) return -1;
    char wanted[kMaxSpriteName + 1] = {};
    for (int32_t i = 0; i < kMaxSpriteName && name[i]; ++i) wanted[i] = lower_ascii(name[i]);
    for (int32_t i = 0; i < element_count(); ++i) {
        const X4ModelSpriteItem* item = item_of(*elements[static_cast<size_t>(i)]);
        if (item && item->id == wanted) return i;
    }
    return -1;
}

const char* Sprite::element_item_name(int32_t index) const {
    if (index < 0 || index >= element_count()) return "NULL";
    const X4ModelSpriteItem* item = item_of(*elements[static_cast<size_t>(index)]);
    return item ? item->id.c_str() : "NULL";
}

// With "bg-a" hidden and "bg-b" shown, the prefix "bg-" gives 1; with both hidden it gives 0; a
// prefix that no item starts with gives -1.
int32_t Sprite::any_element_shown(const char* prefix) const {
    if (!model()) return 0;
    const size_t prefix_length = prefix ? std::strlen(prefix) : 0;
    bool matched = false;
    for (const std::unique_ptr<SpriteElement>& element : elements) {
        const X4ModelSpriteItem* item = item_of(*element);
        if (!item) continue;
        // The prefix is compared as it stands, unlike in find_element, so its case matters.
        if (prefix_length > 0 && std::strncmp(item->id.c_str(), prefix, prefix_length) != 0) continue;
        if (element->flags & SpriteElement::kShown) return 1;
        matched = true;
    }
    return matched ? 0 : -1;
}

// The order of the list isn't kept: taking 5 out of 5, 7, 9 leaves 9, 7. Appending only unlisted
// handles keeps the list free of duplicates.
bool Sprite::set_listed(DynamicArray<ObjectHandle>& list, ObjectHandle handle, bool visible) {
    int32_t index = 0;
    while (index < list.count() && list[index] != handle) ++index;
    const bool listed = index < list.count();
    if (visible) {
        if (!listed) return false;
        list[index] = list[list.count() - 1];
        list.remove_at(list.count() - 1);
        return true;
    }
    return !listed && list.append(handle);
}

// Only models and particles can be listed; null or an object of another type gives false.
bool Sprite::lists_object(const GameObject* object) const {
    if (!object) return false;
    const DynamicArray<ObjectHandle>* list = nullptr;
    if (object->get_type() == kObjectModel) list = &hidden_objects;
    if (object->get_type() == kObjectParticle) list = &hidden_particles;
    if (!list) return false;
    const ObjectHandle handle(object);
    // Compares the index part of the handles alone, while set_listed compares whole handles.
    for (const ObjectHandle& listed : *list)
        if (listed.index_value() == handle.index_value()) return true;
    return false;
}

// The order of the fields is the saved format and must match load step by step: name, two hidden
// lists, two matrices, flags, element count, then flags, item and texture for each element.
int32_t Sprite::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_text16(stream, own_name.str()))) return total;
    if (!add_count(total, write_handles(stream, hidden_objects))) return total;
    if (!add_count(total, write_handles(stream, hidden_particles))) return total;
    if (!add_count(total, write_matrix4x3(stream, world))) return total;
    if (!add_count(total, write_matrix4x3(stream, inverse))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    if (!add_count(total, write_value(stream, element_count()))) return total;
    for (const std::unique_ptr<SpriteElement>& element : elements) {
        if (!add_count(total, write_value(stream, element->flags))) return total;
        if (!add_count(total, write_value(stream, element->item))) return total;
        if (!add_count(total, element->texture.write(stream))) return total;
    }
    return total;
}

int32_t Sprite::load(DataStream& stream) {
    int32_t total = 0;
    std::string text;
    if (!add_count(total, read_text16(stream, text, kMaxSpriteName))) {
        log_error("Sprite [%s]: bad saved name", GameObject::name().c_str());
        return total;
    }
    // Taken over at once, so that the messages of the later steps can name the sprite.
    own_name.assign(text);
    if (!add_count(total, read_handles(stream, hidden_objects, get_name()))) return total;
    if (!add_count(total, read_handles(stream, hidden_particles, get_name()))) return total;
    if (!add_count(total, read_matrix4x3(stream, world))) return total;
    if (!add_count(total, read_matrix4x3(stream, inverse))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    // The saved flag describes the sprite that was saved; this one isn't in its record's list
    // until it is pushed, and push would refuse it with the flag set.
    flags &= ~kPushed;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    free_elements();
    // Each element takes at least 9 bytes, so 90 bytes left allow at most 10. This is checked
    // before memory is reserved for the count.
    if (count < 0 || count > stream.remaining() / kMinElementBytes) {
        log_error("Sprite [%s]: %i saved elements do not fit the record", get_name(), count);
        return -1;
    }
    const X4ModelSprite* sprite = model();
    // Without a model the item count is 0, so any saved element is rejected below, while a sprite
    // saved with no elements still loads.
    const int32_t items = sprite ? sprite->items.count() : 0;
    elements.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto element = std::make_unique<SpriteElement>();
        element->item = i;
        element->owner = this;
        if (!add_count(total, read_value(stream, element->flags))) break;
        if (!add_count(total, read_value(stream, element->item))) break;
        if (!add_count(total, element->texture.read(stream))) break;
        // No texture has been allocated for this element yet; with the flag left set,
        // register_element would refuse it at the next push.
        element->flags &= ~SpriteElement::kRegistered;
        // The saved item index is checked against the model as it is now, which may have fewer
        // items than when the sprite was saved.
        if (element->item < 0 || element->item >= items) {
            log_error("Sprite [%s]: saved element %i names item %i outside the model's %i items", get_name(),
                      i, element->item, items);
            total = -1;
            break;
        }
        elements.push_back(std::move(element));
    }
    // The elements are all kept or all dropped, so a failed load never leaves part of a screen.
    // The name, lists and transforms read before the failure stay.
    if (total < 0) free_elements();
    return total;
}

// ---- SpriteContext

SpriteCameraSource::~SpriteCameraSource() = default;

SpriteContext::~SpriteContext() = default;

bool SpriteContext::is_active() {
    SpriteCameraSource* source = SpriteCameraSource::instance();
    // Without a camera source the kind is -1, which draws no sprites.
    const int32_t kind = source ? source->camera_kind() : -1;
    if (!draws_sprites(kind)) return false;
    for (const Sprite* sprite : instances)
        if (sprite->shown()) return true;
    return false;
}

// No entry is drawn; the index moves on by one step so that the caller's walk continues, for
// example from 4 to 5 with a step of 1.
int32_t SpriteContext::draw(const DynamicArray<DrawEntry>& /*entries*/, int32_t index, int32_t step) {
    return index + step;
}

// ---- records

Sprite* create_sprite(X4SpriteData& record, GameObject* scene, const char* name, bool no_name) {
    if (record.entry.has(kResourceUnavailable)) return nullptr;
    // The caller owns the new sprite. With no_name set, the name argument is ignored.
    return new Sprite(record, scene, no_name ? "" : name);
}

int32_t read_sprite_header(DataStream& stream, const char* name, X4SpriteData& record) {
    return read_model_entry(stream, name, record.entry);
}

bool load_sprite_header(X4SpriteData& record) {
    return record.load_header();
}

void install_sprite_data_hook() {
    // Static, because the installed pointer must stay valid after this function returns; a second
    // call installs the same object again.
    static SpriteHook hook;
    SpriteDataHook::set_instance(&hook);
}

void register_sprite_loading_factory() {
    // A factory already registered for sprites is kept, so repeated calls change nothing.
    if (!object_factory(kObjectSprite)) register_object_factory(kObjectSprite, &load_sprite);
}
