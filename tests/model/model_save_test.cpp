/*
 * Saves models to a stream, loads them back and checks the bytes, the restored state and the
 * refusal of damaged records. Expected records are put together field by field with a separate
 * writer and compared with what Model::save produces, and the same writer makes the broken ones. A
 * model that is to be loaded is first created from its resource without a name or a place, and
 * load then fills it from the record. Controllers, morphs and scene services come from doubles
 * installed for the length of a test or fixture. The last test takes the whole way through the
 * object repository, which makes the objects itself through registered factories.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "core/model/model_loading.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/light_loading.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "effect_package/effect_package.h"
#include "model_package/model_package.h"
#include "support/animation_doubles.h"
#include "support/byte_writer.h"
#include "support/crate_scene_fixture.h"
#include "support/image_fixtures.h"
#include "support/light_records.h"
#include "support/model_record_writer.h"
#include "support/stream_bytes.h"
#include "support/stub_model_controller.h"
#include "support/texture_handler_fixture.h"

namespace model_save_test {

namespace {

// Rows scaled by 2, 3 and 4, at (1, 2, 3).
constexpr Matrix4x3 kScaledPose = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {1, 2, 3}};

// The flag bits a load sets and clears.
constexpr uint64_t kSetByLoad = (0xFull << 8) | (1ull << 45);
// Bits 13, 34 and 46 do not overlap bits 8 to 11 and 45 above. A test can therefore mask flags
// with both constants and compare with kSetByLoad to check the set and the cleared bits at once.
constexpr uint64_t kClearedByLoad = (1ull << 13) | (1ull << 34) | (1ull << 46);

// A controller whose record is one word, and what was asked of it.
class WordController : public StubModelController {
public:
    int32_t save(DataStream& stream) override { return write_value(stream, word); }
    int32_t load(DataStream& stream) override { return read_value(stream, word); }
    uint32_t word = 0;
};

// Makes word controllers of kind 1 and passes their records through.
class WordControllerServices : public ModelCommandServices {
public:
    // A null answer for other kinds is what the test of an unknown saved kind relies on.
    ModelController* create_controller(int32_t kind, Model&) override {
        if (kind != kControllerCharacter) return nullptr;
        made.push_back(std::make_unique<WordController>());
        return made.back().get();
    }
    int32_t controller_kind(ModelController&) override { return kControllerCharacter; }
    int32_t save_controller(ModelController& controller, DataStream& stream) override {
        return controller.save(stream);
    }
    int32_t load_controller(ModelController& controller, DataStream& stream) override {
        return controller.load(stream);
    }
    // Owns the controllers while the models hold plain pointers to them. A model that outlives
    // this object must have release_controller called first.
    std::vector<std::unique_ptr<WordController>> made;
};

// A morph that only knows its track.
class TrackMorph : public ModelMorph {
public:
    explicit TrackMorph(std::string track) : track(std::move(track)) {}
    void update(const CurrentTime&, float*, int32_t) override {}
    const char* resource_name() const override { return track.c_str(); }
    std::string track;
};

// An animator that makes a morph for any track.
class MorphingAnimation : public FakeModelAnimation {
public:
    std::unique_ptr<ModelMorph> create_morph(const char* name) override {
        return std::make_unique<TrackMorph>(name);
    }
};

// Installs itself as the animation services for as long as it lives, so declaring one in a test is
// enough to give the models made after it an animator.
class MorphingServices : public AnimationServices {
public:
    std::unique_ptr<ModelAnimation> create_animator(Model&) override {
        auto made = std::make_unique<MorphingAnimation>();
        last = made.get();
        return made;
    }
    // The animator made last. The caller of create_animator owns it, so the pointer is good only
    // while that owner keeps it.
    MorphingAnimation* last = nullptr;

private:
    ScopedInstance<AnimationServices> installed_{this};
};

// Factory for scenes in the repository test. The handle and the number passed along are not used,
// and the caller takes the new object.
GameObject* load_room(const char* name, ObjectHandle, int32_t) {
    return new Scene(name);
}

// Checks only that something was written; what the bytes mean is left to the caller.
std::string record_of(Model& model) {
    MemoryStream stream;
    EXPECT_GT(model.save(stream), 0);
    return bytes_of(stream);
}

// Loads the bytes into the model; the result of load.
int32_t load_into(Model& model, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return model.load(stream);
}

// The crate with a light "lamp" and a particle "smoke", and "pair", a crate
// of two elements, in a scene whose particles are real, with the object
// repository installed.
class ModelSaveTest : public TextureHandlerTest {
protected:
    // The render core, light sets and scene services are installed before any model is created,
    // since creating and setting up models draws on them. The archive is built after the last file
    // is added, and the effect is loaded after that because the crate refers to it by name.
    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        installed_light_sets_.emplace(&light_sets_);
        installed_scene_services_.emplace(&scene_services_);
        ModelFile crate = crate_model();
        LightRecordFields lamp;
        lamp.name = "lamp";
        crate.lights = {LightRecordWriter::write(lamp)};
        ModelFileParticle smoke;
        smoke.name = "smoke";
        smoke.particle = "smoke";
        crate.particles = {smoke};
        add_model("crate", crate);
        ModelFile pair = crate_model();
        pair.elements.push_back(pair.elements[0]);
        pair.elements[1].name = "lid";
        add_model("pair", pair);
        add_texture(".png", "crate", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
        ASSERT_TRUE(build());
        load_effect("smoke");
        room = std::make_unique<Scene>("room");
    }
    // The order matters: the models go before the scene they stand in, the scene before its
    // services, and the core's data is cleared while the core is still installed. Only then is the
    // core uninstalled and destroyed.
    void TearDown() override {
        models_.clear();
        // The repository test drops the room early, so there may be none left.
        if (room) room->particles.free();
        room.reset();
        installed_scene_services_.reset();
        installed_light_sets_.reset();
        core_->model_data().clear();
        core_->particle_data().clear();
        core_->light_data().clear();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    void add_model(const std::string& name, const ModelFile& file) {
        add(".mh4", name, model_header_bytes(file));
        add(".mx4", name, model_data_bytes(file));
    }
    void load_effect(const char* name) { load_smoke_effect(*core_, name); }
    X4ModelData& record(const std::string& name) { return model_record_with_header(*core_, name); }
    // A model as the loader makes it: unnamed, not placed.
    Model* for_loading(const char* resource = "crate") {
        // With the last argument true the name passed here is not taken, which is why it can be
        // any text; load supplies the real one.
        Model* made = create_model(record(resource), *room, "ignored", true);
        if (made) models_.emplace_back(made);
        return made;
    }
    Model* placed(const char* name, const char* resource = "crate") {
        Model* made = create_model(record(resource), *room, name, false);
        if (made) models_.emplace_back(made);
        // A failure is reported here but the pointer is returned all the same, so callers still
        // have to test it for null.
        EXPECT_TRUE(made && made->setup(kScaledPose, 0));
        return made;
    }
    // The record of a one-element crate with the fields the test changes.
    static ModelRecordFields crate_fields() {
        // A valid starting point: one shown element at level 0 matches the crate's data, and a
        // test then changes just the fields it is about.
        ModelRecordFields fields;
        fields.elements = {{ModelElement::kShown, 0}};
        return fields;
    }

    ObjectRepository repository;
    // Declared after the repository, so it is destroyed first and the installed pointer does not
    // outlast its object.
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    std::unique_ptr<Scene> room;
    std::unique_ptr<RenderCore> core_;

private:
    LightSetLibrary light_sets_;
    ParticleSceneServices scene_services_;
    // These three are optional so that SetUp can install them once their objects exist and
    // TearDown can remove them at a chosen point, not at the end of the fixture's life.
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::optional<ScopedInstance<LightSetLibrary>> installed_light_sets_;
    std::optional<ScopedInstance<SceneServices>> installed_scene_services_;
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
    // Owns what for_loading and placed hand out. Tests must not delete those models, and they live
    // until TearDown, past the local doubles of the test body.
    std::vector<std::unique_ptr<Model>> models_;
};

// Sets every field to a value that can be told apart, builds the same record with the writer and
// compares the bytes, so a swapped or missing field shows up. It runs once without a controller
// and once with one, as the controller record is an optional part in the middle.
TEST_F(ModelSaveTest, TheRecordHoldsTheInstanceStateInItsFieldOrder) {
    for (const bool controlled : {false, true}) {
        WordControllerServices controllers;
        ScopedInstance<ModelCommandServices> installed(&controllers);
        Model* crate = placed("crate_1");
        ASSERT_NE(crate, nullptr);
        if (controlled) {
            ASSERT_NE(crate->set_controller(kControllerCharacter), nullptr);
            // set_controller has just made this controller, so it is the last in the list.
            controllers.made.back()->word = 0xC0FFEE;
        }
        crate->interest_distance = 6.5f;
        crate->follow_distance = 2.5f;
        crate->physics_model = 77;
        crate->pvs_index = 9;
        // Replaces all flags with a known set. Bit 55 has no part in the bits a load changes, so
        // it stands for flags that are simply carried along.
        crate->flags = Model::kShown | (1ull << 55) | (controlled ? Model::kControlled : 0);
        crate->properties.texture_set = 3;
        crate->properties.light_rules[1].assign("day_light");
        crate->elements[0].flags = ModelElement::kShown | (3u << ModelElement::kTextureSetShift);
        crate->elements[0].current_lod = 2;
        crate->light_set.assign("day_light");
        ASSERT_EQ(crate->lights.count(), 1);
        ASSERT_EQ(crate->particles.count(), 1);
        ASSERT_GT(crate->action_items.count(), 0);
        crate->action_items.items[0].flags = ModelActionItem::kEnabled;
        crate->action_items.items[0].ranges[0] = 1.5f;

        ModelRecordFields fields;
        fields.name = "crate_1";
        // The scaled pose is stored in two pieces: rows of unit length with the position, and the
        // scale beside them. The row (2, 0, 0) becomes (1, 0, 0) here and 2 in the scale.
        fields.pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
        fields.scale = {2, 3, 4};
        fields.interest_distance = 6.5f;
        fields.follow_distance = 2.5f;
        fields.physics_model = 77;
        fields.pvs_index = 9;
        fields.flags = crate->flags;
        ModelFileProperties properties;
        properties.texture_set = 3;
        properties.light_rules[1] = "day_light";
        fields.properties = model_properties_bytes(properties);
        fields.elements = {{ModelElement::kShown | (3u << ModelElement::kTextureSetShift), 2}};
        // Without a controller the kind is 0 and no record follows.
        fields.controller_kind = controlled ? 1 : 0;
        fields.controller_record = controlled ? ByteWriter().u32(0xC0FFEE).str() : "";
        // Lights and particles are recorded as the handle numbers in the model's lists, not as
        // objects.
        fields.lights = {crate->lights[0]};
        fields.particles = {crate->particles[0]};
        MemoryStream items;
        ASSERT_GT(crate->action_items.save(items), 0);
        // The action items are saved on their own and set in as a block. This test therefore
        // proves where they stand in the record, not how they are laid out inside.
        fields.action_items = bytes_of(items);
        fields.light_set = "day_light";
        const std::string expected = model_record_bytes(fields);
        MemoryStream stream;
        EXPECT_EQ(crate->save(stream), static_cast<int32_t>(expected.size())) << controlled;
        EXPECT_EQ(bytes_of(stream), expected) << controlled;
        // The controllers are destroyed at the end of this round while the model lives on until
        // TearDown, so the model has to let go of its controller now.
        crate->release_controller();
    }
}

// Saves a crate, loads the bytes into a fresh model and saves that one: the two records must be
// equal. The fields are also checked one by one, because equal bytes alone would not show values
// that are rebuilt and not stored.
TEST_F(ModelSaveTest, SavedLoadedAndSavedAgainIsTheRecordItCameFrom) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    crate->interest_distance = 6.5f;
    crate->follow_distance = 2.5f;
    crate->physics_model = 77;
    crate->properties.texture_set = 2;
    crate->properties.light_rules[3].assign("night_light");
    crate->elements[0].current_lod = 1;
    crate->light_set.assign("night_light");
    // The live flags are put aside because the saved ones below are made up: each bit that a load
    // clears is on and each bit that it sets is off, so the load has to change them all.
    const uint64_t kept = crate->flags;
    // As a running game saves it: registered, with the marks of its last push
    // and the elements' visibility of its last frame.
    const uint64_t saved_flags = (kept | kClearedByLoad | (1ull << 55)) & ~kSetByLoad;
    // The dirty mark is on for the first save only. The second save, without it and without the
    // element marks, must give the same bytes.
    crate->flags = saved_flags | Model::kElementsDirty;
    const uint32_t element_flags = crate->elements[0].flags;
    crate->elements[0].flags |= ModelElement::kLodChanged | ModelElement::kPushedMark |
                                ModelElement::kInView | ModelElement::kPvsVisible | ModelElement::kLodsReady;
    const std::string first = record_of(*crate);
    crate->flags = saved_flags;
    crate->elements[0].flags = element_flags;
    EXPECT_EQ(record_of(*crate), first) << "the marks of a push are saved";
    // The crate gets its real flags back before it is used any further.
    crate->flags = kept;

    Model* copy = for_loading();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(load_into(*copy, first), static_cast<int32_t>(first.size()));
    // The mask keeps both groups of bits. Equality with kSetByLoad then means that all of the
    // first group are on and none of the second.
    EXPECT_EQ(copy->flags & (kSetByLoad | kClearedByLoad), kSetByLoad);
    EXPECT_NE(copy->flags & (1ull << 55), 0u);
    // The copy's flags differ from the saved ones in the bits that the load changed, and the
    // records are equal nevertheless, so the state of those bits must not show in a record.
    EXPECT_EQ(record_of(*copy), first);

    EXPECT_STREQ(copy->get_name(), "crate_1");
    EXPECT_EQ(copy->world_matrix.position.y, 2.0f);
    EXPECT_EQ(copy->scale.z, 4.0f);
    // The inverse is made again from the pose.
    EXPECT_FLOAT_EQ(copy->inverse_world_matrix.position.x, -1.0f);
    // The pose is kept with unit rows, so the inverse position is just the negated position. Had
    // the scale of 4 been left in the rows, this would be -3/4.
    EXPECT_FLOAT_EQ(copy->inverse_world_matrix.position.z, -3.0f);
    EXPECT_EQ(copy->physics_model, 77);
    EXPECT_EQ(copy->properties.light_rules[3], "night_light");
    EXPECT_EQ(copy->elements[0].current_lod, 1);
    EXPECT_EQ(copy->elements[0].model, copy);
    EXPECT_EQ(copy->light_set, "night_light");
    EXPECT_FALSE(copy->pushed());
    EXPECT_EQ(copy->controller, nullptr);
    // The copy holds the same handle numbers as the crate. Loading a model does not make new
    // lights or particles.
    EXPECT_EQ(copy->lights[0], crate->lights[0]);
    EXPECT_EQ(copy->particles[0], crate->particles[0]);
}

// The record claims everything that elements only gain at run time, and the load must drop those
// claims while it keeps the other bits.
TEST_F(ModelSaveTest, LoadedElementsStartWithoutLightsReadyLodsOrStaticInstance) {
    Model* copy = for_loading();
    ASSERT_NE(copy, nullptr);
    ModelRecordFields fields = crate_fields();
    // All 32 flag bits are on, so a bit that is missing afterwards was cleared by the load.
    fields.elements = {{0xffffffffu, 2}};
    const std::string bytes = model_record_bytes(fields);
    ASSERT_EQ(load_into(*copy, bytes), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(copy->elements.count(), 1);
    // The three cleared bits add up to 0x620, which leaves 0xfffff9df.
    EXPECT_EQ(copy->elements[0].flags, 0xffffffffu & ~(0x20u | 0x200u | 0x400u));
    EXPECT_EQ(copy->elements[0].index, 0);
    EXPECT_TRUE(copy->elements[0].lights.empty());
    EXPECT_EQ(copy->elements[0].light_set, nullptr);
}

// The saved kind decides what happens: 0 needs no services and reads no controller record, a known
// kind is created and reads its own record, and a kind nobody can create ends the load, as the
// bytes that follow could not be understood.
TEST_F(ModelSaveTest, AControllerIsMadeForTheSavedKindAndReadsItsRecord) {
    struct Case {
        const char* what;
        bool services;
        int32_t kind;
        bool loads;
        bool controlled;
    };
    const Case cases[] = {
        {"no kind, no services", false, 0, true, false},
        {"no kind", true, 0, true, false},
        {"a character", true, 1, true, true},
        {"a character without services", false, 1, false, false},
        {"an unknown kind", true, 5, false, false},
    };
    for (const Case& c : cases) {
        WordControllerServices controllers;
        // Left empty in the cases without services, so that the load finds none installed.
        std::optional<ScopedInstance<ModelCommandServices>> installed;
        if (c.services) installed.emplace(&controllers);
        ModelRecordFields fields = crate_fields();
        fields.controller_kind = c.kind;
        if (c.kind != 0) fields.controller_record = ByteWriter().u32(0xC0FFEE).str();
        // The light set comes after the controller in the record. Reading it correctly shows that
        // the controller took exactly its own four bytes.
        fields.light_set = "day_light";
        const std::string bytes = model_record_bytes(fields);
        Model* copy = for_loading();
        ASSERT_NE(copy, nullptr);
        const int32_t read = load_into(*copy, bytes);
        EXPECT_EQ(copy->controller != nullptr, c.controlled) << c.what;
        EXPECT_EQ((copy->flags & Model::kControlled) != 0, c.controlled) << c.what;
        if (c.loads) {
            EXPECT_EQ(read, static_cast<int32_t>(bytes.size())) << c.what;
            EXPECT_EQ(copy->light_set, "day_light") << c.what;
        } else {
            EXPECT_LT(read, 0) << c.what;
            EXPECT_TRUE(log.contains("Can't load model [crate_1]: no controller of kind [" +
                                     std::to_string(c.kind) + "]"))
                << c.what;
        }
        if (c.controlled) {
            EXPECT_EQ(static_cast<WordController*>(copy->controller)->word, 0xC0FFEEu);
        }
        // Called in every case, also where no controller was made, because the services go at the
        // end of the round and the model does not.
        copy->release_controller();
    }
}

// Each case starts from a valid record and breaks a single field. The load must answer a negative
// number and log the reason that belongs to that field, so a refusal for some other cause does not
// pass.
TEST_F(ModelSaveTest, DamagedRecordsAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(ModelRecordFields&)> damage;
        std::string logged;
    };
    // One byte more than the 127 that a stored text may have.
    const std::string long_text(128, 'x');
    // Counts are written in hex and logged in decimal: 0x20000000 is 536870912 and 0x40000000 is
    // 1073741824. At four bytes an entry the latter comes to 2^32 bytes, which is 0 in 32 bits, so
    // a check on a 32-bit product would miss it.
    const std::vector<Case> cases = {
        {"a name above 127 bytes", [&](ModelRecordFields& f) { f.name = long_text; },
         "Stored data broken: model name of 128 bytes (at most 127)"},
        {"a reserved text above 127 bytes", [&](ModelRecordFields& f) { f.reserved = long_text; },
         "Stored data broken: model reserved name of 128 bytes (at most 127)"},
        {"a light set above 127 bytes", [&](ModelRecordFields& f) { f.light_set = long_text; },
         "Stored data broken: model light set name of 128 bytes (at most 127)"},
        {"a morph track above 127 bytes",
         [&](ModelRecordFields& f) { f.morph = morph_record_bytes(long_text, 0, -1.0); },
         "Stored data broken: morph track name of 128 bytes (at most 127)"},
        {"more elements than the data's",
         [](ModelRecordFields& f) {
             // Both elements are valid in themselves; only their number disagrees with the single
             // element of the crate's data.
             f.elements = {{ModelElement::kShown, 0}, {ModelElement::kShown, 0}};
         },
         "Can't load model [crate_1]: 2 saved elements where its data [crate] has 1"},
        {"fewer elements than the data's", [](ModelRecordFields& f) { f.elements.clear(); },
         "Can't load model [crate_1]: 0 saved elements where its data [crate] has 1"},
        {"an element count beyond the record", [](ModelRecordFields& f) { f.element_count = 0x20000000u; },
         "Stored data broken: 536870912 model element records can't fit in the"},
        {"a level of detail past the last",
         [](ModelRecordFields& f) {
             // Levels run from 0 to 2, so 3 is the first one past the end.
             f.elements = {{0, 3}};
         },
         "Can't load model [crate_1]: element 0 has level of detail [3] outside 0..2"},
        {"a negative level of detail",
         [](ModelRecordFields& f) {
             f.elements = {{0, -1}};
         },
         "Can't load model [crate_1]: element 0 has level of detail [-1] outside 0..2"},
        {"a light count beyond the record", [](ModelRecordFields& f) { f.light_count = 0x40000000u; },
         "Counted array of 1073741824 elements"},
        {"a particle count beyond the record", [](ModelRecordFields& f) { f.particle_count = 1000u; },
         "Counted array of 1000 elements"},
        {"an action item count beyond the record",
         [](ModelRecordFields& f) { f.action_items = ByteWriter().u32(1000).str(); },
         "Action item count [1000] is more than the record holds"},
        {"an unknown morph tag", [](ModelRecordFields& f) { f.morph = ByteWriter().u32(7).str(); },
         "Morph save is invalid"},
    };
    for (const Case& c : cases) {
        ModelRecordFields fields = crate_fields();
        c.damage(fields);
        Model* copy = for_loading();
        ASSERT_NE(copy, nullptr);
        // Cleared after the model is made, so the lines searched below come from the load alone.
        log.logger().clear();
        EXPECT_LT(load_into(*copy, model_record_bytes(fields)), 0) << c.what;
        bool logged = false;
        // The expected text has to match from the start of a line, but the line may go on after
        // it, as some messages end in details that the case does not spell out.
        for (const std::string& line : log.texts())
            if (line.rfind(c.logged, 0) == 0) logged = true;
        EXPECT_TRUE(logged) << c.what << ": " << ::testing::PrintToString(log.texts());
        // Nothing past the data's elements.
        EXPECT_LE(copy->elements.count(), 1) << c.what;
    }
}

// Cuts a full record at each length from 0 to one byte short of the whole. The record has a
// controller, a morph and a light set, so the cuts also fall inside the optional parts.
TEST_F(ModelSaveTest, EveryCutOfARecordIsRefused) {
    MorphingServices animation;
    WordControllerServices controllers;
    ScopedInstance<ModelCommandServices> installed(&controllers);
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->set_controller(kControllerCharacter), nullptr);
    ASSERT_TRUE(crate->create_morph("hello"));
    // The light set is the last field. With a text in it, the final cuts land in the middle of
    // that text.
    crate->light_set.assign("day_light");
    const std::string whole = record_of(*crate);
    Model* copy = for_loading();
    ASSERT_NE(copy, nullptr);
    // The whole record must load first; otherwise the refusals below could have a cause other than
    // the cut.
    ASSERT_EQ(load_into(*copy, whole), static_cast<int32_t>(whole.size()));
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Model* part = for_loading();
        ASSERT_NE(part, nullptr);
        EXPECT_LT(load_into(*part, whole.substr(0, cut)), 0) << cut;
        // A cut behind the controller's record leaves a model that already has its controller, and
        // the services are gone before the model is.
        part->release_controller();
    }
    copy->release_controller();
    crate->release_controller();
}

// Looks at the end of the record, where either a marker or a morph record stands before the light
// set, and loads both forms.
TEST_F(ModelSaveTest, AMorphIsMadeAgainForItsTrackAndNoMorphWritesItsMarker) {
    MorphingServices animation;
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    crate->light_set.assign("day_light");
    // Without a morph the record ends with the marker 2048 and the light set.
    const std::string without = record_of(*crate);
    // Four bytes of marker, two bytes of length and nine of text: the last 15 bytes of the record.
    const std::string tail = ByteWriter().u32(2048).u16(9).bytes("day_light").str();
    EXPECT_EQ(without.substr(without.size() - tail.size()), tail);
    Model* plain = for_loading();
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(load_into(*plain, without), static_cast<int32_t>(without.size()));
    EXPECT_EQ(plain->morph, nullptr);
    // The animator made last belongs to plain, which was created after the crate. Loading leaves
    // it marked for a rebuild even without a morph.
    EXPECT_TRUE(animation.last->rebuild_marked);

    // A morph that has not started: flags 0, start just before now.
    ASSERT_TRUE(crate->create_morph("hello"));
    const std::string with = record_of(*crate);
    // Cutting four bytes off the tail removes the marker, and the morph record takes its place in
    // front of the same light set.
    const std::string morph_tail = morph_record_bytes("hello", 0, -0.0001) + tail.substr(4);
    EXPECT_EQ(with.substr(with.size() - morph_tail.size()), morph_tail);
    Model* copy = for_loading();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(load_into(*copy, with), static_cast<int32_t>(with.size()));
    ASSERT_NE(copy->morph, nullptr);
    EXPECT_STREQ(copy->morph->resource_name(), "hello");
    EXPECT_EQ(copy->light_set, "day_light");
}

// A morph that can't be made is logged and left out, but it does not make the load fail.
TEST_F(ModelSaveTest, AMorphThatCannotBeMadeIsReadAndDropped) {
    // No animation services: the model has no animator to make the morph.
    ModelRecordFields fields = crate_fields();
    fields.morph = morph_record_bytes("hello", 5, -2.0);
    fields.light_set = "day_light";
    const std::string bytes = model_record_bytes(fields);
    Model* copy = for_loading();
    ASSERT_NE(copy, nullptr);
    // The full size shows that the morph's bytes were still consumed; left unread, they would be
    // taken for the light set.
    EXPECT_EQ(load_into(*copy, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(copy->morph, nullptr);
    EXPECT_EQ(copy->light_set, "day_light");
    EXPECT_TRUE(log.contains("Fail to create morph [hello] for object [crate_1]"));
}

// Saves a scene with a crate and its attachments, deletes the scene and the crate, and loads them
// again. Handles are the only link between the objects in the file, so they must come back
// unchanged for the crate to find its lights, particles and scene.
TEST_F(ModelSaveTest, ACrateThroughTheRepositoryKeepsItsHandleAndItsAttachments) {
    // The repository loads into an empty repository: the fixture's room goes first.
    room.reset();
    // The repository makes each saved object through the factory of its kind, so all four kinds
    // that occur here need one before the load.
    register_object_factory(kObjectScene, &load_room);
    register_light_loading_factory();
    register_particle_loading_factory();
    register_model_loading_factory();
    Scene* hall = new Scene("hall");
    Model* crate = create_model(record("crate"), *hall, "crate_1", false);
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(crate->setup(kScaledPose, 0));
    ASSERT_EQ(crate->lights.count(), 1);
    ASSERT_EQ(crate->particles.count(), 1);
    // Plain numbers are copied out now, since the crate is deleted before they are compared.
    const uint32_t handle = ObjectHandle(crate).value;
    const int32_t lamp = crate->lights[0];
    const int32_t smoke = crate->particles[0];
    MemoryStream saved;
    ASSERT_GT(repository.save(saved), 0);
    // The crate is released and deleted before the hall it stands in. With both gone, the handles
    // below can only lead to the loaded ones.
    crate->release();
    delete crate;
    hall->release();
    delete hall;

    // Saving left the position at the end of the stream.
    saved.set_position(0);
    ASSERT_EQ(repository.load(saved), saved.size()) << ::testing::PrintToString(log.texts());
    // The cast gives null for an unknown handle as well as for an object of another kind, so the
    // check below covers both.
    crate = dynamic_cast<Model*>(object_from_handle(ObjectHandle(handle)));
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->get_name(), "crate_1");
    EXPECT_STREQ(crate->resource_name(), "crate");
    EXPECT_EQ(crate->world_matrix.position.z, 3.0f);
    ASSERT_EQ(crate->lights.count(), 1);
    ASSERT_EQ(crate->particles.count(), 1);
    EXPECT_EQ(crate->lights[0], lamp);
    EXPECT_EQ(crate->particles[0], smoke);
    GameObject* light = object_from_handle(ObjectHandle(static_cast<uint32_t>(lamp)));
    GameObject* particle = object_from_handle(ObjectHandle(static_cast<uint32_t>(smoke)));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(particle, nullptr);
    EXPECT_STREQ(light->get_name(), "crate_1.lamp");
    EXPECT_STREQ(particle->get_name(), "crate_1.smoke");
    hall = dynamic_cast<Scene*>(object_from_handle(crate->get_scene_handle()));
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(crate->scene, hall);

    // The loaded objects are not in the scene's lists yet: each goes on its own.
    crate->lights.free();
    // With the handle lists emptied, deleting the crate does not reach for the light and the
    // particle, which are deleted by hand below.
    crate->particles.free();
    delete crate;
    delete light;
    delete particle;
    delete hall;
    // Factories are registered globally and not with this fixture's repository, so they are taken
    // out again for the tests that follow.
    register_object_factory(kObjectScene, nullptr);
    register_object_factory(kObjectLight, nullptr);
    register_object_factory(kObjectParticle, nullptr);
    register_object_factory(kObjectModel, nullptr);
}

}  // namespace

}  // namespace model_save_test
