#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/data_manager.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/scene/x4_pose.h"

class DataStream;
class MemoryStream;
class Scene;

// A scene's waypoints: its poses, one list sorted by name in byte order
// (case-sensitive; an empty name sorts last). Lookups of every kind search
// that one list.
class WaypointData {
public:
    // Every file record starts with magic, type, name length and a 48-byte pose.
    static constexpr int32_t kSmallestRecord = 4 + 4 + 1 + 48;

    WaypointData() = default;
    // Releases and deletes the poses.
    ~WaypointData();
    WaypointData(const WaypointData&) = delete;
    WaypointData& operator=(const WaypointData&) = delete;

    // The poses' scene objects. allocate creates every pose's object; a pose
    // that fails is logged and the others still run, and the list counts as
    // allocated only when all succeeded. Both refuse (logged) a second call.
    bool allocate();
    bool deallocate();
    bool allocated() const { return allocated_; }
    // Links (push) and unlinks (pop) every pose's object; false when any
    // pose failed, all of them are visited.
    bool push();
    bool pop();
    // Releases and deletes every pose.
    void clear_poses();

    // The ".wp" form: the u32 count, then the pose records. read replaces the
    // list and answers the bytes read or the first failure; the poses read
    // before a failure stay in the list.
    int32_t read(DataStream& stream);
    // A new list read from the stream and stored as the entry's data; on a
    // failure the list is destroyed and the entry holds no data.
    static int32_t create_from_stream(DataStream& stream, X4ResourceEntry& entry);
    int32_t write(DataStream& stream) const;
    // The text source: every pose's text record in list order.
    int32_t write_text(DataStream& stream) const;
    // Reads a text source into the list: a rejected entry is dropped (reading
    // goes on at the next "type" line) and of two poses with the same
    // non-empty name the first stays. The bytes read, or the failure of the
    // stream itself.
    int32_t import_text(DataStream& reader, const char* display_name);

    // Puts the pose at its sorted place; false (the pose deleted) when a pose
    // of the same non-empty name is listed.
    bool insert(std::unique_ptr<X4Pose> pose);

    // The pose of that name, of any kind; the kind only names a miss, which is
    // logged when asked. None for a null or empty name.
    X4Pose* find_by_name(int32_t kind, const char* name, bool report) const;
    // The Point or Model pose nearest to the point whose name starts with the
    // prefix (any name for a null prefix); on equal distances the earlier one
    // in the list. None when no pose qualifies.
    X4Pose* find_nearest(const char* prefix, const Vector3& point) const;

    const std::vector<std::unique_ptr<X4Pose>>& poses() const { return poses_; }
    int32_t count() const { return static_cast<int32_t>(poses_.size()); }

private:
    std::vector<std::unique_ptr<X4Pose>> poses_;
    bool allocated_ = false;
};

// The waypoints of one scene name (".wp"). The data loads on first use; a
// missing file or a failed load marks the record unavailable for good.
class WaypointDataInstance : public X4ResourceItem {
public:
    explicit WaypointDataInstance(const char* name);
    ~WaypointDataInstance() override;

    // The loaded list; null while nothing is loaded.
    WaypointData* data() const;
    // The list, loaded first when it is neither loaded nor unavailable.
    WaypointData* data_when_needed();
    // The whole file is the header: loads it (logged failures, not retried).
    bool load_data() { return load_header(); }
    // Takes a list built elsewhere (an editor's, a test's) as the loaded one.
    void set_data(std::unique_ptr<WaypointData> data);

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// A scene's reference to the waypoints of its name.
class WaypointSet final : public X4ResourceInstance {
public:
    static constexpr uint32_t kPushed = 0x2;

    WaypointSet(WaypointDataInstance* instance, Scene* owner) : instance(instance), owner(owner) {}

    const char* instance_name() const override;
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool pushed) override;

    WaypointDataInstance* instance;
    Scene* owner;
    uint32_t flags = 0;
};

// The waypoint resources: one instance per scene name.
class WaypointDataManager : public EngineSingleton<WaypointDataManager>,
                            public X4ResourceManager<WaypointDataInstance, 17, 17>,
                            public DescribedDataManager {
public:
    WaypointDataManager();
    ~WaypointDataManager() override;

    // Compiled files are read only through an instance: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // The named instance's poses as text; -1 (logged) without data.
    int32_t export_resource(DataStream& stream, const char* name) override;
    // Compiles the source into the ".wp" beside it.
    bool compile(const char* source_path) override;
    // Compiles a text source into a compiled file. A source named like
    // "x#ab.txt" is skipped and counts as done. The destination is replaced
    // only once the whole file is written.
    bool compile(const char* source, const char* destination, const char* display_name);
    bool initialize() override;
    // Releases and deletes every instance.
    void release() override;

    // The instance of the scene name, made in sorted place when missing.
    WaypointDataInstance* find_or_create_instance(const char* name);
    // A new set on the instance; an instance without its file is logged and
    // still gets its set.
    virtual WaypointSet* create_waypoint_set(WaypointDataInstance* instance, Scene* owner);

    // The scene's steps: initialisation creates the poses' objects, push
    // lists the set on its instance and links the objects, pop undoes the
    // push, release frees the objects. Failures are logged.
    bool initialize_set(WaypointSet& set);
    bool release_set(WaypointSet& set);
    bool push_set(WaypointSet& set);
    bool pop_set(WaypointSet& set);
    // The set's data, loaded when needed; null when it cannot be had.
    static WaypointData* get_set_data(WaypointSet* set);

    // WaypointData::find_by_name and find_nearest on the set's data.
    static X4Pose* find_by_name(WaypointSet* set, int32_t kind, const char* name, bool report);
    static X4Pose* find_nearest(WaypointSet* set, const char* prefix, const Vector3& point);

    // Re-creates the models of the set's model places whose model text names
    // a non-player group ("$..."), picking new variants. A place whose model
    // is not shown is left alone; unless `unseen_too`, so is one whose model
    // has not been seen since it was made, and unless `in_view_too` as well,
    // one in the visible set. The new model keeps the old one's handle and
    // action ranges; the sound device is held meanwhile.
    virtual void refresh_model_waypoints(WaypointSet* set, bool in_view_too, bool unseen_too);
};
