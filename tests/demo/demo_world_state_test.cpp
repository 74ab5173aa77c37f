// The room's crates hidden by a script (one, or all as a group) survive a
// save and its load, and leaving the room for its copy and entering it again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/world/current_scene.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_voices.h"
#include "support/demo_room.h"

namespace demo_world_state_test {

const char* const kStateTail =
    "function demo_state_save(name) log('State saved [', name, ']: ', tostring(game:save(name))) end\n"
    "function demo_state_restore(name)\n"
    "    log('State restored [', name, ']: ', tostring(game:restore(name)))\n"
    "end\n"
    "function demo_enter(name) log('Entered [', name, ']: ', tostring(game:load(name))) end\n"
    "function demo_hide(name) world:object(name):hide(0) end\n"
    "function demo_show(name) world:object(name):show(0) end\n"
    "function demo_group(visible) world:setGroupVisibility(1, 'crate', visible) end\n";

// The two ways a script hides the crates, how it shows them again, and the
// crates hidden.
struct HideCase {
    const char* what;
    const char* hide;
    const char* show;
    std::vector<const char*> hidden;
};
const HideCase kHideCases[] = {
    {"a crate hidden", "demo_hide('crate01')", "demo_show('crate01')", {"crate01"}},
    {"the crates hidden as a group", "demo_group(false)", "demo_group(true)", {"crate01", "crate02"}},
};

class DemoWorldState : public DemoStayingRoomTest {
protected:
    void SetUp() override {
        DemoStayingRoomTest::SetUp();
        start_staying(kStateTail, {"hall"});
    }

    // The model of the current room; null (a test failure) when it has none.
    static Model* model(const char* name) {
        Scene* scene = current_scene();
        Model* found = scene ? scene->find_model(name) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The model's saved record.
    static std::string record_of(const char* name) {
        MemoryStream stream;
        Model* found = model(name);
        EXPECT_TRUE(found && found->save(stream) > 0) << name;
        return std::string(reinterpret_cast<const char*>(stream.buffer()),
                           static_cast<size_t>(stream.size()));
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) room_->frame();
    }
};

// Hidden by the script (a crate, or the crates as a group), the crates are
// saved; the save loads, the crates come back hidden, their records written
// again, read and written once more stay the same, and showing them brings
// them back on stack.
TEST_F(DemoWorldState, HiddenCratesSaveLoadStayHiddenAndShowAgain) {
    for (const HideCase& c : kHideCases) {
        SCOPED_TRACE(c.what);
        lua(c.hide);
        frames(5);
        int32_t from = mark();
        queued("'demo_state_save', 'hidden'");
        ASSERT_EQ(DemoRoom::log_count_containing("State saved [hidden]: true", from), 1);
        std::vector<std::string> records;
        // The save loaded, then the loaded game saved and loaded again.
        for (const char* save : {"hidden", "again"}) {
            SCOPED_TRACE(save);
            from = mark();
            queued(std::string("'demo_state_restore', '") + save + "'");
            EXPECT_EQ(DemoRoom::log_count_containing("State restored [", from), 1);
            EXPECT_EQ(DemoRoom::log_count_containing("]: true", from), 1);
            EXPECT_EQ(errors_since(from), std::vector<std::string>());
            for (size_t i = 0; i < c.hidden.size(); ++i) {
                Model* crate = model(c.hidden[i]);
                ASSERT_NE(crate, nullptr);
                EXPECT_TRUE(crate->is_hidden()) << c.hidden[i];
                EXPECT_FALSE(crate->pushed()) << c.hidden[i];
                if (records.size() < c.hidden.size())
                    records.push_back(record_of(c.hidden[i]));
                else
                    EXPECT_TRUE(record_of(c.hidden[i]) == records[i]) << c.hidden[i] << " record changed";
            }
            from = mark();
            queued("'demo_state_save', 'again'");
            ASSERT_EQ(DemoRoom::log_count_containing("State saved [again]: true", from), 1);
        }
        frames(5);
        from = mark();
        lua(c.show);
        frames(5);
        for (const char* name : c.hidden) {
            EXPECT_FALSE(model(name)->is_hidden()) << name;
            EXPECT_TRUE(model(name)->pushed()) << name;
        }
        EXPECT_EQ(errors_since(from), std::vector<std::string>());
    }
}

// The room left for its copy and entered again, with a crate hidden and with
// the crates hidden as a group: both entries succeed, the hidden stay hidden
// and show again.
TEST_F(DemoWorldState, TheRoomLeftAndEnteredWithCratesHiddenComesBackAndShowsThem) {
    for (const HideCase& c : kHideCases) {
        SCOPED_TRACE(c.what);
        lua(c.hide);
        frames(5);
        const int32_t from = mark();
        queued("'demo_enter', 'hall'");
        frames(5);
        queued("'demo_enter', 'demo_room'");
        EXPECT_EQ(DemoRoom::log_count_containing("Entered [hall]: true", from), 1);
        EXPECT_EQ(DemoRoom::log_count_containing("Entered [demo_room]: true", from), 1);
        frames(5);
        for (const char* name : c.hidden) {
            Model* crate = model(name);
            ASSERT_NE(crate, nullptr);
            EXPECT_TRUE(crate->is_hidden()) << name;
            EXPECT_FALSE(crate->pushed()) << name;
        }
        lua(c.show);
        frames(5);
        for (const char* name : c.hidden) {
            EXPECT_FALSE(model(name)->is_hidden()) << name;
            EXPECT_TRUE(model(name)->pushed()) << name;
        }
        EXPECT_EQ(errors_since(from), std::vector<std::string>());
    }
}

}  // namespace demo_world_state_test
