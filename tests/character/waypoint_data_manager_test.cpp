/*
 * Follows waypoints from their text source to models in a running scene. Text is imported into a
 * WaypointData list sorted by name, which can be written as a ".wp" file; the manager loads such a
 * file into a shared instance on first use, and a WaypointSet gives access to that instance. Sets
 * are pushed and popped, and refreshing one swaps the models of its random places. Tests with
 * files must add them before build(). Scene objects come from recording doubles, and log lines are
 * compared because they are part of the expected behaviour.
 */
#include "core/character/waypoint_data_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/character/character_services.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "support/log_capture.h"
#include "support/pose_object_doubles.h"
#include "support/resource_content.h"
#include "waypoint_package/waypoint_package.h"

namespace {

using Texts = std::vector<std::string>;

// The pose has unit axes and height 0. The caller owns it until it is moved into a list.
std::unique_ptr<X4Pose> pose_at(const char* name, int32_t kind, float x, float z = 0) {
    std::unique_ptr<X4Pose> pose = create_pose(kind);
    pose->name.assign(name);
    pose->pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, z}};
    return pose;
}

// Keeps the list's own order, so comparing the result checks the sorting as well as the contents.
Texts names_of(const WaypointData& list) {
    Texts names;
    for (const auto& pose : list.poses()) names.push_back(pose->name.c_str());
    return names;
}

// A null pose becomes "(none)", so a miss can stand in a table next to the names that are found.
std::string name_of(const X4Pose* pose) {
    return pose ? pose->name.c_str() : "(none)";
}

// The import reads from the stream's current position, which is the end after the write; without
// going back to 0 it would find no text.
int32_t import(WaypointData& list, const std::string& text) {
    MemoryStream stream;
    stream.write(text.data(), static_cast<int32_t>(text.size()));
    stream.set_position(0);
    return list.import_text(stream, "yard.txt");
}

// A list filled out of order: points, models, a camera and a light, with
// names that differ only in case.
class WaypointListTest : public ::testing::Test {
protected:
    // The positions lie on the x axis except for aim_box, which is at z = 2. The nearest tests
    // below depend on these numbers, so moving a pose here changes their results.
    void SetUp() override {
        list.insert(pose_at("aim_shelf", X4Pose::kModel, 4));
        list.insert(pose_at("exit", X4Pose::kPoint, 9));
        list.insert(pose_at("aim_door", X4Pose::kPoint, 2));
        list.insert(pose_at("aim_cam", X4Pose::kCamera, 0));
        list.insert(pose_at("Aim_lamp", X4Pose::kLight, 1));
        list.insert(pose_at("aim_box", X4Pose::kPoint, 0, 2));
        list.insert(pose_at("guard", X4Pose::kPoint, 30));
        list.insert(pose_at("guard1", X4Pose::kModel, 20));
        list.insert(pose_at("guar", X4Pose::kPoint, 10));
    }

    WaypointData list;
    LogCapture log;
};

TEST_F(WaypointListTest, PosesStayInByteOrderOfTheirNames) {
    // Upper case comes before lower case in byte order, so Aim_lamp leads, and a name comes before
    // a longer one that starts with it: guar, guard, guard1.
    EXPECT_EQ(names_of(list), (Texts{"Aim_lamp", "aim_box", "aim_cam", "aim_door", "aim_shelf", "exit",
                                     "guar", "guard", "guard1"}));
}

TEST_F(WaypointListTest, LookupByNameFindsAnyKindAndNamesAMissByTheKindAsked) {
    // The name must match in full and in case: aim_lamp does not find Aim_lamp, and aim alone
    // finds nothing. The kind asked for does not filter; it only supplies the word in the log
    // line. An empty name is reported like any other miss.
    const struct {
        int32_t kind;
        const char* name;
        bool report;
        std::string found;
        Texts logged;
    } cases[] = {
        // A Camera asked for by the name of a Point answers the Point.
        {X4Pose::kCamera, "aim_door", true, "aim_door", {}},
        {X4Pose::kModel, "aim_cam", true, "aim_cam", {}},
        {X4Pose::kTrigger, "Aim_lamp", true, "Aim_lamp", {}},
        {X4Pose::kModel, "aim_lamp", true, "(none)", {"Can't find [Model] with name [aim_lamp]"}},
        {X4Pose::kAny, "aim", true, "(none)", {"Can't find [((ANY))] with name [aim]"}},
        {X4Pose::kPoint, "zzz", false, "(none)", {}},
        {X4Pose::kPoint, "", true, "(none)", {"Can't find [Point] with name []"}},
        {X4Pose::kPoint, nullptr, false, "(none)", {}},
    };
    for (const auto& c : cases) {
        // Each case gets its own capture, so a line from one case cannot count for the next, and a
        // successful lookup is shown to log nothing.
        LogCapture capture;
        EXPECT_EQ(name_of(list.find_by_name(c.kind, c.name, c.report)), c.found)
            << (c.name ? c.name : "null");
        EXPECT_EQ(capture.texts(), c.logged) << (c.name ? c.name : "null");
    }
    // The manager's static lookup accepts a null set and finds nothing.
    EXPECT_EQ(WaypointDataManager::find_by_name(nullptr, X4Pose::kPoint, "exit", false), nullptr);
}

TEST_F(WaypointListTest, NearestTakesPointAndModelPosesWhoseNameStartsWithThePrefix) {
    // No pose name starts with so many letters; an overlong prefix has to miss and not be cut down
    // to something that matches.
    const std::string too_long(128, 'a');
    // From x = 0.5 the camera is only 0.5 away but does not count, so aim_door at 1.5 wins over
    // aim_box at about 2.06. From (1, 0, 1) both are the square root of 2 away, and the earlier
    // one in name order is kept. From x = 10 guar is at distance 0 but lacks the prefix, so guard1
    // at 10 beats guard at 20. An empty or null prefix matches every name, though only points and
    // models are taken.
    const struct {
        const char* prefix;
        Vector3 position;
        std::string found;
    } cases[] = {
        // The camera at the origin and the light are never taken.
        {"aim_", {0.5f, 0, 0}, "aim_door"},
        {"aim_", {0, 0, 1.5f}, "aim_box"},
        {"aim_", {3.5f, 0, 0}, "aim_shelf"},
        // aim_door (2, 0, 0) and aim_box (0, 0, 2) lie equally far: the earlier name wins.
        {"aim_", {1, 0, 1}, "aim_box"},
        {"", {8, 0, 0}, "exit"},
        {nullptr, {8, 0, 0}, "exit"},
        {"aim_d", {9, 0, 0}, "aim_door"},
        {"Aim", {1, 0, 0}, "(none)"},
        {"aim_doors", {0, 0, 0}, "(none)"},
        // guard matches guard and guard1, never guar, however near.
        {"guard", {10, 0, 0}, "guard1"},
        {"guard", {29, 0, 0}, "guard"},
        {too_long.c_str(), {0, 0, 0}, "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_of(list.find_nearest(c.prefix, c.position)), c.found)
            << (c.prefix ? c.prefix : "null") << " " << c.position.x << "," << c.position.z;
    }
    EXPECT_EQ(WaypointDataManager::find_nearest(nullptr, nullptr, Vector3{0, 0, 0}), nullptr);
}

// The two entries named b differ only in x, 1 and 2, so the position tells which one was kept.
TEST(WaypointTextImport, SortsKeepsTheFirstDuplicateAndPutsAnEmptyNameLast) {
    WaypointFileEntry first = waypoint_entry(0, "b", 1, 0, 0);
    WaypointFileEntry second = waypoint_entry(0, "b", 2, 0, 0);
    const std::string text = waypoint_text(
        {first, waypoint_entry(0, "", 7, 0, 0), waypoint_entry(0, "a"), second, waypoint_entry(0, "c")});
    LogCapture log;
    WaypointData list;
    EXPECT_GT(import(list, text), 0);
    // In plain byte order an empty name would come first; the import puts it at the end instead.
    EXPECT_EQ(names_of(list), (Texts{"a", "b", "c", ""}));
    // The x of 1 belongs to the first b, so the later duplicate was dropped and did not overwrite
    // it.
    EXPECT_EQ(list.find_by_name(X4Pose::kPoint, "b", false)->pose.position.x, 1.0f);
    EXPECT_EQ(log.texts(), Texts{"Ignore waypoint name duplicate [b]"});
}

TEST(WaypointTextImport, ARejectedEntryIsSkippedUpToTheNextType) {
    // The first argument is the kind number of the record: 0 makes a point, 2 a model and 3 a
    // camera.
    WaypointFileEntry model = waypoint_entry(2, "npc_1", 1, 0, 2);
    model.model = "$town";
    model.points = {{{0, 0, 0}}, {{4, 0, 4}}};
    // After something it cannot use, the import goes on at the next type line. The entry before is
    // kept and the entry after is read in full; only the rejected entry, here x, is lost.
    const struct {
        const char* what;
        std::string text;
        Texts names;
    } cases[] = {
        {"a stray line before the first entry",
         waypoint_text_lines({{"stray", "line"}}) + waypoint_text({waypoint_entry(0, "a")}),
         {"a"}},
        {"a stray line between entries",
         waypoint_text({waypoint_entry(0, "a")}) + "stray line\r\n" + waypoint_text({waypoint_entry(0, "b")}),
         {"a", "b"}},
        {"a kind no pose has",
         waypoint_text_lines({{"type", "((ANY))"}, {"id", "x"}}) + waypoint_text({model}),
         {"npc_1"}},
        {"a damaged pose",
         waypoint_text_lines({{"type", "Point"}, {"id", "x"}, {"pose", "0102"}}) +
             waypoint_text({waypoint_entry(0, "z")}),
         {"z"}},
        {"nothing after a stray line", waypoint_text_lines({{"stray", "line"}}), {}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        WaypointData list;
        // Zero is allowed here because the last case holds no usable entry at all; that gives an
        // empty list, not an error.
        EXPECT_GE(import(list, c.text), 0) << c.what;
        EXPECT_EQ(names_of(list), c.names) << c.what;
    }
}

TEST(WaypointTextImport, AnImportedListWritesTheFileOfItsPoses) {
    WaypointFileEntry model = waypoint_entry(2, "npc_1", 1, 0, 2);
    model.model = "$town";
    model.animation = "idle";
    model.points = {{{0, 0, 0}}, {{4, 0, 4}}};
    WaypointFileEntry camera = waypoint_entry(3, "cam.fixed", 0, 5, 0);
    camera.min_range = 2.0f;
    camera.limits[4] = 0.25f;
    // This is the byte order of the names: cam.fixed, npc_1, wp1. The import below gets them in
    // another order, so the comparison fails unless the list sorts them.
    const std::vector<WaypointFileEntry> sorted = {camera, model, waypoint_entry(0, "wp1", 3, 0, 3)};

    WaypointData list;
    ASSERT_GT(import(list, waypoint_text({sorted[2], sorted[0], sorted[1]})), 0);
    MemoryStream bytes;
    ASSERT_GT(list.write(bytes), 0);
    // Comparing whole files covers every field of every record, including those the test never
    // sets.
    EXPECT_EQ(stream_text(bytes), waypoint_file_bytes(sorted));
}

// Poses whose scene objects are refused by name.
TEST(WaypointListObjects, AllocateWithOneFailingPoseLogsItInitialisesTheOthersAndStaysUnallocated) {
    // The world and its installation are declared before the list, so they still exist when the
    // list and its poses are destroyed.
    RecordingPoseServices world;
    ScopedInstance<PoseObjectServices> installed{&world};
    LogCapture log;
    WaypointData list;
    for (const char* name : {"crate_1", "crate_2", "crate_3"}) {
        auto model = std::make_unique<X4Pose_Model>();
        model->name.assign(name);
        model->model_name.assign("crate");
        list.insert(std::move(model));
    }
    // Names in this set get no object when a pose asks for one; the other crates are created as
    // usual.
    world.refused_creations.insert("crate_2");

    // One failure makes the whole call return false, but it does not stop at crate_2: crate_3
    // comes after it and still gets its object.
    EXPECT_FALSE(list.allocate());
    EXPECT_NE(world.find(kObjectModel, "crate_1"), 0);
    EXPECT_NE(world.find(kObjectModel, "crate_3"), 0);
    EXPECT_EQ(log.count("Can't initialize waypoint crate_2"), 1u);
    EXPECT_FALSE(list.allocated());
    // The list does not count as allocated after a partial failure, so deallocate refuses,
    // although two objects exist.
    EXPECT_FALSE(list.deallocate());
    EXPECT_TRUE(log.contains("Can't deallocate waypoints data: Allocate first"));

    // Pushed after a saved game: the handles are taken again by name.
    for (const auto& pose : list.poses()) pose->forget();
    // Push succeeds even though crate_2 has no object to take; only the two that exist are held
    // again.
    EXPECT_TRUE(list.push());
    Texts held;
    for (const auto& pose : list.poses())
        if (pose->is_created()) held.push_back(pose->name.c_str());
    EXPECT_EQ(held, (Texts{"crate_1", "crate_3"}));
    // Clearing the poses removes their scene objects too, and this works without a successful
    // allocate.
    list.clear_poses();
    EXPECT_TRUE(world.objects.empty());
}

// A package with the test's ".wp" files and a waypoint repository over it.
class WaypointFilesTest : public ResourceContentTest {
protected:
    // The leading $ marks a group from which a model is picked at random, not the name of one
    // model. The three points come back as the trajectory of the loaded pose.
    static WaypointFileEntry model_place() {
        WaypointFileEntry model = waypoint_entry(2, "npc_1", 1, 0, 2);
        model.model = "$town";
        model.animation = "idle";
        model.size = {{2, 2, 2}};
        model.points = {{{0, 0, 0}}, {{4, 0, 4}}, {{8, 0, 0}}};
        return model;
    }
    static WaypointFileEntry camera_place() {
        WaypointFileEntry camera = waypoint_entry(3, "cam.fixed", 0, 5, 0);
        camera.min_range = 2.0f;
        camera.max_range = 40.0f;
        camera.limits[9] = 0.5f;
        // A pose is stored as twelve floats, three axes and then the position, so index 9 is the x
        // of the position.
        camera.pose2[9] = 7.0f;
        return camera;
    }

    LogCapture log;
    WaypointDataManager manager;
};

TEST_F(WaypointFilesTest, AFileOfPointModelAndCameraRecordsLoadsOnFirstUse) {
    const std::vector<WaypointFileEntry> entries = {camera_place(), model_place(),
                                                    waypoint_entry(0, "wp1", 3, 0, 3)};
    add(".wp", "yard", waypoint_file_bytes(entries));
    ASSERT_TRUE(build());

    WaypointDataInstance* instance = manager.find_or_create_instance("yard");
    // The instance exists before its file has been read, so finding one says nothing about whether
    // the data is good.
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->data(), nullptr) << "nothing loads before its use";
    // The set is created for the caller, who has to delete it; the instance stays with the
    // manager.
    std::unique_ptr<WaypointSet> set(manager.create_waypoint_set(instance, nullptr));
    // Asking for the data is the first use, and it is this call that reads the file.
    WaypointData* data = WaypointDataManager::get_set_data(set.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(names_of(*data), (Texts{"cam.fixed", "npc_1", "wp1"}));

    // The cast succeeds only if the record was turned into a pose of the camera type, which asking
    // by kind would not prove.
    auto* camera = dynamic_cast<X4Pose_Camera*>(data->find_by_name(X4Pose::kAny, "cam.fixed", false));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->min_range, 2.0f);
    EXPECT_EQ(camera->max_range, 40.0f);
    EXPECT_EQ(camera->pose2.position.x, 7.0f);
    EXPECT_EQ(camera->pose.position.y, 5.0f);
    auto* model = dynamic_cast<X4Pose_Model*>(data->find_by_name(X4Pose::kAny, "npc_1", false));
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->model_name.c_str(), "$town");
    ASSERT_EQ(model->trajectory.count(), 3);
    EXPECT_EQ(model->trajectory[1].x, 4.0f);
    // From (3, 0, 2.5) wp1 is 0.5 away and npc_1 about 2.06.
    EXPECT_EQ(name_of(WaypointDataManager::find_nearest(set.get(), "", Vector3{3, 0, 2.5f})), "wp1");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.texts().empty()) << log.texts().front();

    // The text export writes the source the file compiles from.
    MemoryStream text;
    // Exporting gives back exactly the text of the same entries, so source and file can be turned
    // into each other without loss.
    ASSERT_GT(manager.export_resource(text, "yard"), 0);
    EXPECT_EQ(stream_text(text), waypoint_text(entries));
    manager.release();
}

// Each file is bad in one way only. In the magic and kind cases a good record comes first, and
// finding nothing under its name "a" shows that a damaged file gives no data at all, not the part
// before the damage.
TEST_F(WaypointFilesTest, ADamagedFileFailsItsLoadOnceAndIsNotTriedAgain) {
    WaypointFileEntry bad_magic = waypoint_entry(0, "b");
    bad_magic.magic = 0x12345678;
    WaypointFileEntry bad_kind = waypoint_entry(0, "b");
    bad_kind.kind = 9;
    const std::string good = waypoint_file_bytes({waypoint_entry(0, "a"), waypoint_entry(0, "b")});
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"magic", waypoint_file_bytes({waypoint_entry(0, "a"), bad_magic})},
        {"kind", waypoint_file_bytes({waypoint_entry(0, "a"), bad_kind})},
        {"cut", good.substr(0, good.size() - 5)},
        // A count that the bytes cannot hold is refused before any record is read.
        {"count", waypoint_file_bytes({waypoint_entry(0, "a")}, 0x7FFFFFFF)},
        {"empty", ""},
    };
    // All files go in before the single build, so the loop below only reads.
    for (const auto& c : cases) add(".wp", c.name, c.bytes);
    ASSERT_TRUE(build());

    for (const auto& c : cases) {
        LogCapture capture;
        WaypointSet set(manager.find_or_create_instance(c.name), nullptr);
        EXPECT_EQ(WaypointDataManager::get_set_data(&set), nullptr) << c.name;
        // This second use would read the file again if the failure were not remembered; the count
        // of one log line below shows that it is.
        EXPECT_EQ(WaypointDataManager::find_by_name(&set, X4Pose::kPoint, "a", false), nullptr) << c.name;
        EXPECT_EQ(capture.count("Fail read waypoints data [" + std::string(c.name) + "] header"), 1u)
            << c.name << ": " << ::testing::PrintToString(capture.texts());
    }
    manager.release();
}

TEST_F(WaypointFilesTest, AMissingFileWarnsOnceAndEveryStepFindsNoData) {
    // Nothing was added, so the package is built without the file that the test asks for.
    ASSERT_TRUE(build());
    WaypointDataInstance* instance = manager.find_or_create_instance("nowhere");
    WaypointSet* made = manager.create_waypoint_set(instance, nullptr);
    std::unique_ptr<WaypointSet> set(made);
    // Initialising, pushing and popping fail without data. Releasing the set still succeeds, so a
    // caller can clean up without knowing whether the load worked.
    EXPECT_FALSE(manager.initialize_set(*set));
    EXPECT_FALSE(manager.push_set(*set));
    EXPECT_FALSE(set->pushed());
    EXPECT_FALSE(manager.pop_set(*set));
    EXPECT_TRUE(manager.release_set(*set));
    // A report is asked for, but with no data there is no list to search, and no line about a
    // missing name appears below.
    EXPECT_EQ(WaypointDataManager::find_by_name(set.get(), X4Pose::kPoint, "a", true), nullptr);
    MemoryStream text;
    EXPECT_EQ(manager.export_resource(text, "nowhere"), -1);
    // The failed instance stays under its name and is found again instead of being made anew.
    EXPECT_EQ(manager.find_or_create_instance("nowhere"), instance);
    // The whole log is compared, in order and word for word. The missing file is named once, in
    // the first line, although several later steps ask for the same data; those steps add only
    // their own messages.
    EXPECT_EQ(
        log.texts(),
        (Texts{
            "Fail while create waypoints data [nowhere]: Resource file [nowhere.wp] not found",
            "Can't crate waypoint resources [nowhere]", "Waypoints initialize: Can't load WP [nowhere] data",
            "Can't push waypoints data: resourse [nowhere] is invalid",
            "Can't push waypoints data instance to waypoints resource repository",
            "Waypoints PUSH: Can't load WP [nowhere] data", "Can't pop waypoints data [nowhere]: push first",
            "Waypoints POP: Can't load WP [nowhere] data",
            "Can't export to file waypoint resource [nowhere]"}));
    manager.release();
}

TEST_F(WaypointFilesTest, APushedSetIsListedOnItsInstanceOnce) {
    add(".wp", "yard", waypoint_file_bytes({waypoint_entry(0, "a")}));
    ASSERT_TRUE(build());
    WaypointSet set(manager.find_or_create_instance("yard"), nullptr);
    ASSERT_TRUE(manager.push_set(set));
    EXPECT_TRUE(set.pushed());
    // The second push is refused and logged, and the set stays listed once, so a single pop is
    // enough to bring the count back to 0.
    EXPECT_FALSE(manager.push_set(set));
    EXPECT_TRUE(log.contains("Can't push waypoints data [yard] twice"));
    EXPECT_EQ(set.instance->references.count(), 1);
    ASSERT_TRUE(manager.pop_set(set));
    EXPECT_FALSE(set.pushed());
    EXPECT_EQ(set.instance->references.count(), 0);
    manager.release();
}

TEST_F(WaypointFilesTest, CompilingWritesTheSortedFileAndSkipsVariantSources) {
    // The entries are given in the wrong order, so the file can match only if compiling sorts
    // them.
    const std::string text =
        waypoint_text({waypoint_entry(0, "b", 2, 0, 0), waypoint_entry(0, "a", 1, 0, 0)});
    write_file("scene01.txt", text);
    // Both sources have the same text, so only the # in the name can make the difference.
    write_file("scene#01.txt", text);
    write_file("scene01.wp", "old");
    ASSERT_TRUE(build());

    // Skipping a variant source counts as success, so the missing file below is the only sign that
    // nothing was written.
    EXPECT_TRUE(manager.compile(os_path("scene#01.txt").c_str()));
    EXPECT_FALSE(exists("scene#01.wp"));
    EXPECT_TRUE(manager.compile(os_path("scene01.txt").c_str()));
    // The earlier content "old" has been replaced completely.
    EXPECT_EQ(read_file("scene01.wp"),
              waypoint_file_bytes({waypoint_entry(0, "a", 1, 0, 0), waypoint_entry(0, "b", 2, 0, 0)}));
    // The output goes through a temporary file beside the destination; after a successful compile
    // it must be gone.
    EXPECT_FALSE(exists("scene01.wp.tmp"));
    EXPECT_TRUE(log.texts().empty()) << log.texts().front();
}

// In the first case the source is missing, so the existing destination must not be opened for
// writing before the source is known to be there.
TEST_F(WaypointFilesTest, AFailedCompileLeavesTheDestinationAsItWas) {
    write_file("scene01.txt", waypoint_text({waypoint_entry(0, "a")}));
    write_file("kept.wp", "old");
    ASSERT_TRUE(build());
    const struct {
        std::string source;
        std::string destination;
        std::string logged;
    } cases[] = {
        {os_path("missing.txt"), os_path("kept.wp"),
         "Can't open waypoint source file [" + os_path("missing.txt") + "]"},
        {os_path("scene01.txt"), os_path("no_folder/kept.wp"),
         "Can't open waypoint destination file [" + os_path("no_folder/kept.wp") + "]"},
        // A folder stands where the file would go: the write cannot be moved onto it.
        {os_path("scene01.txt"), folder(), "Failed while write waypoints to file [" + folder() + "]"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        // This form names source, destination and resource separately, which lets a case send its
        // output to a place that cannot be written.
        EXPECT_FALSE(manager.compile(c.source.c_str(), c.destination.c_str(), "scene01")) << c.logged;
        EXPECT_EQ(capture.texts(), Texts{c.logged});
    }
    EXPECT_EQ(read_file("kept.wp"), "old");
    EXPECT_FALSE(exists("kept.wp.tmp"));
}

// A world whose model places make real models in the object repository, with
// the flags and the action item the test gives the next one.
class ModelWorld : public RecordingPoseServices {
public:
    class PlacedModel : public Model {
    public:
        explicit PlacedModel(const char* name) : Model(name) {}
    };

    // The world owns the models it made and deletes those that are left. The object repository
    // must therefore outlive the world, so tests declare it first.
    ~ModelWorld() {
        for (auto& entry : models) delete entry.second;
    }
    // A handle whose model was removed, or that was never given out, answers -1.
    int32_t object_kind(int32_t handle) override { return models.count(handle) ? kObjectModel : -1; }
    // The handle comes from the model's own handle word, so it refers to the same object in the
    // repository and in this map.
    int32_t create_model(const char* data_name, const char* instance_name, const Matrix4x3&, bool) override {
        auto* model = new PlacedModel(instance_name);
        model->flags = next_flags;
        // Each model starts with one fresh action item, so a range found there later was put there
        // by someone else.
        model->action_items.items.append(ModelActionItem{});
        const auto handle = static_cast<int32_t>(GameObject::get_handle_word(model));
        models[handle] = model;
        calls.push_back(std::string("create model ") + data_name);
        return handle;
    }
    // The model is deleted and its entry erased together, so the map never keeps a pointer to a
    // deleted model. An unknown handle changes nothing.
    bool remove_model(int32_t handle) override {
        auto found = models.find(handle);
        if (found == models.end()) return false;
        delete found->second;
        models.erase(found);
        calls.push_back("remove model");
        return true;
    }
    bool rename_model(int32_t, const char*) override { return true; }
    // Picks are numbered instead of random: the group town gives town_1, then town_2, and the name
    // tells which pick a model came from.
    bool pick_npc_for_pose(const char* group, const X4Pose&, NpcVariant& out) override {
        out.model_name.format("%s_%d", group, ++picks);
        return true;
    }
    // The count comes first because indexing the map with an unknown handle would add an empty
    // entry.
    Model* model(int32_t handle) { return models.count(handle) ? models[handle] : nullptr; }
    // The calls that made or removed a model.
    Texts model_calls() const {
        Texts made;
        for (const std::string& call : calls)
            if (call.rfind("create model", 0) == 0 || call.rfind("remove model", 0) == 0)
                made.push_back(call);
        return made;
    }

    std::map<int32_t, Model*> models;
    uint64_t next_flags = Model::kShown | Model::kQualityVisible;
    int32_t picks = 0;
};

class CountingLock : public CharacterServices {
public:
    // One counter keeps the total and the other the locks still open; a held count of 0 at the end
    // means that each lock was matched by an unlock.
    void lock_sound_device() override { ++locks, ++held; }
    void unlock_sound_device() override { --held; }
    int32_t locks = 0;
    int32_t held = 0;
};

TEST(WaypointModelRefresh, RandomPlacesTakeNewVariantsByTheFlagsOfTheirModels) {
    // Inside this test the plain name kShown means both flags together, while Model::kShown in the
    // table is the single flag.
    constexpr uint64_t kShown = Model::kShown | Model::kQualityVisible;
    // A hidden model stays, whatever the two arguments are. One in view stays when both are false
    // and is remade when the first is true. One not seen since it was made stays with the first
    // alone, and the last row remakes it with both.
    const struct {
        const char* what;
        uint64_t flags;
        bool a, b;
        bool remade;
    } cases[] = {
        {"seen, out of view, by the main loop", kShown, false, false, true},
        {"hidden", Model::kQualityVisible, true, true, false},
        {"not of this quality level", Model::kShown, true, true, false},
        {"in view, by the main loop", kShown | Model::kPvsVisible, false, false, false},
        {"in view, a set", kShown | Model::kPvsVisible, true, false, true},
        {"not seen since made, a set", kShown | Model::kNpcUnseen, true, false, false},
        {"not seen since made, both set", kShown | Model::kNpcUnseen | Model::kPvsVisible, true, true, true},
    };
    for (const auto& c : cases) {
        ObjectRepository repository;
        ScopedInstance<ObjectRepository> installed_repository{&repository};
        ModelWorld world;
        ScopedInstance<PoseObjectServices> installed_world{&world};
        CountingLock lock;
        ScopedInstance<CharacterServices> installed_lock{&lock};
        LogCapture log;

        auto list = std::make_unique<WaypointData>();
        auto place = std::make_unique<X4Pose_Model>();
        place->name.assign("npc_1");
        place->model_name.assign("$town");
        // The list takes over the place, so a plain pointer is kept to look at it later.
        X4Pose_Model* npc = place.get();
        list->insert(std::move(place));
        // This place names a fixed model without a $. It should never be remade, and the exact
        // list of calls below would show it if it were.
        auto fixed = std::make_unique<X4Pose_Model>();
        fixed->name.assign("crate_1");
        fixed->model_name.assign("crate");
        list->insert(std::move(fixed));
        WaypointDataInstance instance("yard");
        instance.set_data(std::move(list));
        WaypointSet set(&instance, nullptr);
        // Allocating uses the first pick, town_1, which is why a remade place shows town_2.
        ASSERT_TRUE(instance.data()->allocate());

        const int32_t handle = npc->instance_handle;
        ASSERT_NE(world.model(handle), nullptr);
        // The flags are set only now, so every case starts from a model that was created in the
        // same way.
        world.model(handle)->flags = c.flags;
        // A new model does not have this value, so finding 12 after the swap means that it was
        // carried over from the old one.
        world.model(handle)->action_items.items[0].ranges[ModelActionItemData_max_range_3d] = 12.0f;
        // Forgets the calls made while allocating, so only those of the refresh are compared.
        world.calls.clear();

        WaypointDataManager manager;
        manager.refresh_model_waypoints(&set, c.a, c.b);
        EXPECT_EQ(npc->instance_handle, handle) << c.what << ": the place keeps its handle";
        EXPECT_EQ(lock.held, 0) << c.what;
        if (c.remade) {
            // The old model goes before the new one is made, and only one place is touched.
            EXPECT_EQ(world.model_calls(), (Texts{"remove model", "create model town_2"})) << c.what;
            // The sound device is locked once around the swap; a place that is left alone does not
            // take the lock at all.
            EXPECT_EQ(lock.locks, 1) << c.what;
            ASSERT_NE(world.model(handle), nullptr) << c.what;
            // The handle still leads to a model after the swap, now the new one, and its action
            // item has the old range.
            EXPECT_EQ(world.model(handle)->action_items.items[0].ranges[ModelActionItemData_max_range_3d],
                      12.0f)
                << c.what;
        } else {
            EXPECT_TRUE(world.calls.empty()) << c.what << ": " << ::testing::PrintToString(world.calls);
            EXPECT_EQ(lock.locks, 0) << c.what;
        }
        // The list still counts as allocated after a refresh, so the normal way of taking it down
        // works.
        EXPECT_TRUE(instance.data()->deallocate());
    }
}

TEST(WaypointModelRefresh, APlaceWithoutAModelMakesOneWithTheConfiguredRanges) {
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ModelWorld world;
    ScopedInstance<PoseObjectServices> installed_world{&world};
    auto list = std::make_unique<WaypointData>();
    auto place = std::make_unique<X4Pose_Model>();
    place->name.assign("npc_1");
    place->model_name.assign("$town");
    X4Pose_Model* npc = place.get();
    list->insert(std::move(place));
    WaypointDataInstance instance("yard");
    instance.set_data(std::move(list));
    WaypointSet set(&instance, nullptr);

    WaypointDataManager manager;
    // The list was never allocated, so the place has no model whose flags could be judged. The
    // refresh makes one even with both arguments false, and there is nothing to remove first.
    manager.refresh_model_waypoints(&set, false, false);
    EXPECT_EQ(world.model_calls(), Texts{"create model town_1"});
    EXPECT_NE(world.model(npc->instance_handle), nullptr);
    // Without an allocate the list has nothing to deallocate, so the place gives up its model
    // directly while the world is still installed.
    npc->release();
}

}  // namespace
