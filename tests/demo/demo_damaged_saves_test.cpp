// A fixed, seeded set of damaged saves of the demo's room, restored one after
// another while the room runs: whatever a save the game refuses holds, the
// world saved after its load is the world saved before it, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "demo_voices.h"
#include "support/cut_save.h"
#include "support/demo_room.h"

namespace {

// One saved object's record inside the world bytes.
struct Record {
    std::string name;
    int32_t type = 0;
    size_t at = 0;
    size_t size = 0;
};

// Where each live object's record lies in the world bytes of the running game.
std::vector<Record> object_records(const std::string& world) {
    ObjectRepository& repository = *ObjectRepository::instance();
    MemoryStream objects;
    EXPECT_GT(repository.save(objects), 0);
    const size_t from = world.size() - static_cast<size_t>(objects.size());
    std::vector<Record> records;
    for (int32_t i = 0; i < repository.slot_count(); ++i) {
        if (!repository.is_live(i)) continue;
        GameObject* object = repository.resolve(ObjectHandle(static_cast<uint32_t>(i + 1)));
        MemoryStream one;
        if (repository.save_object(one, object) <= 0) continue;
        const std::string bytes(reinterpret_cast<const char*>(one.buffer()), static_cast<size_t>(one.size()));
        const size_t at = world.find(bytes, from);
        EXPECT_NE(at, std::string::npos) << object->get_name();
        if (at != std::string::npos)
            records.push_back({object->get_name(), object->get_type(), at, bytes.size()});
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.at < b.at; });
    return records;
}

// A damaged copy of the world and what was done to it.
struct Damaged {
    std::string what;
    std::string bytes;
};

std::string word_text(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", value);
    return text;
}

// The seeded set: bit flips, cuts and swapped ranges anywhere in the world;
// words of object records (their counts, lengths and handles among them)
// overwritten with values a reader must bound; and each record's head given
// a handle outside the table, a handle another object holds and a name
// longer than the record.
std::vector<Damaged> damaged_worlds(const std::string& world, const std::vector<Record>& records,
                                    uint32_t slot_count) {
    std::mt19937 random(20261216u);
    auto below = [&random](size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); };
    std::vector<Damaged> set;
    for (int i = 0; i < 30; ++i) {
        std::string bytes = world;
        const size_t at = below(bytes.size());
        const int bit = static_cast<int>(below(8));
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
        set.push_back({"bit " + std::to_string(bit) + " flipped at " + std::to_string(at), bytes});
    }
    for (int i = 0; i < 15; ++i) {
        const size_t at = below(world.size());
        set.push_back({"cut at " + std::to_string(at), world.substr(0, at)});
    }
    for (int i = 0; i < 15; ++i) {
        std::string bytes = world;
        const size_t length = 4 + below(60);
        const size_t a = below(bytes.size() - length);
        const size_t b = below(bytes.size() - length);
        if (a + length > b && b + length > a) continue;
        const std::string first = bytes.substr(a, length);
        bytes.replace(a, length, bytes.substr(b, length));
        bytes.replace(b, length, first);
        set.push_back({std::to_string(length) + " bytes at " + std::to_string(a) + " and " +
                           std::to_string(b) + " swapped",
                       bytes});
    }
    const uint32_t values[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, 0x00010000u, 0x00000100u, 0x0000ffffu};
    for (int i = 0; i < 60; ++i) {
        const Record& record = records[below(records.size())];
        std::string bytes = world;
        const size_t at = record.at + below(record.size - 3);
        const uint32_t value = values[below(sizeof(values) / sizeof(values[0]))];
        std::memcpy(&bytes[at], &value, 4);
        set.push_back(
            {"record [" + record.name + "]: " + word_text(value) + " at +" + std::to_string(at - record.at),
             bytes});
    }
    // A record's head: type, scene, handle, subtype, name length.
    for (size_t i = 0; i < records.size(); i += 3) {
        const Record& record = records[i];
        const uint32_t outside = slot_count + 1;
        const uint32_t taken = 1;
        for (const uint32_t handle : {outside, taken}) {
            std::string bytes = world;
            std::memcpy(&bytes[record.at + 8], &handle, 4);
            set.push_back({"record [" + record.name + "]: handle " + std::to_string(handle), bytes});
        }
        std::string bytes = world;
        bytes[record.at + 16] = static_cast<char>(127);
        set.push_back({"record [" + record.name + "]: name of 127 characters", bytes});
    }
    return set;
}

// Where the first differing byte lies: in which record, or before the objects.
std::string first_difference(const std::vector<Record>& records, const std::string& before,
                             const std::string& after) {
    size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
    for (const Record& record : records)
        if (at >= record.at && at < record.at + record.size)
            return "record [" + record.name + "] +" + std::to_string(at - record.at);
    return "byte " + std::to_string(at) + " of " + std::to_string(before.size()) + " (now " +
           std::to_string(after.size()) + ")";
}

class DemoDamagedSaves : public DemoStayingRoomTest {
protected:
    static bool load(const char* name) {
        SaveGame& save = *SaveGame::instance();
        save.set_flag(SaveGame::kLoadingAllowed, true);
        const bool loaded = save.load_game(name);
        save.set_flag(SaveGame::kLoadingAllowed, false);
        return loaded;
    }
};

TEST_F(DemoDamagedSaves, EveryRefusalLeavesTheRoomAsItWas) {
    start_staying("");
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 20; ++i) room_->frame();

    const std::string world = world_bytes();
    const std::vector<Record> records = object_records(world);
    ASSERT_GT(records.size(), 10u);
    ASSERT_TRUE(write_save("room", world));
    const uint32_t slot_count = static_cast<uint32_t>(ObjectRepository::instance()->slot_count());
    int refused_in_records = 0;
    for (const Damaged& damaged : damaged_worlds(world, records, slot_count)) {
        SCOPED_TRACE(damaged.what);
        const std::string before = world_bytes();
        ASSERT_TRUE(write_save("damaged", damaged.bytes));
        const int32_t mark = Logger::instance()->entry_count();

        if (load("damaged")) {
            // A damage the readers cannot tell: back to the room as it ran.
            ASSERT_TRUE(load("room"));
            continue;
        }

        const std::string after = world_bytes();
        EXPECT_TRUE(after == before) << "the room changed from " << first_difference(records, before, after);
        EXPECT_FALSE(SaveGame::instance()->has_flag(SaveGame::kProgressActive));
        EXPECT_EQ(DemoRoom::log_count_containing("Failed load: restoring", mark), 0);
        refused_in_records += DemoRoom::log_count_containing("Can't load world: an object record", mark);
    }
    // The set reaches the objects' own readers.
    EXPECT_GE(refused_in_records, 40);
}

// The same damaged saves, made while the room's script is busy and restored
// a few frames later: each refusal leaves the world saved after it as the one
// saved before it.
const char* const kBusyTail =
    "function ds_save(name) log('Busy saved [', name, ']: ', tostring(game:save(name))) end\n"
    "function ds_restore(name) log('Busy restored [', name, ']: ', tostring(game:restore(name))) end\n"
    "function ds_enter(name) log('Busy entered [', name, ']: ', tostring(game:load(name))) end\n"
    "demo_tour_skipped = true\n";

TEST_F(DemoDamagedSaves, EveryRefusalInABusyRoomLeavesTheWorldAsItWas) {
    start_staying(kBusyTail, {"hall"});
    ASSERT_FALSE(HasFatalFailure());
    // The player's camera, which follows the figure.
    lua("world.camera = World.GTA");
    auto frames = [this](int count) {
        for (int i = 0; i < count; ++i) room_->frame();
    };
    frames(20);
    queued("'ds_save', 'ds_base'");
    ASSERT_EQ(DemoRoom::log_count_containing("Busy saved [ds_base]: true"), 1);
    struct State {
        const char* name;
        const char* lua;  // posted when it loads
        bool posted;
        int frames;
    };
    const State states[] = {
        {"a dialog running", "dlg:createMain('demo.welcome'):play(1)", false, 100},
        {"timers pending",
         "timersAPI:getGlobal():create('ds.global', 5.0) timersAPI:get():create('ds.scene', 5.0)", false, 20},
        {"a still frame open",
         "local item = stillframe:create('ds.item') item:set('procWhiteMap') "
         "item.x, item.y, item.width, item.height = 10, 10, 64, 64 item:setEffect(Image.Show, 1.0)",
         false, 30},
        {"the figure walking", "world:object('walker01'):control():go2waypoint('wp1')", false, 30},
        {"a model hidden", "world:object('crate01'):hide(0)", false, 5},
        {"another room pushed", "'ds_enter', 'hall'", true, 5},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        const int32_t base = mark();
        queued("'ds_restore', 'ds_base'");
        ASSERT_EQ(DemoRoom::log_count_containing("Busy restored [ds_base]: true", base), 1);
        if (state.posted) {
            queued(state.lua);
            ASSERT_EQ(DemoRoom::log_count_containing("Busy entered [hall]: true", base), 1);
        } else {
            lua(state.lua);
        }
        frames(state.frames);

        const std::string world = world_bytes();
        const std::vector<Record> records = object_records(world);
        ASSERT_GT(records.size(), 10u);
        ASSERT_TRUE(write_save("busy", world));
        const uint32_t slot_count = static_cast<uint32_t>(ObjectRepository::instance()->slot_count());
        const std::vector<Damaged> set = damaged_worlds(world, records, slot_count);
        // Every third save of the set, so that the six states stay quick.
        for (size_t i = 0; i < set.size(); i += 3) {
            const Damaged& damaged = set[i];
            SCOPED_TRACE(damaged.what);
            // The room goes on between the save and its load, as a player's would.
            frames(2);
            const std::string before = world_bytes();
            ASSERT_TRUE(write_save("damaged", damaged.bytes));
            const int32_t from = mark();
            if (load("damaged")) {
                ASSERT_TRUE(load("busy"));
                continue;
            }
            const std::string after = world_bytes();
            EXPECT_TRUE(after == before)
                << "the world changed from " << first_difference(records, before, after);
            EXPECT_FALSE(SaveGame::instance()->has_flag(SaveGame::kProgressActive));
            EXPECT_GE(DemoRoom::log_count_containing("Can't load", from) +
                          DemoRoom::log_count_containing("Fail", from),
                      1);
        }
    }
}

}  // namespace
