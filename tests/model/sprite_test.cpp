/*
 * Tests how a sprite record's header becomes a model, and how the sprites made from it show, hide,
 * save and load their elements. The fixture puts a six-item "screen" record and a damaged "broken"
 * one into a package, and its helpers hand out sprites that live until TearDown. Shown flags and
 * held textures are read back as lists in item order, so most expectations are six booleans. A
 * sprite has to be created and set up first, and takes textures only once it is shown. The hook
 * that serves sprite records is installed by each fixture test itself, not by SetUp.
 */
#include "core/model/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/x4_model.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/byte_writer.h"
#include "support/image_fixtures.h"
#include "support/stream_bytes.h"
#include "support/texture_handler_fixture.h"

namespace sprite_test {

namespace {

using Texts = std::vector<std::string>;

struct ItemSpec {
    const char* id;
    const char* texture;
};

// The header bytes of a sprite model with the given items.
std::string sprite_header_bytes(const std::vector<ItemSpec>& specs) {
    X4ModelSprite model;
    model.header_word = 7;
    model.source_transform.position = {1.0f, 2.0f, 3.0f};
    model.items.resize_exact(static_cast<int32_t>(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i) {
        X4ModelSpriteItem& item = model.items[static_cast<int32_t>(i)];
        item.id.assign(specs[i].id);
        item.texture.assign(specs[i].texture);
        // The index goes into x so that the items differ in a number too, not just in their names.
        item.x = static_cast<int16_t>(i);
    }
    MemoryStream stream;
    // An EXPECT and not an ASSERT, because gtest's fatal assertions return without a value and so
    // do not compile in a function returning a string.
    EXPECT_GT(write_model_header(stream, "screen", model), 0);
    // The size is passed explicitly, since the header holds zero bytes at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// Three axes of lengths 2, 3 and 4, then the position 5, 6, 7. The lengths differ from 1 and from
// each other, so a test can see that setup divides each axis by its own length.
const float kAxes[12] = {2.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f, 5.0f, 6.0f, 7.0f};

// Sprites of a "screen" record over a package the test fills, on an in-memory
// device with a render core and the sprite hook installed.
class SpriteTest : public TextureHandlerTest {
protected:
    // Order matters: the core is installed only once it exists, and the package is built after its
    // last file was added.
    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        // The room is entered: what it shows is pushed at once.
        scene.set_pushed(true);
        // Names chosen as near misses: "Background" differs from the first item by case alone,
        // "backgrounds" by one letter more, and "door" is a prefix of "door_open". Both door items
        // use one texture.
        add(".sprite", "screen",
            sprite_header_bytes({{"background", "back"},
                                 {"bg-sky", "sky"},
                                 {"Background", "back"},
                                 {"door", "door"},
                                 {"door_open", "door"},
                                 {"backgrounds", "back"}}));
        add(".sprite", "broken", std::string("\x01\x02\x03\x04", 4));
        // 48 bytes: 16 pixels of three bytes each.
        const std::vector<uint8_t> pixels(4 * 4 * 3, 0x80);
        for (const char* name : {"back", "sky", "door"})
            add_texture(".png", name, encode_png(4, 4, 2, pixels));
        ASSERT_TRUE(build());
    }
    // Takes things down in reverse: sprites before the records they refer to, records while the
    // core that holds them is alive, and the installed pointer before the core it points to. The
    // test's own hook is already gone by now, as locals of the test body end before TearDown.
    void TearDown() override {
        sprites_.clear();
        core_->sprite_data().clear();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    // Asking twice for a name gives the same record, so tests can change or inspect the record
    // their sprite was made from.
    X4SpriteData& record(const char* name = "screen") { return *core_->sprite_data().find_or_create(name); }
    // A named sprite of the record, set up; owned by the test.
    Sprite* made(const char* name = "title", const char* resource = "screen") {
        // A null result is passed on before anything is stored, so callers must check it.
        // Otherwise the pointer stays good until TearDown: a growing vector moves the owners, not
        // the sprites.
        Sprite* sprite = create_sprite(record(resource), &scene, name, false);
        if (!sprite) return nullptr;
        sprites_.emplace_back(sprite);
        EXPECT_TRUE(sprite->setup(kAxes));
        return sprite;
    }
    static std::vector<bool> shown(Sprite& sprite) {
        std::vector<bool> flags;
        for (int32_t i = 0; i < sprite.element_count(); ++i)
            flags.push_back((sprite.element(i).flags & SpriteElement::kShown) != 0);
        return flags;
    }
    // Whether each element holds a texture.
    static std::vector<bool> held(Sprite& sprite) {
        std::vector<bool> flags;
        for (int32_t i = 0; i < sprite.element_count(); ++i)
            flags.push_back(sprite.element(i).texture.handler);
        return flags;
    }
    size_t count_logged(const std::string& text) const { return log.count(text); }

    Scene scene{"room"};
    std::unique_ptr<RenderCore> core_;

private:
    // Optional, so that installing can wait for SetUp to make the core and can be undone before
    // the core is destroyed.
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::vector<std::unique_ptr<Sprite>> sprites_;
};

// Stands in as the scene factory when a repository is loaded: it needs only the saved name. The
// test that loads the scene deletes it.
GameObject* load_room(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    return new Scene(name);
}

// Scoped to the test body, so the hook is removed even when a failed ASSERT returns early.
struct InstalledSpriteHook {
    InstalledSpriteHook() { install_sprite_data_hook(); }
    ~InstalledSpriteHook() { SpriteDataHook::set_instance(nullptr); }
};

}  // namespace

TEST_F(SpriteTest, HeaderBuildsTheSpriteModelAndBadBytesLeaveNone) {
    InstalledSpriteHook hook;
    ASSERT_TRUE(load_sprite_header(record()));
    // A failed cast gives null and casting null gives null again, so the one check below covers a
    // missing model as well as one of the wrong type.
    X4ModelSprite* model = dynamic_cast<X4ModelSprite*>(dynamic_cast<X4Model*>(record().entry.data.get()));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->items.count(), 6);
    EXPECT_EQ(model->header_word, 7u);
    EXPECT_EQ(model->items[3].id, "door");

    EXPECT_FALSE(load_sprite_header(record("broken")));
    EXPECT_EQ(record("broken").entry.data, nullptr);
    EXPECT_TRUE(log.contains("Fail read sprite data [broken] header"));
}

// An item count is bounded by the smallest item record, 20 bytes, while an
// item takes far more in memory: items are made as they are read, and a
// count the header does not back leaves no room beyond its bytes.
TEST(SpriteModel, ItemsClaimedByADamagedHeaderCostNoMoreRoomThanItsBytes) {
    // The count claims 1048576 / 20 = 52428 items, which need at least 1048560 bytes. The filler
    // has 1048576, so a check of the count against the bytes left lets it pass and only the growth
    // of the array is put to the test.
    constexpr int32_t kFiller = 1 << 20;
    const std::string bytes = ByteWriter().u32(kFiller / 20).bytes(std::string(kFiller, '\xFF')).str();
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    X4ModelSprite model;
    EXPECT_LT(model.read(stream, true, "screen"), 0);
    // Capacity is compared and not count, since room reserved ahead is what a false count would
    // cost.
    EXPECT_LE(static_cast<int64_t>(model.items.capacity()) * static_cast<int64_t>(sizeof(X4ModelSpriteItem)),
              static_cast<int64_t>(bytes.size()));
}

TEST_F(SpriteTest, BackgroundItemsStartShownExactlyByName) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    // Index 0 matches the whole name "background" and index 1 the prefix "bg-". Index 2 fails on
    // its capital letter and index 5 on its extra "s".
    EXPECT_EQ(shown(*sprite), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(sprite->world.x_axis.x, 1.0f);
    EXPECT_EQ(sprite->world.y_axis.y, 1.0f);
    EXPECT_EQ(sprite->world.z_axis.z, 1.0f);
    // The axes are of unit length by now and not rotated, so the inverse's position is just the
    // negated one: 5 becomes -5.
    EXPECT_EQ(sprite->inverse.position.x, -5.0f);
    EXPECT_EQ(sprite->inverse.position.y, -6.0f);
}

TEST_F(SpriteTest, UnnamedSpriteHasNoElementsAndInvalidRecordMakesNone) {
    InstalledSpriteHook hook;
    // The last argument asks for a sprite without a name: the name passed is dropped, and with it
    // the elements, though the record has six items.
    Sprite* unnamed = create_sprite(record(), &scene, "ignored", true);
    ASSERT_NE(unnamed, nullptr);
    std::unique_ptr<Sprite> owned(unnamed);
    EXPECT_STREQ(unnamed->get_name(), "");
    const float flat[12] = {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    EXPECT_TRUE(unnamed->setup(flat));
    EXPECT_EQ(unnamed->world.x_axis.x, 0.0f);  // a zero axis divides by 1
    EXPECT_EQ(unnamed->world.y_axis.y, 1.0f);
    EXPECT_EQ(unnamed->element_count(), 0);
    // The package has no sprite file of this name, so there is no header to build a sprite from.
    EXPECT_EQ(create_sprite(record("missing"), &scene, "x", false), nullptr);
}

TEST_F(SpriteTest, FindElementLowersTheAskedName) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    struct Case {
        const char* name;
        int32_t index;
    };
    // "Door_Open" is lowered to "door_open" and found at 4. "Background" gives 0 and not 2, the
    // item spelled exactly so, because the lowered name meets index 0 first.
    const Case cases[] = {{"DOOR", 3},       {"door", 3}, {"Door_Open", 4},
                          {"Background", 0}, {"dor", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(sprite->find_element(c.name), c.index) << c.name;
    EXPECT_STREQ(sprite->element_item_name(1), "bg-sky");
}

TEST_F(SpriteTest, AnyElementShownByPrefix) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    // Three answers: 1 when a matching element is shown, 0 when elements match but none is shown,
    // -1 when no name has the prefix. A null prefix takes in every element.
    EXPECT_EQ(sprite->any_element_shown("door"), 0);
    EXPECT_EQ(sprite->any_element_shown("bg-"), 1);
    EXPECT_EQ(sprite->any_element_shown("window"), -1);
    EXPECT_EQ(sprite->any_element_shown(nullptr), 1);
    // Index 3, "door", stays hidden; "door_open" alone turns the answer to 1.
    sprite->set_element_visible(4, true);
    EXPECT_EQ(sprite->any_element_shown("door"), 1);
}

TEST_F(SpriteTest, HiddenSpriteRefusesPush) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    // The sprite was set up but not shown, and push checks for that itself instead of relying on
    // change_visible.
    EXPECT_FALSE(sprite->push());
    EXPECT_TRUE(log.contains("Can't push invisible sprite: push only at visible phase"));
    EXPECT_FALSE(sprite->pushed());
}

TEST_F(SpriteTest, TexturesAreHeldOnlyWhileSpriteAndElementAreShown) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    const std::vector<bool> none(6, false);

    // Showing an element of a hidden sprite only sets its flag.
    EXPECT_TRUE(sprite->set_element_visible(3, true));
    EXPECT_EQ(held(*sprite), none);

    // The fixture's scene counts as pushed, so showing the sprite pushes it at once. Elements 0
    // and 1 start shown and 3 was flagged above, so these three now take their textures.
    EXPECT_TRUE(sprite->change_visible(true));
    EXPECT_TRUE(sprite->pushed());
    EXPECT_EQ(held(*sprite), (std::vector<bool>{true, true, false, true, false, false}));
    ASSERT_NE(record().link.context(), nullptr);
    EXPECT_EQ(record().link.context()->type(), ObjectContext::kSpriteContext);

    // On a pushed sprite a change acts at once: 0 gives up its texture and 4 takes one, without
    // the sprite being shown again.
    EXPECT_TRUE(sprite->set_element_visible(0, false));
    EXPECT_TRUE(sprite->set_element_visible(4, true));
    EXPECT_EQ(held(*sprite), (std::vector<bool>{false, true, false, true, true, false}));
    EXPECT_TRUE(sprite->element(4).flags & SpriteElement::kShownWhileVisible);
    EXPECT_TRUE(log.contains("Show sprite element [title.door_open] (screen)"));

    EXPECT_TRUE(sprite->change_visible(false));
    EXPECT_FALSE(sprite->pushed());
    EXPECT_EQ(held(*sprite), none);
    // This was the record's only shown sprite, so its context goes with it.
    EXPECT_EQ(record().link.context(), nullptr);
    for (int32_t i = 0; i < sprite->element_count(); ++i)
        EXPECT_FALSE(sprite->element(i).flags & SpriteElement::kRegistered) << i;
    // The line logged for an element reads "Show sprite element [title...", which does not contain
    // this text, so only the sprite's own line counts.
    EXPECT_EQ(count_logged("Show sprite title"), 1u);
    EXPECT_EQ(count_logged("Hide sprite title"), 1u);
}

TEST_F(SpriteTest, MissingTextureFailsThePushButKeepsTheSpritePushed) {
    InstalledSpriteHook hook;
    X4SpriteData& data = record();
    // The header is loaded ahead of the sprite, so that the model can be altered before elements
    // are made from it.
    ASSERT_TRUE(load_sprite_header(data));
    static_cast<X4ModelSprite*>(dynamic_cast<X4Model*>(data.entry.data.get()))
        ->items[1]
        .texture.assign("gone");
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    // The flag is set by hand because push refuses a hidden sprite, and calling push directly lets
    // the test see its result.
    sprite->flags |= Sprite::kShown;
    EXPECT_FALSE(sprite->push());
    EXPECT_TRUE(sprite->pushed());
    EXPECT_TRUE(log.contains("Fail push sprite [title.bg-sky]"));
    EXPECT_TRUE(log.contains(" Can't push  1 element from sprite [title]"));
    EXPECT_FALSE(sprite->element(1).flags & SpriteElement::kRegistered);
    // Pop fails for the same element, which was not registered, yet it still clears the pushed
    // flag.
    EXPECT_FALSE(sprite->pop(true));
    EXPECT_TRUE(log.contains("Can't pop sprite [title] element [1]: register first"));
    EXPECT_FALSE(sprite->pushed());
}

// The last argument chooses between adding (false) and removing (true), and the result tells
// whether the list changed. Removing 5 from 5, 6, 7 leaves 7, 6, so the order of entries is not
// kept.
TEST_F(SpriteTest, ListingTwiceAnswersFalse) {
    DynamicArray<ObjectHandle> list;
    EXPECT_TRUE(Sprite::set_listed(list, ObjectHandle(5u), false));
    EXPECT_FALSE(Sprite::set_listed(list, ObjectHandle(5u), false));
    EXPECT_TRUE(Sprite::set_listed(list, ObjectHandle(6u), false));
    EXPECT_TRUE(Sprite::set_listed(list, ObjectHandle(7u), false));
    EXPECT_TRUE(Sprite::set_listed(list, ObjectHandle(5u), true));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0], ObjectHandle(7u));  // the last entry fills the place
    EXPECT_FALSE(Sprite::set_listed(list, ObjectHandle(5u), true));
}

TEST_F(SpriteTest, SaveLoadSaveGivesTheSameBytesExceptWhatLoadClears) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    sprite->hidden_objects.append(ObjectHandle(3u));
    sprite->hidden_particles.append(ObjectHandle(9u));
    sprite->set_element_visible(3, true);
    ASSERT_TRUE(sprite->change_visible(true));
    MemoryStream first;
    // Saved while shown and pushed, so these bytes carry the flags that load has to clear.
    ASSERT_GT(sprite->save(first), 0);

    Sprite* copy = made("copy");
    ASSERT_NE(copy, nullptr);
    first.set_position(0);
    // Load must use up the stream exactly, and it replaces what the copy had, its name included.
    ASSERT_EQ(copy->load(first), first.size());
    EXPECT_STREQ(copy->get_name(), "title");
    EXPECT_FALSE(copy->pushed());
    MemoryStream second;
    ASSERT_GT(copy->save(second), 0);

    // What load clears: the pushed flag and each element's registered flag.
    sprite->flags &= ~Sprite::kPushed;
    for (int32_t i = 0; i < sprite->element_count(); ++i)
        sprite->element(i).flags &= ~SpriteElement::kRegistered;
    MemoryStream expected;
    ASSERT_GT(sprite->save(expected), 0);
    // The sprite is in truth still pushed, so the flags removed for the comparison go back before
    // TearDown. While it is pushed, its shown elements are the registered ones, which is why the
    // loop below can go by kShown.
    sprite->flags |= Sprite::kPushed;
    EXPECT_EQ(bytes_of(second), bytes_of(expected));
    for (int32_t i = 0; i < sprite->element_count(); ++i) {
        if (sprite->element(i).flags & SpriteElement::kShown)
            sprite->element(i).flags |= SpriteElement::kRegistered;
    }
}

TEST_F(SpriteTest, BadSavedRecordsAreRefused) {
    InstalledSpriteHook hook;
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    MemoryStream good;
    ASSERT_GT(sprite->save(good), 0);
    const std::string bytes = bytes_of(good);
    // A two-byte length, then the five letters of "title": 7.
    const size_t name_end = 2 + 5;
    // Two four-byte counts, 96 bytes and four more lead to 7 + 4 + 4 + 96 + 4 = 115. This holds
    // only while both hidden lists are empty, as their entries would shift what follows.
    const size_t elements_at = name_end + 4 + 4 + 96 + 4;
    auto with_i32 = [&](size_t at, int32_t value) {
        std::string changed = bytes;
        changed.replace(at, 4, reinterpret_cast<const char*>(&value), 4);
        return changed;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The model has six items, so 6 is the first index outside it. The first element's item lies
    // eight bytes past the element count, at 123.
    const Case cases[] = {
        {"handle count beyond the record", with_i32(name_end, 1 << 28)},
        {"negative particle count", with_i32(name_end + 4, -1)},
        {"element count beyond the record", with_i32(elements_at, 1 << 29)},
        {"negative element count", with_i32(elements_at, -3)},
        {"item outside the model", with_i32(elements_at + 4 + 4, 6)},
        {"negative item", with_i32(elements_at + 4 + 4, -1)},
        {"cut", bytes.substr(0, bytes.size() - 3)},
    };
    for (const Case& c : cases) {
        // Each case loads into a fresh sprite, so what a refused load leaves behind can't affect
        // the next one.
        Sprite* target = made("target");
        ASSERT_NE(target, nullptr);
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_LT(target->load(stream), 0) << c.name;
    }
}

TEST_F(SpriteTest, ContextIsActiveOnlyInSpriteCameraKinds) {
    InstalledSpriteHook hook;
    struct FixedKind : SpriteCameraSource {
        int32_t kind = -1;
        int32_t camera_kind() override { return kind; }
    } source;
    ScopedInstance<SpriteCameraSource> installed(&source);
    Sprite* sprite = made();
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->change_visible(true));
    ObjectContext* context = record().link.context();
    ASSERT_NE(context, nullptr);
    struct Case {
        int32_t kind;
        bool active;
    };
    // Of the kinds tried only 7 and 12 make the context active; -1 is what the source gives until
    // it is set.
    for (const Case& c : {Case{-1, false}, Case{7, true}, Case{12, true}, Case{11, false}, Case{3, false}}) {
        source.kind = c.kind;
        EXPECT_EQ(context->is_active(), c.active) << c.kind;
    }
    // The context still exists, but with its only sprite's flag gone it is inactive even in kind
    // 7.
    sprite->flags &= ~Sprite::kShown;
    source.kind = 7;
    EXPECT_FALSE(context->is_active());
    sprite->flags |= Sprite::kShown;
    const DynamicArray<DrawEntry> entries;
    // The list is empty, so the 3 can't come from an entry.
    EXPECT_EQ(context->draw(entries, 4, -1), 3);
}

TEST_F(SpriteTest, RepositoryStreamRestoresASpriteUnderItsHandle) {
    InstalledSpriteHook hook;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed(&repository);
    // Load makes objects through the registered factories, so both kinds need one before the
    // repository is read.
    register_object_factory(kObjectScene, &load_room);
    register_sprite_loading_factory();
    Scene* room = new Scene("hall");
    Sprite* sprite = create_sprite(record(), room, "title", false);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->setup(kAxes));
    sprite->set_element_visible(3, true);
    sprite->hidden_objects.append(ObjectHandle(room));
    // Kept as a plain number, since the sprite it names is deleted before the load.
    const uint32_t handle = ObjectHandle(sprite).value;
    MemoryStream record_stream;
    ASSERT_GT(repository.save_object(record_stream, sprite), 0);
    MemoryStream saved;
    ASSERT_GT(repository.save(saved), 0);
    // Both objects go, the sprite before its scene, so that what is found under the handle later
    // can only come from the stream.
    delete sprite;
    delete room;

    saved.set_position(0);
    ASSERT_EQ(repository.load(saved), saved.size());
    sprite = dynamic_cast<Sprite*>(object_from_handle(ObjectHandle(handle)));
    ASSERT_NE(sprite, nullptr);
    room = dynamic_cast<Scene*>(object_from_handle(sprite->get_scene_handle()));
    EXPECT_NE(room, nullptr);
    EXPECT_STREQ(sprite->get_name(), "title");
    // The restored sprite is tied to the very same record, not to a second one of that name.
    EXPECT_EQ(&*sprite->data(), &record());
    EXPECT_EQ(shown(*sprite), (std::vector<bool>{true, true, false, true, false, false}));
    MemoryStream again;
    ASSERT_GT(repository.save_object(again, sprite), 0);
    // Equal without adjusting flags, unlike in the save and load test above, because this sprite
    // was not pushed when saved.
    EXPECT_EQ(bytes_of(again), bytes_of(record_stream));
    delete sprite;
    delete room;
    // Removes the factories again, so that they do not stay registered for later tests.
    register_object_factory(kObjectScene, nullptr);
    register_object_factory(kObjectSprite, nullptr);
}

}  // namespace sprite_test
