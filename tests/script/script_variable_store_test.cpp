/*
 * Exercises the globals and locales trees from package bytes through lookups to the
 * saved-variables section and back. Many tests add the sample records as package files, call
 * initialize_variables() and then work on the trees of the installed store. That order matters: a
 * template without a tree refuses to save or load a section, and loading updates variables that
 * the tree already has. Failures are judged by the return value, the log text or both, and loops
 * over several cases clear the shared log before each one.
 */
#include "core/script/script_variable_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "support/byte_writer.h"
#include "support/stream_bytes.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace {

using Texts = std::vector<std::string>;
using R = VariableRecord;

const std::string kDashes(80, '-');

// The children of level are named "1" and "2", so a dotted path such as level.2 selects by name,
// not by position.
R sample_globals() {
    return R::array("root", {R::array("system", {R::string("title", "Game"), R::boolean("sound", true)}),
                             R::array("level", {R::number_value("1", 10), R::number_value("2", 20)})});
}

R sample_locales() {
    return R::array("root", {R::array("system", {R::string("SF_ui_title", "\xc8\xe3\xf0\xe0")})});
}

std::string text_of(const ScriptVariable* node) {
    return node ? node->get_string() : "<none>";
}

// The reader is a plain function pointer, so a lambda passed here must not capture anything. Its
// result is handed on unchanged: the number of bytes read, or a negative value on failure.
int32_t read_from(const std::string& bytes, int32_t (*read)(ScriptVariableTemplate&, DataStream&),
                  ScriptVariableTemplate& target) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return read(target, stream);
}

int32_t load(ScriptVariableTemplate& target, const std::string& bytes) {
    return read_from(
        bytes, [](ScriptVariableTemplate& t, DataStream& s) { return t.load_variables(s); }, target);
}

// A failed save is recorded as a test failure, but whatever was written is still returned for the
// caller to compare.
std::string saved(const ScriptVariableTemplate& source) {
    MemoryStream out;
    EXPECT_GE(source.save_variables(out), 0);
    return bytes_of(out);
}

class VariableStore : public VariableStoreTest {};

}  // namespace

// ---- Reading the packages

TEST_F(VariableStore, TemplatesReadTheirSingleFiles) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());

    ScriptVariable* globals = store.globals().tree();
    ASSERT_NE(globals, nullptr);
    EXPECT_STREQ(globals->name(), "root");
    EXPECT_EQ(text_of(globals->find("system.title")), "Game");
    EXPECT_EQ(text_of(globals->find("level.2")), "20.000000");

    std::string title;
    EXPECT_TRUE(store.locales().find_text("system", "SF_ui_title", title));
    EXPECT_EQ(title, "\xc8\xe3\xf0\xe0");
    // mm_exit is not among the sample locales. A missing text is answered with false and logs no
    // error, which the last check relies on.
    EXPECT_FALSE(store.locales().find_text("system", "mm_exit", title));
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST_F(VariableStore, MissingSingleFileFailsTheInitialisation) {
    // With the globals file alone in the package, the two trees are initialised separately: the
    // first succeeds, and the second fails without undoing it.
    add(".ptxt4", "globals", variable_record_bytes(sample_globals()), "var");
    ASSERT_TRUE(build());

    EXPECT_TRUE(store.globals().initialize());
    EXPECT_FALSE(store.locales().initialize());
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Expected single file data for package [Game locales variables data]",
                     "Can't initialize Game locales variables data from single file"}));
}

TEST_F(VariableStore, DamagedSingleFileIsReportedByName) {
    const std::string bytes = variable_record_bytes(sample_globals());
    // A record ends with its 32-bit child count, so dropping two bytes damages the very last
    // field. The reader has gone through the whole tree before it meets the fault.
    add(".ptxt4", "globals", bytes.substr(0, bytes.size() - 2), "var");
    ASSERT_TRUE(build());

    EXPECT_FALSE(store.globals().initialize());
    // The reports run from the inside out: the record reader first, then the package, then the
    // initialisation.
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        (Texts{
            "Can't read single-file variables [globals] data",
            "Can't read single file data from package [Game global variables data](file [package\\globals])",
            "Can't initialize Game global variables data from single file"}));
}

TEST_F(VariableStore, SingleFileWritesBackWhatWasRead) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());

    MemoryStream out;
    EXPECT_GT(store.globals().write_single_file(out, "globals"), 0);
    // Byte equality shows that reading and writing keep the order, names and types of the
    // children.
    EXPECT_EQ(bytes_of(out), variable_record_bytes(sample_globals()));

    ScriptGlobals empty;
    EXPECT_EQ(empty.write_single_file(out, "globals"), -1);
    EXPECT_EQ(log.texts().back(), "Can't write single data package to globals: Create first");
}

TEST_F(VariableStore, CompiledResourceAttachesAtItsLowerCasedPath) {
    ScriptGlobals globals;
    // "глава" and "ГЛАВА" in the code page.
    const std::string chapter = "\xe3\xeb\xe0\xe2\xe0";
    // The stored path is in upper case and the record's own name in lower case. Lower-casing has
    // to cover the code page letters as well as ASCII, or the lookups below would miss the node.
    const std::string first =
        compiled_variables_bytes("Quests.\xc3\xcb\xc0\xc2\xc0", R::array(chapter, {R::string("a", "1")}));
    const std::string second = compiled_variables_bytes(
        "quests." + chapter, R::array(chapter, {R::string("a", "2"), R::string("b", "3")}));
    auto read = [](ScriptVariableTemplate& t, DataStream& s) { return t.read_resource(s, "q", 0); };
    const std::string path = "quests." + chapter;

    // The template has no tree yet, so this read has to make the root before it can attach the
    // resource at its path.
    EXPECT_EQ(read_from(first, read, globals), static_cast<int32_t>(first.size()));
    ASSERT_NE(globals.tree(), nullptr);
    EXPECT_STREQ(globals.tree()->name(), "root");
    EXPECT_EQ(text_of(globals.tree()->find((path + ".a").c_str())), "1");
    EXPECT_TRUE(log.texts().empty());

    // The second resource at the same place updates and adds.
    EXPECT_EQ(read_from(second, read, globals), static_cast<int32_t>(second.size()));
    EXPECT_EQ(text_of(globals.tree()->find((path + ".a").c_str())), "2");
    EXPECT_EQ(text_of(globals.tree()->find((path + ".b").c_str())), "3");
    // Attaching at a place that already exists is a merge and gives a warning. The first read made
    // its path and logged nothing.
    EXPECT_EQ(log.texts_with(kSeverityWarning), Texts{"Merge variable [" + path + "] to [" + path + "]"});
}

TEST_F(VariableStore, DamagedCompiledResourceIsRefused) {
    ScriptGlobals globals;
    const std::string good = compiled_variables_bytes("a", R::array("x"));
    // A resource is a 16-bit path length, the path and then the record. The cases drop the
    // record's last byte, give a complete path of 1024 characters that is refused for its length
    // alone, and claim 50 characters where one follows.
    const std::string cases[] = {
        good.substr(0, good.size() - 1),
        ByteWriter()
            .u16(1024)
            .bytes(std::string(1024, 'p'))
            .bytes(variable_record_bytes(R::array("x")))
            .str(),
        ByteWriter().u16(50).bytes("a").str(),
    };
    auto read = [](ScriptVariableTemplate& t, DataStream& s) { return t.read_resource(s, "broken", 0); };
    for (const std::string& bytes : cases) {
        // Cleared so that back() finds a message of this case; one left over from the case before
        // would pass the check wrongly.
        log.logger().clear();
        EXPECT_EQ(read_from(bytes, read, globals), -1);
        EXPECT_EQ(log.texts_with(kSeverityError).back(),
                  "Can't read script variables data from variable resource [broken]");
    }
}

// ---- The saved-variables section

TEST_F(VariableStore, TreeWithoutMarksSavesTheCountAlone) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    // A tree with nothing marked still gives a valid section, made of a 32-bit count of zero.
    EXPECT_EQ(saved(store.globals()), ByteWriter().u32(0).str());
}

TEST_F(VariableStore, MarkedNodesSaveAndLoadBack) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    ScriptVariable& root = *store.globals().tree();
    // The title changes from narrow to wide text, so the section has to carry the type along with
    // the value.
    root.find("system.title")->set_wide_string(u"\u0418\u0433\u0440\u0430");
    root.find("system.title")->set_saved(true);
    root.find("level.2")->set_saved(true);
    root.find("level")->set_saved(true);

    // Entries follow the order of the tree and not of the marking: level comes before level.2
    // although it was marked later. The entry for level holds its type without its children, so
    // the unmarked level.1 is not saved. Paths leave out the root's name.
    const std::string expected =
        ByteWriter()
            .u32(3)
            .bytes(saved_variable_bytes("system.title", R::wstring("", u"\u0418\u0433\u0440\u0430")))
            .bytes(saved_variable_bytes("level", R::array("")))
            .bytes(saved_variable_bytes("level.2", R::number_value("", 20)))
            .str();
    const std::string bytes = saved(store.globals());
    EXPECT_EQ(bytes, expected);

    ScriptVariableStore fresh_store;
    ScopedInstance<ScriptVariableStore> installed_fresh_store(&fresh_store);
    // The fresh store reads the same package first, because a section updates existing variables
    // and does not create them.
    ASSERT_TRUE(fresh_store.globals().initialize());
    EXPECT_EQ(load(fresh_store.globals(), bytes), static_cast<int32_t>(bytes.size()));
    ScriptVariable* title = fresh_store.globals().tree()->find("system.title");
    EXPECT_EQ(title->get_wide_string(), u"\u0418\u0433\u0440\u0430");
    EXPECT_TRUE(title->saved());
    // Loading marks the nodes again. Without that, the next save would drop the values that were
    // just loaded.
    EXPECT_EQ(saved(fresh_store.globals()), bytes);
}

TEST_F(VariableStore, MarkedRootDoesNotStopTheSave) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    ScriptVariable& root = *store.globals().tree();
    // The root gets both a value and a mark, yet the section leaves it out: the expected count is
    // 1, for system.sound.
    root.set_float(1.0f);
    root.set_saved(true);
    root.find("system.sound")->set_saved(true);

    // The second pass shows that saving leaves the tree and its marks as they were.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(
            saved(store.globals()),
            ByteWriter().u32(1).bytes(saved_variable_bytes("system.sound", R::boolean("", true))).str());
    }
}

TEST_F(VariableStore, SavedValueOfADeletedVariableIsSkipped) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    // The unknown variable comes first on purpose. The loader has to read past its value to find
    // where the entry for system.title begins, and the skipped bytes still count in the result.
    const std::string bytes = ByteWriter()
                                  .u32(2)
                                  .bytes(saved_variable_bytes("system.gone", R::string("", "old")))
                                  .bytes(saved_variable_bytes("system.title", R::string("", "New")))
                                  .str();

    EXPECT_EQ(load(store.globals(), bytes), static_cast<int32_t>(bytes.size()));

    EXPECT_EQ(text_of(store.globals().tree()->find("system.title")), "New");
    EXPECT_EQ(log.texts_with(kSeverityError),
              Texts{"Variable format changed: Ignoring deleted variable [system.gone]"});
}

TEST_F(VariableStore, SavedValueSurvivesAReadOfTheResource) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    const std::string bytes =
        ByteWriter().u32(1).bytes(saved_variable_bytes("level.1", R::number_value("", 5))).str();
    // Loading sets level.1 to 5 and marks it. The resource read below offers 11 for the same node,
    // and the mark makes the loaded value win.
    ASSERT_GT(load(store.globals(), bytes), 0);

    const std::string resource =
        compiled_variables_bytes("level", R::array("level", {R::number_value("1", 11)}));
    MemoryStream stream;
    stream.wrap(resource.data(), static_cast<int32_t>(resource.size()));
    ASSERT_GT(store.globals().read_resource(stream, "level", 0), 0);

    EXPECT_EQ(store.globals().tree()->find("level.1")->get_float(), 5.0f);
}

TEST_F(VariableStore, DamagedSectionsAreRefused) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    const std::string entry = saved_variable_bytes("system.title", R::string("", "New"));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A section is a count followed by entries of path length, path, type and value. 0xFFFFFFFF
    // reads as -1. The path of 1024 characters is complete, so it is refused for its length. The
    // path past the end claims 20 characters where 16 bytes follow: 12 of text and 4 of type.
    const Case cases[] = {
        {"empty", ""},
        {"count beyond the data", ByteWriter().u32(1000).bytes(entry).str()},
        {"negative count", ByteWriter().u32(0xFFFFFFFF).str()},
        {"path of 1024 characters", ByteWriter().u32(1).u32(1024).bytes(std::string(1024, 'p')).u32(0).str()},
        {"path past the end", ByteWriter().u32(1).u32(20).bytes("system.title").u32(0).str()},
        {"value cut short", ByteWriter().u32(1).bytes(entry.substr(0, entry.size() - 1)).str()},
        {"unknown type", ByteWriter().u32(1).u32(5).bytes("level").u32(99).str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same tree takes the cases in turn, while the log is cleared so that an error from an
        // earlier case cannot satisfy the check below.
        log.logger().clear();
        EXPECT_LT(load(store.globals(), c.bytes), 0);
        EXPECT_FALSE(log.texts_with(kSeverityError).empty());
    }
}

TEST_F(VariableStore, TemplateWithoutTreeRefusesTheSection) {
    ScriptGlobals globals;
    MemoryStream out;
    EXPECT_EQ(globals.save_variables(out), -1);
    // A zero count is what a tree without marks saves, so the refusal comes from the missing tree
    // and not from the bytes.
    EXPECT_EQ(load(globals, ByteWriter().u32(0).str()), -1);
    EXPECT_EQ(log.texts(), (Texts{"[Game global variables data] data not created",
                                  "[Game global variables data] data not created"}));
}

// ---- The store

TEST_F(VariableStore, EngineReadsGlobalsByPath) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());

    std::string text;
    bool flag = false;
    float number = 0;
    EXPECT_TRUE(ScriptVariableStore::get_global_string("system.title", text));
    EXPECT_EQ(text, "Game");
    EXPECT_TRUE(ScriptVariableStore::get_global_bool("system.sound", flag));
    EXPECT_TRUE(flag);
    // The index counts from zero here, unlike child_at(): 1 picks the second child, which holds
    // 20. With -1 the path itself names the number, so level.1 gives 10.
    EXPECT_TRUE(ScriptVariableStore::get_global_float("level", 1, number));
    EXPECT_EQ(number, 20.0f);
    EXPECT_TRUE(ScriptVariableStore::get_global_float("level.1", -1, number));
    EXPECT_EQ(number, 10.0f);
    EXPECT_TRUE(log.texts().empty());

    // An unknown path is answered quietly, while the index below, one past the two children, is
    // logged as well.
    EXPECT_FALSE(ScriptVariableStore::get_global_string("system.none", text));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_FALSE(ScriptVariableStore::get_global_float("level", 2, number));
    EXPECT_FALSE(log.texts().empty());
}

TEST_F(VariableStore, EngineReadsWithoutGlobalsNameTheVariable) {
    std::string text;
    {
        // The read is static and looks up the installed store itself, so it has to cope with
        // finding none.
        ScopedInstance<ScriptVariableStore> without_store(nullptr);
        EXPECT_FALSE(ScriptVariableStore::get_global_string("system.title", text));
    }
    EXPECT_EQ(log.texts(), Texts{"\n\nCan't find script variable [globals.system.title]"});
}

TEST_F(VariableStore, ErrorReportNamesTheTreeAndLogsThePathSearch) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    ScriptVariable* system = store.locales().tree()->find("system");
    ASSERT_NE(system, nullptr);

    // The lookup starts below the root, so the failure is first traced from system up to the root.
    // The framed report follows, with the full path led by the name of the tree.
    EXPECT_EQ(system->find("none"), nullptr);

    EXPECT_EQ(log.texts(), (Texts{"Exception findVariable [locales.root.system]  [system]",
                                  "Exception findVariable [locales.root.system]  [root]", "\n\n\n" + kDashes,
                                  "Reached error at variable [locales.root.system]",
                                  "Variable path [none] is invalid", kDashes + "\n\n\n"}));
}

TEST_F(VariableStore, TemporaryRootsAreNumberedFromOne) {
    ASSERT_TRUE(store.create_temp_roots(3));
    EXPECT_EQ(store.temp_root_count(), 3);
    EXPECT_STREQ(store.temp_root(1)->name(), "locales_temp1");
    EXPECT_STREQ(store.temp_root(3)->name(), "locales_temp3");
    // Both ends of the range are probed: roots are numbered 1 to 3, so 0 and 4 give null.
    EXPECT_EQ(store.temp_root(4), nullptr);
    EXPECT_EQ(store.temp_root(0), nullptr);

    // A refused count still drops the three roots made before, so the store is left with none.
    EXPECT_FALSE(store.create_temp_roots(-1));
    EXPECT_EQ(store.temp_root_count(), 0);
    EXPECT_FALSE(log.texts_with(kSeverityError).empty());
}

TEST_F(VariableStore, RestoreBringsBackTheResourceValueAndChildren) {
    add_variable_files(sample_globals(), sample_locales());
    ASSERT_TRUE(initialize_variables());
    ScriptVariable* system = store.globals().tree()->find("system");
    ScriptVariable* title = system->find("title");
    title->set_string("changed");
    title->set_saved(true);
    // Changed so that restoring title alone can be seen to leave its sibling untouched.
    system->find("sound")->set_bool(false);

    // Restoring also removes the mark, so the title is no longer written by the next save.
    EXPECT_TRUE(store.restore_from_resource(*title));
    EXPECT_EQ(title->get_string(), "Game");
    EXPECT_FALSE(title->saved());
    EXPECT_FALSE(system->find("sound")->get_bool());

    // Restoring an array covers its children. The count of 2 shows that they were put back and not
    // added a second time.
    EXPECT_TRUE(store.restore_from_resource(*system));
    EXPECT_TRUE(system->find("sound")->get_bool());
    EXPECT_EQ(system->child_count(), 2);

    // This node belongs to neither tree, so there is no resource value to bring back.
    ScriptVariable loose("loose");
    EXPECT_FALSE(store.restore_from_resource(loose));
}
