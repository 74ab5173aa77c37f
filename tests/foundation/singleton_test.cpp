/*
 * Checks that one reset_engine_seams() call nulls the installed pointers of two unrelated
 * singletons and puts two listed records back to their start. It then checks that nested
 * ScopedInstance objects undo themselves in reverse order. The installed objects live on the
 * test's stack, so a pointer left behind would dangle once the test returns.
 */
#include "core/foundation/singleton.h"

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/scoped_instance.h"

namespace {

class Hook : public EngineSingleton<Hook> {
public:
    virtual ~Hook() = default;
};

class StandIn : public Hook {};

class Table : public EngineSingleton<Table> {};

// A record that cannot be assigned, reset by its own function.
struct Journal {
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    std::string text;
};

int32_t& level() {
    // Built on the first call with 3, the value a reset has to bring back after the test writes 8.
    static ListedRecord<int32_t> value(3);
    return value.get();
}

Journal& journal() {
    static ListedRecord<Journal> record([](Journal& journal) { journal.text.clear(); });
    return record.get();
}

}  // namespace

TEST(EngineSeams, ResetClearsEveryInstalledObjectAndRestartsEveryRecord) {
    Hook hook;
    Table table;
    Hook::set_instance(&hook);
    Table::set_instance(&table);
    level() = 8;
    journal().text = "written";

    reset_engine_seams();

    EXPECT_EQ(Hook::instance(), nullptr);
    EXPECT_EQ(Table::instance(), nullptr);
    EXPECT_EQ(level(), 3);
    EXPECT_EQ(journal().text, "");
}

TEST(ScopedInstance, PutsBackWhatWasInstalledBefore) {
    Hook first;
    StandIn second;
    ScopedInstance<Hook> outer(&first);
    {
        ScopedInstance<Hook> inner(&second);
        EXPECT_EQ(Hook::instance(), &second);
        {
            // Null is installed like any other pointer: it hides the object of the enclosing scope
            // instead of leaving it visible.
            ScopedInstance<Hook> none(nullptr);
            EXPECT_EQ(Hook::instance(), nullptr);
        }
        EXPECT_EQ(Hook::instance(), &second);
    }
    EXPECT_EQ(Hook::instance(), &first);
}
