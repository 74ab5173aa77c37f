/*
 * Drives particle objects through creation, setup in a scene, showing, linking, moving, frame
 * work, saving and release, and checks their flags, log lines and bytes. Effects are written to
 * bytes in memory and read back into a record of the render core, and a particle is then made from
 * that record. Tests reach a state by setting flags directly, then call prepare_render, which runs
 * the layers, and update_frame, which watches the points. The clock, render core, visible-set
 * parts and game services are installed instances that the particle code finds globally, so they
 * must be in place before a particle is used. Particles go before their scene, and the scene
 * before the records.
 */
#include "core/model/particle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model_pvs.h"
#include "core/model/particle_data_block.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/pvs_system.h"
#include "core/scene/scene.h"
#include "effect_package/effect_package.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace particle_test {

namespace {

using Texts = std::vector<std::string>;

// The axes stay at unit length, so a particle placed with this matrix is neither turned nor scaled
// and its inverse position is simply the negated one.
Matrix4x3 at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// Game answers a test sets: named objects and waypoints, and the sounds asked for.
class TestParticleServices : public ParticleServices {
public:
    // Compares by name and returns the first match, or null, which link_object answers with a
    // logged failure.
    GameObject* find_object(const char* name) override {
        for (GameObject* object : objects)
            if (std::string(object->get_name()) == name) return object;
        return nullptr;
    }
    // On a name that does not match, `out` is left untouched, so a caller may read it only after
    // true.
    bool find_waypoint(const char* name, Matrix4x3& out) override {
        if (std::string(name) != waypoint_name) return false;
        out = waypoint;
        return true;
    }
    // Keeps x alone, cut to a whole number, so a sound at x = 6 becomes "at whoosh 6". Tests that
    // check the place need a whole x that differs from the origin.
    void play_sound_at(const char* name, const Vector3& position) override {
        sounds.push_back(std::string("at ") + name + " " + std::to_string(static_cast<int>(position.x)));
    }
    // std::to_string prints six decimals, 0.2 as "0.200000", so expected texts have to be built
    // with the same conversion.
    void play_auto_sound(const char* name, float fade_in) override {
        sounds.push_back(std::string("auto ") + name + " " + std::to_string(fade_in));
    }

    // Borrowed pointers: a test that destroys an object early has to take it out of here first, or
    // the next lookup by name reads freed memory.
    std::vector<GameObject*> objects;
    std::string waypoint_name;
    Matrix4x3 waypoint = at(0, 0, 0);
    Texts sounds;
};

// The smoke effect with the start sound "whoosh" whose cumulative emission
// steps to 0.5 (two points over its 4 s cycle) right after the cycle starts,
// or stays flat.
EffectFile puff_effect(bool emits) {
    EffectFile file = smoke_effect();
    file.sound = "whoosh";
    // The curve is cumulative, so points come from its rise and not from its height: 0.5 of a 4 s
    // cycle makes two points, while a single sample of 0 has nothing to rise to and makes none.
    const std::vector<double> emission = emits ? std::vector<double>{0.0, 0.5} : std::vector<double>{0.0};
    file.layers[0].set_curve(7400, emission);
    file.layers[0].set_curve(8200, emission);
    return file;
}

// Particles of effects the test writes with the effect writer, kept in a
// render core's records, in the scene "room" with its visible sets.
class ParticleTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        // Setup registers a particle in the scene's sets through this installed instance. Without
        // it setup still succeeds, but the particle keeps pvs_index -1 and a log line is written.
        install_model_pvs_parts();
    }
    // The order matters: particles refer to both their room and their record, so they are deleted
    // first, then the room's list of handles and the room, and the records last. The room may
    // already be gone, because the repository test drops it itself.
    void TearDown() override {
        for (Particle* particle : particles_) delete particle;
        particles_.clear();
        if (room_) room_->particles.free();
        room_.reset();
        core_.particle_data().clear();
        PvsObjectParts::set_instance(nullptr);
        ObjectRepositoryFixture::TearDown();
    }

    // The record of an effect with the given number of smoke layers, its header loaded.
    X4ParticleData& record(const char* name, int32_t layers = 1, int32_t kind = 1) {
        // Builds on smoke_effect and repeats its one layer. Zero layers are allowed and give a
        // particle whose save has no layer records. Each call reads a new block, also for a name
        // used before.
        EffectFile file = smoke_effect();
        file.kind = kind;
        file.sound = "whoosh";
        // Copied out first, because a vector's assign must not be given a reference to one of its
        // own elements.
        const EffectFileLayer layer = file.layers[0];
        file.layers.assign(static_cast<size_t>(layers), layer);
        return record_of(name, file);
    }
    // Takes the way of a real effect file: written to bytes, then parsed from a stream. Asking for
    // a known name finds the same record and puts a new block on it, so particles made earlier
    // from that name share the change. Tests that need different layers side by side use different
    // names.
    X4ParticleData& record_of(const char* name, const EffectFile& file) {
        X4ParticleData* data = core_.particle_data().find_or_create(name);
        MemoryStream stream;
        const std::string bytes = effect_file_bytes(file);
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing left the position at the end, where the reader would find nothing.
        stream.set_position(0);
        std::unique_ptr<ParticleDataBlock> block;
        EXPECT_GT(read_particle_data(stream, name, block), 0);
        data->entry.data = std::move(block);
        // Assigned and not added, so a mark such as kResourceUnavailable left on a record of the
        // same name is dropped.
        data->entry.flags = kResourceHeaderLoaded;
        return *data;
    }
    // A particle of the record in the room, set up at the origin; owned by the test.
    Particle* made(X4ParticleData& data, const char* name = "fire") {
        // Hands the particle to the list of owned ones before setup, so TearDown deletes it even
        // if setup fails. The room gets a handle and no ownership. That listing is what lets the
        // room's particles be searched by name, as rename does.
        Particle* particle = create_particle(data, &room, name, false);
        if (!particle) return nullptr;
        particles_.push_back(particle);
        room.particles.append(ObjectHandle(particle));
        EXPECT_TRUE(particle->setup(at(0, 0, 0), false));
        return particle;
    }
    // Takes ownership only: no setup and no entry in the room's list, for tests that look at a
    // particle before setup or one without a scene. Null may be passed, since deleting null does
    // nothing.
    Particle* kept(Particle* particle) {
        particles_.push_back(particle);
        return particle;
    }

    TimeSystem clocks_;
    // Declared after the object it installs, so it is destroyed first and the installed pointer
    // does not outlive its object. The render core below follows the same order.
    ScopedInstance<TimeSystem> installed_clocks_{&clocks_};
    RenderCore core_;
    ScopedInstance<RenderCore> installed_core_{&core_};
    // Deleted before the repository releases what is left.
    std::unique_ptr<Scene> room_ = std::make_unique<Scene>("room");
    // A plain reference for short test code. It dangles once room_ is reset, so a test that drops
    // the room must not use it afterwards.
    Scene& room = *room_;

private:
    std::vector<Particle*> particles_;
};

// Creation alone makes no layers and no entry in the visible sets; both wait for setup. The
// object's name and the effect's name are separate: get_name gives "fire", name gives "smoke".
TEST_F(ParticleTest, ANewParticleStartsShownPlacedAndUnregistered) {
    Particle* fire = kept(create_particle(record("smoke"), &room, "fire", false));
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->flags, Particle::kInitialFlags);
    EXPECT_TRUE(fire->flags & Particle::kShown);
    EXPECT_FALSE(fire->flags & Particle::kVisible);
    EXPECT_EQ(fire->pvs_index, -1);
    EXPECT_STREQ(fire->get_name(), "fire");
    EXPECT_EQ(fire->name(), "smoke");
    EXPECT_EQ(fire->get_type(), kObjectParticle);
    EXPECT_EQ(fire->get_scene_handle().value, ObjectHandle(&room).value);
    EXPECT_TRUE(fire->emitters.empty());
    EXPECT_FALSE(fire->is_excluded());
}

// An automatic name is the 14 characters "auto_particle_" and eight upper-case hex digits, 22 in
// all. The counter runs on across particles, so the test reads the first number and expects the
// next one: ...0000000A is followed by ...0000000B. The second particle shows that a true last
// argument overrides even a given name.
TEST_F(ParticleTest, UnnamedParticlesTakeCountedAutomaticNames) {
    X4ParticleData& smoke = record("smoke");
    Particle* first = kept(create_particle(smoke, &room, nullptr, false));
    Particle* second = kept(create_particle(smoke, &room, "given", true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string name = first->get_name();
    ASSERT_EQ(name.rfind("auto_particle_", 0), 0u) << name;
    ASSERT_EQ(name.size(), 22u);
    const unsigned long number = std::stoul(name.substr(14), nullptr, 16);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "auto_particle_%08lX", number + 1);
    EXPECT_STREQ(second->get_name(), expected);
}

TEST_F(ParticleTest, InvalidRecordsMakeNoParticleAndScreenParticlesHaveNoScene) {
    X4ParticleData& broken = record("broken");
    broken.entry.flags |= kResourceUnavailable;
    EXPECT_EQ(create_particle(broken, &room, "fire", false), nullptr);
    EXPECT_EQ(create_screen_particle(broken, "title"), nullptr);

    // A null scene does not stop creation: the particle exists with the scene handle -1, and the
    // miss is logged. A screen particle, in contrast, is meant to have no scene.
    Particle* lost = kept(create_particle(record("smoke"), nullptr, "lost", false));
    EXPECT_TRUE(log.contains("Memory broken in GameObject index access"));
    EXPECT_EQ(lost->get_scene_handle().value, ObjectHandle(-1).value);

    Particle* title = kept(create_screen_particle(record("smoke"), "title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->is_screen());
    EXPECT_EQ(title->scene(), nullptr);
    EXPECT_STREQ(title->get_name(), "title");
}

// The limit is strict and taken per axis, not as a distance: (0.05, 0.1, -0.1) is 0.15 long and
// still no move. The world matrix and its inverse take the new place in either case, while
// reference_position and the three refresh flags change only when the move counts.
TEST_F(ParticleTest, OnlyAMoveBeyondATenthOnSomeAxisCountsAsMoved) {
    struct Case {
        Vector3 to;
        bool moved;
    };
    const std::vector<Case> cases = {
        {{0.1f, 0, 0}, false},    {{0.1001f, 0, 0}, true}, {{0, -0.1f, 0}, false},
        {{0, -0.1001f, 0}, true}, {{0, 0, 0.1001f}, true}, {{0.05f, 0.1f, -0.1f}, false},
    };
    constexpr uint32_t kMoveFlags = Particle::kMoved | Particle::kPvsRefresh | Particle::kLightRefresh;
    for (const Case& c : cases) {
        // A new particle for each case, so that each is measured from a reference position at the
        // origin.
        Particle fire("fire");
        fire.flags = 0;
        ASSERT_TRUE(fire.set_transform(at(c.to.x, c.to.y, c.to.z)));
        EXPECT_EQ(fire.flags, c.moved ? kMoveFlags : 0u) << c.to.x << " " << c.to.y << " " << c.to.z;
        EXPECT_EQ(fire.reference_position.y, c.moved ? c.to.y : 0.0f);
        EXPECT_EQ(fire.world.position.z, c.to.z);
        EXPECT_EQ(fire.inverse.position.x, -c.to.x);
    }
}

TEST_F(ParticleTest, SetupMakesOneEmitterPerLayerAndRegistersInTheScenesSets) {
    Particle* fire = made(record("smoke", 3));
    ASSERT_NE(fire, nullptr);
    ASSERT_EQ(fire->emitters.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fire->emitters[static_cast<size_t>(i)]->owner, fire);
        EXPECT_EQ(fire->emitters[static_cast<size_t>(i)]->layer, i);
        EXPECT_TRUE(fire->emitters[static_cast<size_t>(i)]->flags & ParticleEmitter::kEnabled);
    }
    EXPECT_EQ(fire->pvs_index, 0);
    const PvsObject* entry = room.visibility.object_record(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->parts.size(), 3u);
    constexpr uint32_t kSet =
        Particle::kMoved | Particle::kPvsRefresh | Particle::kLightRefresh | Particle::kUpdated;
    EXPECT_EQ(fire->flags & kSet, kSet);

    // Transform only: placed again, no layers made, taken out of the sets' index.
    fire->flags &= ~kSet;
    ASSERT_TRUE(fire->setup(at(5, 0, 0), true));
    EXPECT_EQ(fire->pvs_index, -1);
    EXPECT_EQ(fire->world.position.x, 5.0f);
    EXPECT_EQ(fire->flags & Particle::kUpdated, 0u);

    // Takes away what registration needs. The expectation inside made still holds, which shows
    // that setup reports success without an entry in the sets.
    PvsObjectParts::set_instance(nullptr);
    Particle* unlisted = made(record("smoke"), "unlisted");
    EXPECT_EQ(unlisted->pvs_index, -1);
    EXPECT_TRUE(log.contains("Particle [unlisted] is not registered in PVS system"));
}

// A new particle is shown but not pushed, and set_visible acts only when the shown state changes.
// The first call therefore does nothing, even with the room entered; it takes a hide and a show to
// push the particle.
TEST_F(ParticleTest, ShowingAShownParticlePushesNothingAndLogsNothing) {
    // Its room is entered.
    room.set_pushed(true);
    Particle* fire = made(record("smoke"));
    const size_t logged = log.texts().size();
    fire->set_visible(true);
    EXPECT_EQ(log.texts().size(), logged);
    EXPECT_FALSE(fire->pushed());

    fire->set_visible(false);
    EXPECT_TRUE(log.contains("Hide particle [fire] (smoke)"));
    EXPECT_FALSE(fire->flags & Particle::kShown);
    EXPECT_FALSE(fire->pushed());

    fire->set_visible(true);
    EXPECT_TRUE(log.contains("Show particle [fire] (smoke)"));
    EXPECT_TRUE(fire->pushed());
    fire->set_visible(false);
    EXPECT_FALSE(fire->pushed());
}

// A particle shown while its scene is away (loaded, not on stack) enters no
// render context but answers shown; its scene's push pushes it.
TEST_F(ParticleTest, AParticleShownWhileItsSceneIsAwayIsPushedOnlyWithItsScene) {
    Particle* fire = made(record("smoke"));
    fire->set_visible(false);
    fire->set_visible(true);
    EXPECT_FALSE(fire->pushed());
    EXPECT_TRUE(fire->shown_as_set());

    // Marking the room as entered is followed by an explicit push, which does here what the scene
    // does for its particles when it is pushed.
    room.set_pushed(true);
    fire->push();
    EXPECT_TRUE(fire->pushed());
    EXPECT_TRUE(fire->shown_as_set());
    fire->set_visible(false);
    EXPECT_FALSE(fire->pushed());
    EXPECT_FALSE(fire->shown_as_set());
    EXPECT_FALSE(log.contains("Can't push particle [fire] twice"));
}

// The second argument silences the log. Setting the state it already has writes nothing, loud or
// not. The check that "Play" is absent has to come before the loud resume at the end, because the
// log keeps its lines.
TEST_F(ParticleTest, PauseLogsUnlessQuietAndOnlyOnChange) {
    Particle* fire = made(record("smoke"));
    const size_t logged = log.texts().size();
    fire->set_paused(false, false);
    EXPECT_EQ(log.texts().size(), logged);
    fire->set_paused(true, false);
    EXPECT_TRUE(fire->flags & Particle::kPaused);
    EXPECT_TRUE(log.contains("Pause particle [fire] (smoke)"));
    fire->set_paused(false, true);
    EXPECT_FALSE(fire->flags & Particle::kPaused);
    EXPECT_FALSE(log.contains("Play particle [fire] (smoke)"));
    fire->set_paused(true, true);
    fire->set_paused(false, false);
    EXPECT_TRUE(log.contains("Play particle [fire] (smoke)"));
}

// A refused push or pop returns false and leaves the state as it was. Push also compares the
// particle's emitters with the layers of its record, and a particle without a record cannot be
// pushed at all.
TEST_F(ParticleTest, PushIsRefusedTwiceAndWhenTheLayerCountChanged) {
    Particle* fire = made(record("smoke", 2));
    fire->push();
    ASSERT_TRUE(fire->pushed());
    EXPECT_FALSE(fire->push());
    EXPECT_TRUE(log.contains("Can't push particle [fire] twice"));
    EXPECT_TRUE(fire->pop());
    EXPECT_FALSE(fire->pushed());
    EXPECT_FALSE(fire->pop());
    EXPECT_TRUE(log.contains("Can't pop particle [fire]: push first"));

    // Leaves one emitter against two layers in the record, which the message reports as a change
    // from [1] to [2].
    fire->emitters.pop_back();
    EXPECT_FALSE(fire->push());
    EXPECT_TRUE(log.contains("Can't push particle [fire]: particle layers is changed from [1] to [2]"));

    Particle bare("bare");
    EXPECT_FALSE(bare.push());
    EXPECT_FALSE(bare.pushed());
}

// The particle itself is left out of the search, so renaming to its own name succeeds. A refused
// rename keeps the old name.
TEST_F(ParticleTest, RenameRefusesANameAnotherParticleOfTheSceneHas) {
    X4ParticleData& smoke = record("smoke");
    Particle* fire = made(smoke, "fire");
    made(smoke, "ash");
    EXPECT_TRUE(fire->rename("fire"));
    EXPECT_FALSE(fire->rename("ash"));
    EXPECT_TRUE(log.contains("Particle with name [ash] already exist in this scene"));
    EXPECT_STREQ(fire->get_name(), "fire");
    EXPECT_TRUE(fire->rename("ember"));
    EXPECT_STREQ(fire->get_name(), "ember");
}

TEST_F(ParticleTest, LinksToANamedObjectAndUnlinks) {
    TestParticleServices services;
    ScopedInstance<ParticleServices> installed(&services);
    TestObject crate("crate");
    crate.bones = {{"lid", Matrix4x3{}}};
    services.objects.push_back(&crate);
    Particle* fire = made(record("smoke"));

    EXPECT_FALSE(fire->link_object("barrel", "top"));
    EXPECT_TRUE(log.contains("Particle [fire] link: Can't find parent object [barrel] to link"));
    EXPECT_TRUE(fire->link().target().empty());

    ASSERT_TRUE(fire->link_object("crate", "lid"));
    EXPECT_EQ(fire->link().target().value, ObjectHandle(&crate).value);
    EXPECT_EQ(fire->link().bone(), "lid");
    // A failed bone lookup must not disturb the link that is in place, so the bone is still "lid"
    // afterwards.
    EXPECT_FALSE(fire->link_object("crate", "nosuch"));
    EXPECT_TRUE(log.contains("Particle [fire] link: Fail link to [crate] bone [nosuch]"));
    EXPECT_EQ(fire->link().bone(), "lid");
    EXPECT_TRUE(fire->unlink());
    EXPECT_TRUE(fire->link().target().empty());
    EXPECT_TRUE(fire->link().bone().empty());
}

// The destination is the waypoint's position plus the distance along its own x axis: (10, 1, 2) +
// 3 * (0, 0, 1) = (10, 1, 5). The waypoint is turned so that its x axis is the world's z; a step
// along the world's x would end at x = 13 and fail. The particle also takes the waypoint's axes,
// and reference_position follows because the move is far beyond a tenth.
TEST_F(ParticleTest, TeleportsAlongTheWaypointsXAxis) {
    TestParticleServices services;
    ScopedInstance<ParticleServices> installed(&services);
    services.waypoint_name = "altar";
    services.waypoint = at(10, 1, 2);
    services.waypoint.x_axis = Vector3{0, 0, 1};
    services.waypoint.z_axis = Vector3{-1, 0, 0};
    Particle* fire = made(record("smoke"));

    EXPECT_FALSE(fire->teleport("", 1.0f));
    EXPECT_TRUE(log.contains("Fail teleport particle to empty destination: [fire]->NULL"));
    EXPECT_FALSE(fire->teleport("well", 1.0f));
    EXPECT_TRUE(
        log.contains("Required waypoint with name [well] to execute TELEPORT for particle object [fire]"));
    EXPECT_EQ(fire->world.position.x, 0.0f);

    ASSERT_TRUE(fire->teleport("altar", 3.0f));
    EXPECT_EQ(fire->world.position.x, 10.0f);
    EXPECT_EQ(fire->world.position.z, 5.0f);
    EXPECT_EQ(fire->world.x_axis.z, 1.0f);
    EXPECT_EQ(fire->reference_position.z, 5.0f);
}

// Every cycle field first gets a value it does not have after a restart, so a field that is missed
// shows up. The duration returns to -1 and not to 0. Points already born stay alive, and the start
// sound is armed again.
TEST_F(ParticleTest, RetriggerRestartsEveryCycleKeepingThePoints) {
    Particle* fire = made(record("smoke", 2));
    for (std::unique_ptr<ParticleEmitter>& emitter : fire->emitters) {
        emitter->flags &= ~ParticleEmitter::kEnabled;
        emitter->cycle.active = 0;
        emitter->cycle.phase = 0.5;
        emitter->cycle.rate = 0.25;
        emitter->cycle.accumulator = 3.0;
        emitter->cycle.last = 0.5;
        emitter->cycle.duration = 4.0;
        emitter->reserved[1] = 2.0;
        emitter->points.append(ParticlePoint());
    }
    fire->flags &= ~Particle::kStartSound;
    fire->retrigger(CurrentTime(0.0));
    for (std::unique_ptr<ParticleEmitter>& emitter : fire->emitters) {
        EXPECT_TRUE(emitter->flags & ParticleEmitter::kEnabled);
        EXPECT_EQ(emitter->cycle.active, 1);
        EXPECT_EQ(emitter->cycle.phase, 0.0);
        EXPECT_EQ(emitter->cycle.rate, 0.0);
        EXPECT_EQ(emitter->cycle.accumulator, 0.0);
        EXPECT_EQ(emitter->cycle.last, 0.0);
        EXPECT_EQ(emitter->cycle.duration, -1.0);
        EXPECT_EQ(emitter->reserved[1], 0.0);
        EXPECT_EQ(emitter->points.count(), 1);
    }
    EXPECT_TRUE(fire->flags & Particle::kStartSound);
}

TEST_F(ParticleTest, ALinkedParticleFollowsItsTargetAndStopsWhenTheTargetIsGone) {
    TestParticleServices services;
    ScopedInstance<ParticleServices> installed(&services);
    auto crate = std::make_unique<TestObject>("crate");
    crate->link_target = true;
    crate->world = std::make_unique<Matrix4x3>(at(7, 0, 0));
    services.objects.push_back(crate.get());
    Particle* fire = made(record("smoke"));
    // Sets the pushed mark alone, without entering a render context. prepare_render needs the mark
    // to treat the particle as active, and it is taken back at the end of the test.
    fire->set_pushed(true);
    ASSERT_TRUE(fire->link_object("crate", ""));

    // Set by hand as a probe: running the layers clears it, so its value after prepare_render
    // tells whether they ran.
    fire->flags |= Particle::kSpawned;
    EXPECT_TRUE(fire->prepare_render(CurrentTime(0.0), 0));
    EXPECT_TRUE(fire->flags & Particle::kPlaced);
    EXPECT_EQ(fire->world.position.x, 7.0f);
    // A linked particle runs its layers every frame, which starts the frame without a spawn.
    EXPECT_FALSE(fire->flags & Particle::kSpawned);

    // The service's list is emptied before the object dies, because it holds plain pointers. The
    // link holds a handle, so the particle finds its target gone, loses kPlaced, stops running its
    // layers and stays at its last place, x = 7.
    services.objects.clear();
    crate.reset();
    fire->flags |= Particle::kSpawned;
    fire->prepare_render(CurrentTime(0.0), 0);
    EXPECT_FALSE(fire->flags & Particle::kPlaced);
    EXPECT_FALSE(fire->active());
    EXPECT_TRUE(fire->flags & Particle::kSpawned);
    EXPECT_EQ(fire->world.position.x, 7.0f);
    fire->set_pushed(false);
}

// "No points" alone cannot mean finished, since an effect has none before its first emission.
// kHadPoints remembers that some were seen; once they are gone it is cleared and kFinished is set.
// update_frame does this without the particle being pushed.
TEST_F(ParticleTest, ASelfReleasingEffectFinishesOnlyAfterItHadPoints) {
    Particle* fire = made(record("smoke"));
    fire->flags |= Particle::kSelfReleasing;
    const CurrentTime frame(0.01);
    for (int i = 0; i < 5; ++i) fire->update_frame(frame, 0);
    EXPECT_FALSE(fire->flags & (Particle::kHadPoints | Particle::kFinished));

    fire->emitters[0]->points.append(ParticlePoint());
    fire->update_frame(frame, 0);
    EXPECT_TRUE(fire->flags & Particle::kHadPoints);
    EXPECT_FALSE(fire->flags & Particle::kFinished);
    fire->emitters[0]->free_points();
    fire->update_frame(frame, 0);
    EXPECT_FALSE(fire->flags & Particle::kHadPoints);
    EXPECT_TRUE(fire->flags & Particle::kFinished);

    // Without the self-releasing mark an emptied effect lives on.
    Particle* ash = made(record("smoke"), "ash");
    ash->emitters[0]->points.append(ParticlePoint());
    ash->update_frame(frame, 0);
    ash->emitters[0]->free_points();
    ash->update_frame(frame, 0);
    EXPECT_FALSE(ash->flags & (Particle::kHadPoints | Particle::kFinished));
}

// Release undoes setup and push together: out of the render context, out of the visible sets,
// emitters freed. The particle object itself stays and is still deleted by the test.
TEST_F(ParticleTest, ReleaseLeavesTheSetsAndTheRenderContext) {
    Particle* fire = made(record("smoke", 2));
    fire->emitters[1]->points.append(ParticlePoint());
    fire->push();
    ASSERT_TRUE(fire->pushed());
    ASSERT_EQ(fire->pvs_index, 0);
    EXPECT_TRUE(fire->release());
    EXPECT_FALSE(fire->pushed());
    EXPECT_EQ(fire->pvs_index, -1);
    EXPECT_EQ(room.visibility.object_record(0), nullptr);
    EXPECT_TRUE(fire->emitters.empty());
}

// With zero layers the save holds the particle's own fields alone. Loading drops kPushed, since a
// loaded particle is in no render context, and adds the refresh, updated and placed flags so that
// the next frame brings it up to date.
TEST_F(ParticleTest, SaveLoadSaveGivesTheSameBytes) {
    Particle* fire = made(record("smoke", 0), "fire");
    fire->reserved_text.assign("kept");
    fire->set_transform(at(3, 4, 5));
    // Set by hand to a value registration would not give here, so that it can be recognised in the
    // copy.
    fire->pvs_index = 6;
    fire->flags = Particle::kShown | Particle::kPushed | Particle::kPaused | Particle::kSelfReleasing;
    MemoryStream first;
    const int32_t saved = fire->save(first);
    ASSERT_GT(saved, 0);
    EXPECT_EQ(saved, first.size());

    Particle* copy = kept(create_particle(record("smoke", 0), &room, "other", false));
    first.set_position(0);
    ASSERT_EQ(copy->load(first), saved);
    EXPECT_STREQ(copy->get_name(), "fire");
    EXPECT_EQ(copy->reserved_text, "kept");
    EXPECT_EQ(copy->pvs_index, 6);
    EXPECT_EQ(copy->world.position.y, 4.0f);
    EXPECT_EQ(copy->reference_position.z, 5.0f);
    EXPECT_EQ(copy->flags, Particle::kShown | Particle::kPaused | Particle::kSelfReleasing |
                               Particle::kLightRefresh | Particle::kPvsRefresh | Particle::kUpdated |
                               Particle::kPlaced);

    // What the load set is not saved again: the world saved right after a
    // load is the save it came from.
    MemoryStream second;
    ASSERT_EQ(copy->save(second), saved);
    EXPECT_EQ(bytes_of(second), bytes_of(first));
    // Nor does a refresh still pending in the running game reach the record.
    fire->flags |= Particle::kLightRefresh | Particle::kPvsRefresh;
    MemoryStream third;
    ASSERT_EQ(fire->save(third), saved);
    EXPECT_EQ(bytes_of(third), bytes_of(first));
}

TEST_F(ParticleTest, DamagedSavesAreRefused) {
    Particle* fire = made(record("smoke", 0), "fire");
    MemoryStream whole;
    const int32_t size = fire->save(whole);
    ASSERT_GT(size, 0);
    const std::string bytes = bytes_of(whole);
    // The layer count is the record's last word.
    for (int32_t cut : {0, 1, 3, 40, size - 8, size - 1}) {
        MemoryStream part;
        part.write(bytes.data(), cut);
        part.set_position(0);
        Particle copy("copy");
        EXPECT_LT(copy.load(part), 0) << cut;
    }
    // A negative count, a small one and a huge one must each be refused before an emitter is kept.
    for (int32_t count : {-1, 1, 0x7fffffff}) {
        std::string damaged = bytes;
        std::memcpy(&damaged[static_cast<size_t>(size - 4)], &count, 4);
        // Bytes behind the count, so that the stream does not simply end there.
        damaged += std::string(100, '\0');
        MemoryStream part;
        part.write(damaged.data(), static_cast<int32_t>(damaged.size()));
        part.set_position(0);
        Particle copy("copy");
        EXPECT_LT(copy.load(part), 0) << count;
        EXPECT_TRUE(copy.emitters.empty());
        // The message says "fire" although the object was made as "copy": the name is read before
        // the layer count and has already replaced the old one.
        EXPECT_TRUE(
            log.contains("Particle [fire]: " + std::to_string(count) + " saved layers do not fit the record"))
            << count;
    }
    // Turns the name "fire" into one of 200 characters: the two-byte length in front becomes 200
    // and 196 letters are inserted before the four that are there. The rest of the record still
    // lines up, so it is the length that gets refused.
    std::string long_name = bytes;
    const uint16_t length = 200;
    std::memcpy(&long_name[0], &length, 2);
    long_name.insert(2, std::string(200 - 4, 'x'));
    MemoryStream part;
    part.write(long_name.data(), static_cast<int32_t>(long_name.size()));
    part.set_position(0);
    Particle copy("copy");
    EXPECT_LT(copy.load(part), 0);
}

TEST_F(ParticleTest, ACutLayerRecordFreesTheLayersAlreadyRead) {
    Particle* fire = made(record("smoke", 3), "fire");
    MemoryStream whole;
    const int32_t size = fire->save(whole);
    const std::string bytes = bytes_of(whole);
    MemoryStream head;
    // A save without layers is as long as the part in front of the layer records, which gives the
    // offset of the first one. Both particles are called "fire", because a name of another length
    // would shift that offset.
    Particle* bare = made(record("bare", 0), "fire");
    const int32_t layers_start = bare->save(head);
    // Every cut in the layers' records: the layers after the cut are not made yet.
    for (int32_t cut = layers_start; cut < size; ++cut) {
        MemoryStream part;
        part.write(bytes.data(), cut);
        part.set_position(0);
        Particle copy("copy");
        EXPECT_LT(copy.load(part), 0) << cut;
        EXPECT_TRUE(copy.emitters.empty()) << cut;
    }
}

// The repository names the scene to be made and the new object is handed over to the caller;
// handle and subtype are not needed for an empty room.
GameObject* load_room(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    return new Scene(name);
}

TEST_F(ParticleTest, RepositoryStreamRestoresAParticleUnderItsHandle) {
    // The repository loads into an empty repository: the fixture's room goes first.
    room_.reset();
    register_object_factory(kObjectScene, &load_room);
    // Clears the entry for particles first, so the load can succeed only through the factory
    // registered on the next line.
    register_object_factory(kObjectParticle, nullptr);
    register_particle_loading_factory();
    Scene* hall = new Scene("hall");
    Particle* fire = create_particle(record("smoke", 0), hall, "fire", false);
    ASSERT_NE(fire, nullptr);
    fire->set_transform(at(1, 2, 3));
    fire->set_paused(true, true);
    Particle* title = create_screen_particle(record("smoke", 0), "title");
    ASSERT_NE(title, nullptr);
    // Handles are noted as plain numbers, because the pointers die before the load. After it the
    // same numbers must lead to the new objects.
    const uint32_t handle = ObjectHandle(fire).value;
    const uint32_t title_handle = ObjectHandle(title).value;
    MemoryStream record_stream;
    ASSERT_GT(repository.save_object(record_stream, fire), 0);
    MemoryStream saved;
    ASSERT_GT(repository.save(saved), 0);
    // Particles before their scene, and all three before the load, which needs an empty
    // repository.
    delete fire;
    delete title;
    delete hall;

    saved.set_position(0);
    ASSERT_EQ(repository.load(saved), saved.size()) << ::testing::PrintToString(log.texts());
    fire = dynamic_cast<Particle*>(object_from_handle(ObjectHandle(handle)));
    ASSERT_NE(fire, nullptr);
    hall = dynamic_cast<Scene*>(object_from_handle(fire->get_scene_handle()));
    EXPECT_NE(hall, nullptr);
    EXPECT_STREQ(fire->get_name(), "fire");
    // The loaded particle is attached to the effect's existing record and not to a copy of it.
    EXPECT_EQ(fire->data(), core_.particle_data().find_or_create("smoke"));
    EXPECT_TRUE(fire->flags & Particle::kPaused);
    EXPECT_EQ(fire->world.position.y, 2.0f);
    MemoryStream again;
    ASSERT_GT(repository.save_object(again, fire), 0);
    EXPECT_EQ(bytes_of(again), bytes_of(record_stream));
    // A screen particle comes back without a scene, and none is looked up.
    EXPECT_FALSE(log.contains("OUT OF OBJECT ACCESS")) << ::testing::PrintToString(log.texts());
    title = dynamic_cast<Particle*>(object_from_handle(ObjectHandle(title_handle)));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->is_screen());
    EXPECT_EQ(title->scene(), nullptr);
    EXPECT_STREQ(title->get_name(), "title");
    // The load made these objects outside the fixture's list, so the test deletes them itself,
    // again with the scene last.
    delete title;
    delete fire;
    delete hall;
}

// set_scale needs layers to act on and returns false without them. It hands the scale to every
// layer; an effect of the single billboard kind is also reset, while a particle system keeps its
// layers as they are.
TEST_F(ParticleTest, ScaleReachesEveryLayerAndResetsSingleBillboards) {
    Particle bare("bare");
    EXPECT_FALSE(bare.set_scale(Vector3{2, 2, 2}));

    struct Case {
        int32_t kind;
        bool reset;
    };
    for (const Case& c :
         {Case{ParticleDataBlock::kParticleSystem, false}, Case{ParticleDataBlock::kSingleBillboard, true}}) {
        const std::string name = "effect" + std::to_string(c.kind);
        Particle* fire = made(record(name.c_str(), 2, c.kind), name.c_str());
        // Away from the origin, so that applying the transform again at x = 3 shows whether the
        // place is kept. The difference from the reference position is then 0, which is not a
        // move.
        ASSERT_TRUE(fire->set_transform(at(3, 0, 0)));
        fire->flags &= ~(Particle::kMoved | Particle::kPvsRefresh);
        // Cleared as a probe: a reset turns it on again, so it tells the two kinds apart.
        for (std::unique_ptr<ParticleEmitter>& emitter : fire->emitters)
            emitter->flags &= ~ParticleEmitter::kEnabled;
        ASSERT_TRUE(fire->set_scale(Vector3{2, 3, 4}));
        for (std::unique_ptr<ParticleEmitter>& emitter : fire->emitters) {
            EXPECT_EQ(emitter->scale.z, 4.0f) << c.kind;
            EXPECT_EQ((emitter->flags & ParticleEmitter::kEnabled) != 0, c.reset) << c.kind;
        }
        // Applied again at the same place: not a move.
        EXPECT_EQ(fire->flags & (Particle::kMoved | Particle::kPvsRefresh), 0u);
        EXPECT_EQ(fire->world.position.x, 3.0f);

        // A restart resets every layer and keeps its scale.
        fire->restart(CurrentTime(0.0));
        for (std::unique_ptr<ParticleEmitter>& emitter : fire->emitters) {
            EXPECT_TRUE(emitter->flags & ParticleEmitter::kEnabled);
            EXPECT_EQ(emitter->scale.y, 3.0f);
        }
    }
}

// Walks one particle through the states in turn: not pushed, pushed and in view, pushed but out of
// view, and without a record in the sets. The flags show which part of the work was done in each.
TEST_F(ParticleTest, PrepareRenderWorksOnlyOnActiveParticles) {
    Particle* fire = made(record("smoke"));
    ASSERT_EQ(fire->pvs_index, 0);
    fire->flags |= Particle::kVisible | Particle::kInView | Particle::kPresimulate;
    fire->flags &= ~Particle::kUpdated;
    // Setup left refresh flags pending, so comparing the whole word shows that none of them was
    // consumed.
    const uint32_t before = fire->flags;
    // Not pushed: placed, nothing else.
    EXPECT_TRUE(fire->prepare_render(CurrentTime(0.0), 0x1));
    EXPECT_EQ(fire->flags, before);

    fire->set_pushed(true);
    EXPECT_TRUE(fire->prepare_render(CurrentTime(0.0), 0x1));
    EXPECT_EQ(fire->flags & (Particle::kPresimulate | Particle::kPvsRefresh | Particle::kLightRefresh), 0u);
    EXPECT_TRUE(fire->flags & Particle::kUpdated);

    // Out of view a moved particle still refreshes its sets, but not its light.
    fire->flags &= ~(Particle::kInView | Particle::kVisible | Particle::kUpdated);
    fire->set_transform(at(4, 0, 0));
    fire->flags |= Particle::kPresimulate;
    EXPECT_TRUE(fire->prepare_render(CurrentTime(0.0), 0x1));
    EXPECT_EQ(fire->flags & Particle::kPvsRefresh, 0u);
    EXPECT_TRUE(fire->flags & Particle::kLightRefresh);
    EXPECT_TRUE(fire->flags & Particle::kPresimulate);
    EXPECT_FALSE(fire->flags & Particle::kUpdated);

    // Without a record in the sets the refresh waits.
    fire->pvs_index = -1;
    fire->set_transform(at(8, 0, 0));
    fire->prepare_render(CurrentTime(0.0), 0);
    EXPECT_TRUE(fire->flags & Particle::kPvsRefresh);
    // The record at index 0 is still in the sets, so the particle gets its index back before it is
    // deleted.
    fire->pvs_index = 0;
    fire->set_pushed(false);
}

// Runs 300 frames of 0.01 s, that is 3 s, less than the 4 s cycle, so there is a single burst. Its
// points are born soon after the start and live 1 s, or 100 frames, so the effect must finish
// between frames 100 and 200. The twin with the flat curve goes through the same frames and must
// never finish.
TEST_F(ParticleTest, AnEmittedAndEmptiedSelfReleasingEffectFinishesAndOneThatNeverEmittedDoesNot) {
    // A fixed random state makes the emission the same in each run.
    random_reset_unseeded();
    random_int15_seed(1);
    TestParticleServices services;
    ScopedInstance<ParticleServices> installed(&services);
    Particle* burst = made(record_of("burst", puff_effect(true)), "burst");
    Particle* idle = made(record_of("idle", puff_effect(false)), "idle");
    burst->set_transform(at(6, 0, 0));
    for (Particle* particle : {burst, idle}) {
        particle->flags |= Particle::kSelfReleasing;
        particle->push();
        ASSERT_TRUE(particle->pushed());
    }
    const CurrentTime frame(0.01);
    int32_t most = 0;
    int32_t finished_at = -1;
    for (int32_t i = 0; i < 300; ++i) {
        for (Particle* particle : {burst, idle}) {
            // No camera pass runs here to mark particles as seen, so the test does it before each
            // frame; out of view the layers would not be run.
            particle->flags |= Particle::kInView | Particle::kVisible;
            particle->prepare_render(frame, 0);
            particle->update_frame(frame, 0);
        }
        // The points are gone by the end, so the highest count is collected on the way.
        most = std::max(most, burst->emitters[0]->points.count());
        if (finished_at < 0 && (burst->flags & Particle::kFinished)) finished_at = i;
    }
    EXPECT_EQ(most, 2);
    // The points live 1 s after they are born.
    EXPECT_GT(finished_at, 100);
    EXPECT_LT(finished_at, 200);
    EXPECT_FALSE(idle->flags & (Particle::kHadPoints | Particle::kFinished));
    EXPECT_EQ(idle->emitters[0]->points.count(), 0);
    // The start sound plays once, at the particle, when the first points are born.
    EXPECT_EQ(services.sounds, Texts{"at whoosh 6"});
}

// Without a scene there is no place to play the sound at, so it goes through play_auto_sound with
// a fade of 0.2 s. Twenty frames, 0.2 s, are enough for the first points, and later frames must
// not play it again.
TEST_F(ParticleTest, AScreenParticlesStartSoundFadesInAsAnAutomaticSound) {
    random_reset_unseeded();
    random_int15_seed(1);
    TestParticleServices services;
    ScopedInstance<ParticleServices> installed(&services);
    Particle* title = kept(create_screen_particle(record_of("burst", puff_effect(true)), "title"));
    ASSERT_TRUE(title->setup(at(0, 0, 0), false));
    title->set_pushed(true);
    for (int32_t i = 0; i < 20; ++i) {
        title->flags |= Particle::kInView | Particle::kVisible;
        title->prepare_render(CurrentTime(0.01), 0);
    }
    title->set_pushed(false);
    EXPECT_EQ(services.sounds, Texts{"auto whoosh " + std::to_string(0.2f)});
}

TEST_F(ParticleTest, ASavedParticleWithPointsReadsBackToTheSameBytes) {
    random_reset_unseeded();
    random_int15_seed(1);
    Particle* fire = made(record_of("burst", puff_effect(true)), "fire");
    fire->push();
    // 0.3 s: late enough for both points to be born and too early for them to die after their 1 s.
    for (int32_t i = 0; i < 30; ++i) {
        fire->flags |= Particle::kInView | Particle::kVisible;
        fire->prepare_render(CurrentTime(0.01), 0);
    }
    ASSERT_EQ(fire->emitters[0]->points.count(), 2);
    MemoryStream first;
    const int32_t saved = fire->save(first);
    ASSERT_GT(saved, 0);

    // Made from the same effect, so the layer saved for "fire" has a matching one in the copy's
    // record.
    Particle* copy = kept(create_particle(record_of("burst", puff_effect(true)), &room, "copy", false));
    first.set_position(0);
    ASSERT_EQ(copy->load(first), saved);
    ASSERT_EQ(copy->emitters.size(), 1u);
    EXPECT_EQ(copy->emitters[0]->points.count(), 2);
    EXPECT_FALSE(copy->pushed());
    // Loading changes flags, so the copy takes over those of the saved particle. A difference in
    // the bytes then has to come from the layers, their points or the other fields.
    copy->flags = fire->flags;
    MemoryStream second;
    ASSERT_EQ(copy->save(second), saved);
    EXPECT_EQ(bytes_of(second), bytes_of(first));
}

}  // namespace

}  // namespace particle_test
