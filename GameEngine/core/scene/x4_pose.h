#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class DataStream;
class GameObject;
class XmlTag;

// A named placement of a scene: a waypoint. The base holds the name and the
// transform; the kinds below add their fields. `kind` is the type number of the
// stored records; each kind's constructor sets it (a bare X4Pose is a point).
struct X4Pose {
    enum Kind : int32_t {
        kPoint = 0,
        kTrigger = 1,
        kModel = 2,
        kCamera = 3,
        kParticle = 4,
        kLight = 5,
        kVolume = 6,
        kAny = 7,  // the wildcard of lookups: no pose is of this kind
    };
    static constexpr int32_t kKindCount = 7;
    static constexpr uint32_t kRecordMagic = 0x3261AEFE;

    X4Pose() = default;
    X4Pose(const X4Pose&) = default;
    X4Pose& operator=(const X4Pose&) = default;
    virtual ~X4Pose();

    // The text type name of a type number ("((ANY))" for 7), null outside 0..7.
    static const char* type_name(int32_t type);

    // Run-time object links; the kinds that own such an object override them.
    virtual bool push() { return true; }
    virtual bool pop() { return true; }
    virtual bool has_trajectory() const { return false; }
    int32_t get_type() const { return kind; }

    // Kind fields of the binary record. A point has none: it moves nothing and answers 1.
    virtual int32_t save_data(DataStream& stream) const;
    virtual int32_t load_data(DataStream& stream);
    // Kind lines of the text record; the same for a point.
    virtual int32_t write_text_data(DataStream& stream) const;
    virtual int32_t read_text_data(DataStream& stream, const char* source_name);

    virtual bool refresh() { return true; }
    virtual bool same_group(const X4Pose& /*other*/) const { return false; }
    virtual bool is_created() const { return false; }
    virtual bool create() { return true; }
    virtual void release() {}
    virtual void apply(bool /*initial*/) {}
    virtual void forget() {}
    virtual void clear_instance_mark() {}
    virtual void set_pose(const Matrix4x3& matrix) { pose = matrix; }
    virtual bool get_size(Vector3& /*size*/) const { return false; }
    virtual bool set_size(const Vector3& /*size*/) { return false; }
    virtual int32_t get_texture_set() const { return 0; }
    virtual bool set_texture_set(int32_t /*set*/, bool /*refresh*/) { return false; }
    virtual const char* get_resource_name() const { return ""; }
    virtual bool set_resource_name(const char* /*name*/, bool /*refresh*/) { return false; }
    virtual const char* get_animation() const { return ""; }
    virtual bool set_animation(const char* /*name*/, bool /*refresh*/) { return false; }
    virtual const char* get_face_animation() const { return ""; }
    virtual bool set_face_animation(const char* /*name*/, bool /*refresh*/) { return false; }
    // Adds the pose's element to the parent; "No" is written for an index of 0 or more.
    virtual void export_xml(XmlTag& parent, int32_t index) const;
    virtual void take_instance(X4Pose& /*other*/) {}
    // Copies the kind fields (not the name and pose) into a pose of the same kind.
    virtual void copy_data_to(X4Pose& /*other*/) const {}
    // Copies a waypoint into another of its kind: the name (at most 127
    // characters), the main pose, then the kind fields.
    static void copy_to(const X4Pose& source, X4Pose& target);

    Name128 name;
    int32_t kind = kPoint;
    Matrix4x3 pose = {};

protected:
    // A new child of the parent with "No" and "name" set; null when the parent cannot grow.
    XmlTag* add_xml_element(XmlTag& parent, const char* tag, int32_t index) const;
    void add_xml_vectors(XmlTag& element) const;
};

struct X4Pose_Point : X4Pose {
    X4Pose_Point() { kind = kPoint; }
};

struct X4Pose_Trigger : X4Pose {
    X4Pose_Trigger() { kind = kTrigger; }

    // Run-time trigger (x4_pose_objects.cpp).
    bool push() override;
    bool create() override;
    void release() override;
    bool pop() override;
    int32_t save_data(DataStream& stream) const override;
    int32_t load_data(DataStream& stream) override;
    int32_t write_text_data(DataStream& stream) const override;
    int32_t read_text_data(DataStream& stream, const char* source_name) override;
    bool is_created() const override { return trigger_handle != 0; }
    void forget() override { trigger_handle = 0; }
    bool get_size(Vector3& out) const override;
    bool set_size(const Vector3& value) override;
    void export_xml(XmlTag& parent, int32_t index) const override;
    void take_instance(X4Pose& other) override;
    void copy_data_to(X4Pose& other) const override;

    Vector3 size = {0.5f, 0.35f, 0.5f};
    int32_t trigger_handle = 0;  // run time only
};

struct X4Pose_Model : X4Pose {
    // Option of create(): made hidden.
    static constexpr uint32_t kCreateHidden = 0x2;

    X4Pose_Model() { kind = kModel; }
    // Releases a model still held, logging that release was expected; a
    // handle read from a record that names no object is dropped silently.
    ~X4Pose_Model() override;

    // Run-time model instance or action trigger (x4_pose_objects.cpp).
    bool push() override;
    bool create() override { return create(0); }
    bool create(uint32_t options);
    void release() override;
    void apply(bool initial) override;
    // An action waypoint's "$" group test for an entering model (model_waypoint_npc_test).
    static bool match_action_group(GameObject& model, X4Pose_Model& waypoint, bool first);
    bool refresh() override;
    bool pop() override;
    bool has_trajectory() const override { return !trajectory.empty(); }
    int32_t save_data(DataStream& stream) const override;
    int32_t load_data(DataStream& stream) override;
    int32_t write_text_data(DataStream& stream) const override;
    int32_t read_text_data(DataStream& stream, const char* source_name) override;
    // Same group: the other is a model whose name starts with this name up to and including its first "#".
    bool same_group(const X4Pose& other) const override;
    bool is_created() const override { return instance_handle != 0; }
    void forget() override { instance_handle = 0; }
    void set_pose(const Matrix4x3& /*matrix*/) override {}
    bool get_size(Vector3& out) const override;
    bool set_size(const Vector3& value) override;
    int32_t get_texture_set() const override { return texture_set; }
    bool set_texture_set(int32_t set, bool refresh_now) override;
    const char* get_resource_name() const override { return model_name.c_str(); }
    bool set_resource_name(const char* text, bool refresh_now) override;
    const char* get_animation() const override { return animation.c_str(); }
    bool set_animation(const char* text, bool refresh_now) override;
    const char* get_face_animation() const override { return face_animation.c_str(); }
    bool set_face_animation(const char* text, bool refresh_now) override;
    void export_xml(XmlTag& parent, int32_t index) const override;
    void take_instance(X4Pose& other) override;
    void copy_data_to(X4Pose& other) const override;

    int32_t texture_set = 0;
    Vector3 scale = {1.0f, 1.0f, 1.0f};
    Matrix4x3 current_transform = {};  // the pose the instance was last placed with
    int32_t instance_handle = 0;
    Name128 model_name;
    Name128 animation;
    Name128 face_animation;
    DynamicArray<Vector3> trajectory;
};

struct X4Pose_Camera : X4Pose {
    static constexpr int32_t kLimitFloats = 9;
    enum Limit : int32_t { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

    X4Pose_Camera() { kind = kCamera; }

    int32_t save_data(DataStream& stream) const override;
    int32_t load_data(DataStream& stream) override;
    int32_t write_text_data(DataStream& stream) const override;
    int32_t read_text_data(DataStream& stream, const char* source_name) override;
    void export_xml(XmlTag& parent, int32_t index) const override;
    void copy_data_to(X4Pose& other) const override;

    // A second pose counts only when its x row has a length.
    bool has_second_pose() const;
    void clear_second_pose();

    Matrix4x3 pose2 = {};
    float limits[4][kLimitFloats] = {};  // up, down, left, right
    float min_range = 1.0f;
    float max_range = 100.0f;
};

// The particle and light kinds: a box size, a run-time handle and a resource name.
struct X4Pose_Resource : X4Pose {
    bool pop() override;
    int32_t save_data(DataStream& stream) const override;
    int32_t load_data(DataStream& stream) override;
    int32_t write_text_data(DataStream& stream) const override;
    int32_t read_text_data(DataStream& stream, const char* source_name) override;
    bool is_created() const override { return handle != 0; }
    void forget() override { handle = 0; }
    bool get_size(Vector3& out) const override;
    bool set_size(const Vector3& value) override;
    const char* get_resource_name() const override { return resource_name.c_str(); }
    bool set_resource_name(const char* text, bool refresh_now) override;
    void export_xml(XmlTag& parent, int32_t index) const override;
    void take_instance(X4Pose& other) override;
    void copy_data_to(X4Pose& other) const override;

    Vector3 size = {1.0f, 1.0f, 1.0f};
    int32_t handle = 0;  // run time only
    Name128 resource_name;

protected:
    // The key of the name line and the XML tag.
    virtual const char* resource_key() const = 0;
};

struct X4Pose_Particle : X4Pose_Resource {
    X4Pose_Particle() { kind = kParticle; }
    // Releases an effect still held, logging that release was expected.
    ~X4Pose_Particle() override;

    // Run-time particle effect (x4_pose_objects.cpp).
    bool push() override;
    bool create() override;
    void release() override;
    void apply(bool initial) override;
    bool refresh() override;

protected:
    const char* resource_key() const override { return "particle"; }
};

struct X4Pose_Light : X4Pose_Resource {
    X4Pose_Light() { kind = kLight; }
    // Releases a light still held, logging that release was expected.
    ~X4Pose_Light() override;

    // Run-time scene light (x4_pose_objects.cpp).
    bool push() override;
    bool create() override;
    void release() override;
    void apply(bool initial) override;
    bool refresh() override;

protected:
    const char* resource_key() const override { return "light"; }
};

struct X4Pose_Volume : X4Pose {
    X4Pose_Volume() { kind = kVolume; }

    int32_t save_data(DataStream& stream) const override;
    int32_t load_data(DataStream& stream) override;
    int32_t write_text_data(DataStream& stream) const override;
    int32_t read_text_data(DataStream& stream, const char* source_name) override;
    void set_pose(const Matrix4x3& /*matrix*/) override {}
    void export_xml(XmlTag& /*parent*/, int32_t /*index*/) const override {}
    void copy_data_to(X4Pose& other) const override;

    DynamicArray<Vector3> points;  // the floor polygon around the pose position
};

// A new pose of the type with the kind's defaults; null, logged, for any other type.
std::unique_ptr<X4Pose> create_pose(int32_t type);

// The binary record. The reader hands the pose over as soon as it is made, so
// a failing read still leaves the caller what was read. Both return the bytes
// handled or a negative error.
int32_t read_pose_record(DataStream& stream, std::unique_ptr<X4Pose>& pose);
int32_t write_pose_record(DataStream& stream, const X4Pose& pose);

// The text record. End of data before "type" gives -2; a failed record leaves
// `pose` empty.
int32_t read_pose_text(DataStream& stream, const char* source_name, std::unique_ptr<X4Pose>& pose);
int32_t write_pose_text(DataStream& stream, const X4Pose& pose);

// Whether a variant of the group named by the waypoint's model name ("^$"
// and the group) fits the entering model; with `apply`, a variant found gives
// the waypoint its animation and face animation.
bool model_waypoint_npc_test(X4Pose_Model& waypoint, GameObject& entering, bool apply);
// The standing (else speaking) body animation of a character's base name, by
// the animation names that contain the longest part of "<base>."; empty for none.
void default_character_animation(const char* base_name, Name128& out);

// Camera placement kind by the end of the name: 1 ".fixed", 2 ".line", 3 ".pair", 4 ".flyer", else 0.
int32_t camera_name_kind(const X4Pose& pose);

// Distance from the point to the line through a and b; 10000 for an empty
// segment or a point that projects more than 0.01 before a or beyond b.
float point_segment_distance(const Vector3& point, const Vector3& a, const Vector3& b);
// Height of the point above the volume's floor fan, looking only at corners whose
// height difference lies strictly between low and high; 2 x low when no triangle holds it.
float volume_floor_height(const X4Pose_Volume& volume, const Vector3& point, float low, float high);

// The current camera's projection of a world point to the 1024 x 768 virtual
// screen, for the poses' screen positions; the camera code installs it.
class PoseScreenProjection : public EngineSingleton<PoseScreenProjection> {
public:
    virtual ~PoseScreenProjection() = default;
    // False when there is no current camera.
    virtual bool project_to_screen(const Vector3& world, Vector2& screen) = 0;
};

// The pose position on the virtual screen; without a camera its x and y unchanged.
Vector2 screen_position(const X4Pose& pose);
