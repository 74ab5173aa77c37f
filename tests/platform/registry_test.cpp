/*
 * Tests reading string values from a registry.ini file grouped by key. The fixture points the
 * reader at its temporary folder, and a test either writes the file there or leaves it out. A
 * helper folds the reader's success flag and its output into one string, so that a table can list
 * missing values too.
 */
#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

class Registry : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::set_registry_folder(engine_path());
    }
    void TearDown() override {
        // The folder is set outside the fixture, so it would otherwise carry over to later tests.
        platform::set_registry_folder("");
        TempFolderTest::TearDown();
    }

    // The value, or "<absent>".
    static std::string read(const std::string& key, const std::string& name) {
        std::string value = "<untouched>";
        return platform::registry_read_string(key, name, value) ? value : "<absent>";
    }
};

TEST_F(Registry, ReadsValuesOfTheirOwnKey) {
    write_file("registry.ini",
               "; languages\r\n"
               "[SOFTWARE\\Maker\\Game]\r\n"
               "lang = de\r\n"
               "path = \"C:\\Program Files\\Game\"\r\n"
               "\r\n"
               "[SOFTWARE\\Maker\\Other]\n"
               "lang=fr\n"
               "empty =\n");
    struct Case {
        const char* key;
        const char* name;
        const char* value;
    };
    // Covers other letter case, quotes taken off a value, an empty value against an absent one,
    // and a parent key without values.
    const Case cases[] = {
        {"SOFTWARE\\Maker\\Game", "lang", "de"},
        {"software\\maker\\GAME", "LANG", "de"},
        {"SOFTWARE\\Maker\\Game", "path", "C:\\Program Files\\Game"},
        {"SOFTWARE\\Maker\\Other", "lang", "fr"},
        {"SOFTWARE\\Maker\\Other", "empty", ""},
        {"SOFTWARE\\Maker\\Game", "empty", "<absent>"},
        {"SOFTWARE\\Maker\\Missing", "lang", "<absent>"},
        {"SOFTWARE\\Maker", "lang", "<absent>"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.key, c.name), c.value) << c.key << " " << c.name;
}

TEST_F(Registry, WithoutTheFileEveryValueIsAbsent) {
    std::string value = "kept";
    EXPECT_FALSE(platform::registry_read_string("SOFTWARE\\Maker\\Game", "lang", value));
    EXPECT_EQ(value, "kept");
}

TEST_F(Registry, ValuesBeforeAnyKeyOrAfterABrokenKeyLineBelongToNoKey) {
    // The key line lacks its ']', so the line after it must not count for SOFTWARE\Game.
    write_file("registry.ini", "lang = en\n[SOFTWARE\\Game\nlang = de\n");
    EXPECT_EQ(read("", "lang"), "<absent>");
    EXPECT_EQ(read("SOFTWARE\\Game", "lang"), "<absent>");
}
