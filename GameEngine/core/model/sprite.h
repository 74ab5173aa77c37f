#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/render/frame/object_context.h"
#include "core/render/resources/texture_ref.h"

class MemoryStream;
class Sprite;
class X4ModelSprite;
struct X4ModelSpriteItem;
class X4SpriteData;

// One item of a sprite's model on its screen: shown or hidden and, while it
// and its sprite are shown, holding its texture.
struct SpriteElement {
    static constexpr uint32_t kShown = 0x1;
    static constexpr uint32_t kRegistered = 0x2;  // the texture is allocated
    // Shown through show or hide while the sprite was shown.
    static constexpr uint32_t kShownWhileVisible = 0x4;

    uint32_t flags = 0;
    int32_t item = 0;
    TextureRef texture;
    Sprite* owner = nullptr;
};

// A 2D screen of a scene, made of the items of a sprite model. It also lists
// models and particles that are not drawn while it is the current screen.
class Sprite : public GameObject, public X4ResourceInstance {
public:
    static constexpr uint32_t kShown = 0x2;
    static constexpr uint32_t kPushed = 0x2000;
    static constexpr uint32_t kPopCleared = 0x100000;  // cleared by every pop

    // The base name is the resource's; the record must outlive the sprite.
    Sprite(X4SpriteData& data, GameObject* scene, const char* name);
    // A sprite of no record: it has no elements and cannot be pushed.
    explicit Sprite(const char* name);
    ~Sprite() override;

    GameObjectType get_type() const override { return kObjectSprite; }
    int32_t get_subtype() const override { return 0; }
    const char* get_name() const override { return own_name.c_str(); }
    // The owning scene's handle; 0, reported, without one.
    ObjectHandle get_scene_handle() const override;
    bool push() override;
    bool pop() override { return pop(true); }
    // `release` is handed to every element texture's release.
    bool pop(bool release);
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    // True while the sprite is not shown.
    bool is_excluded() const override { return !shown(); }
    bool simulate(const CurrentTime& time, uint32_t update_flags) override;
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    // Frees the elements, their textures first.
    bool release() override;

    const char* instance_name() const override { return own_name.c_str(); }
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool pushed) override;

    bool shown() const { return (flags & kShown) != 0; }

    // Normalises the three axes (a zero axis stays as it is), builds the world
    // transform and its inverse and, for a named sprite, the elements.
    bool setup(const float values[12]);
    // Shows (pushes, then a still step) or hides (pops); nothing when unchanged.
    virtual void set_visible(bool show) { change_visible(show); }
    // set_visible with its result: the still step's, true when unchanged.
    bool change_visible(bool show);
    // The scripts' hiding: only a shown sprite changes.
    void hide();
    // Shows or hides one element; a shown sprite takes or gives back its texture.
    bool set_element_visible(int32_t element, bool show);
    // The element whose item name is the name lowered; -1 when none.
    int32_t find_element(const char* name) const;
    // The element's item name; "NULL" without a sprite model.
    const char* element_item_name(int32_t element) const;
    // 1 when an element whose item name starts with the prefix (any element
    // without one) is shown, 0 when such elements exist but none is shown, -1
    // when none exists; 0 without a sprite model.
    int32_t any_element_shown(const char* prefix) const;
    // Visible takes the handle out of the list (the last entry fills its
    // place), hidden appends it; false when there was nothing to do.
    static bool set_listed(DynamicArray<ObjectHandle>& list, ObjectHandle handle, bool visible);
    // Frees the old elements and makes one per model item; "background" and
    // "bg-..." items start shown.
    void build_elements();

    // True when the list for the object's kind holds the object.
    virtual bool lists_object(const GameObject* object) const;
    // The record's sprite model, its header read again when it was aged out;
    // null when it can't be read.
    X4ModelSprite* model() const;
    // The model item the element shows; null without one.
    const X4ModelSpriteItem* item_of(const SpriteElement& element) const;
    // Null for a sprite of no record.
    X4SpriteData* data() const { return data_; }
    int32_t element_count() const { return static_cast<int32_t>(elements.size()); }
    SpriteElement& element(int32_t index) { return *elements[static_cast<size_t>(index)]; }

    Name128 own_name;
    DynamicArray<ObjectHandle> hidden_objects;
    DynamicArray<ObjectHandle> hidden_particles;
    Matrix4x3 world;
    Matrix4x3 inverse;
    uint32_t flags = 0;
    std::vector<std::unique_ptr<SpriteElement>> elements;

private:
    bool register_element(SpriteElement& element);
    bool unregister_element(int32_t index, bool release);
    void free_elements();

    X4SpriteData* data_ = nullptr;
    GameObject* scene_ = nullptr;
};

// The camera kind sprites are drawn in, installed by the game: -1 without a
// current camera; the default kind gives the current camera mode's.
class SpriteCameraSource : public EngineSingleton<SpriteCameraSource> {
public:
    virtual ~SpriteCameraSource();
    virtual int32_t camera_kind() = 0;
};

// The render context of a sprite record: it lists the pushed sprites, posts
// nothing into the draw lists and draws the sprites in the screen pass.
class SpriteContext : public ObjectContext {
public:
    explicit SpriteContext(X4SpriteData& record) : record_(record) {}
    ~SpriteContext() override;

    int32_t type() const override { return kSpriteContext; }
    void update(const Matrix4x3& /*camera_pose*/) override {}
    // In a camera kind that draws sprites, true when any instance is shown.
    bool is_active() override;
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override;
    void draw_all() override {}
    // The shown elements of the shown sprites that hold their textures, each
    // texture at its item's rectangle, back to front by the items' depth
    // (equal depths in item order), blended where the item has alpha.
    void draw_screen() override;
    bool check_released() override { return true; }
    int32_t next_index(int32_t /*first*/, int32_t second) const { return second + 1; }

    DynamicArray<Sprite*> instances;
    X4SpriteData& record() const { return record_; }

private:
    X4SpriteData& record_;
};

// A new sprite of the record: none when the record is invalid; an unnamed
// one without a name.
Sprite* create_sprite(X4SpriteData& record, GameObject* scene, const char* name, bool no_name);
// The header parser: the sprite model's header and items; bytes read, or
// negative (the record then has no data).
int32_t read_sprite_header(DataStream& stream, const char* name, X4SpriteData& record);
// Loads the record's header once; false when busy, invalid or already loaded.
bool load_sprite_header(X4SpriteData& record);
// Installs the sprite records' header reader and render context.
void install_sprite_data_hook();
// Installs the loading factory of sprites (object kind 11): a saved sprite is
// made again from the record of its saved name in its saved parent scene.
void register_sprite_loading_factory();
