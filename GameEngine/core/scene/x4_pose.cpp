/*
 * Gives scene waypoints their copying, XML export, handle hand-over, creation by type number and
 * geometric queries. Copying starts in copy_to(), which moves the shared name and transform and
 * then leaves the rest to the virtual copy_data_to() of the source's kind. An export first makes
 * the named child element, then adds attributes, then vectors, and stops early if the element
 * can't be made. The `kind` field guards the downcasts between poses, so it must match the
 * object's real class. Size setters store the value and then call apply(), while texture and
 * resource name setters call refresh() only on request.
 */
#include "core/scene/x4_pose.h"

#include <cmath>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/xml_document.h"

namespace {

// Indexed directly by the Kind value, so the order must follow the enum and the wildcard must stay
// last, at index 7.
const char* const kTypeNames[] = {"Point",    "Trigger", "Model",  "Camera",
                                  "Particle", "Light",   "Volume", "((ANY))"};

}  // namespace

X4Pose::~X4Pose() = default;

// The transform is assigned to the field directly, not through set_pose(), which models and
// volumes override to do nothing. If the kinds differ, the target still receives the name and
// transform, but its kind fields stay as they were.
void X4Pose::copy_to(const X4Pose& source, X4Pose& target) {
    if (&source == &target) return;
    target.name.assign(source.name.c_str());
    target.pose = source.pose;
    source.copy_data_to(target);
}

const char* X4Pose::type_name(int32_t type) {
    if (type < 0 || type > kAny) return nullptr;
    return kTypeNames[type];
}

int32_t X4Pose::save_data(DataStream& /*stream*/) const {
    return 1;
}
int32_t X4Pose::load_data(DataStream& /*stream*/) {
    return 1;
}
int32_t X4Pose::write_text_data(DataStream& /*stream*/) const {
    return 1;
}
int32_t X4Pose::read_text_data(DataStream& /*stream*/, const char* /*source_name*/) {
    return 1;
}

// The returned pointer refers to a child held by the parent, so the caller doesn't free it. A
// negative index leaves "No" out.
XmlTag* X4Pose::add_xml_element(XmlTag& parent, const char* tag, int32_t index) const {
    const int32_t at = parent.add_child(tag);
    if (at < 0) return nullptr;
    XmlTag* element = &parent.child(at);
    if (index >= 0) element->set_attribute("No", "%i", index);
    // The name goes in as an argument of "%s", so a percent sign in it is not read as a format.
    element->set_attribute("name", "%s", name.c_str());
    return element;
}

namespace {

void add_vector(XmlTag& element, const char* tag, const Vector3& value) {
    const int32_t at = element.add_child(tag);
    // A vector that can't be added is dropped silently, and the rest of the export goes on.
    if (at < 0) return;
    XmlTag& child = element.child(at);
    child.set_attribute("class", "%s", "Vector");
    child.set_attribute("x", "%f", static_cast<double>(value.x));
    child.set_attribute("y", "%f", static_cast<double>(value.y));
    child.set_attribute("z", "%f", static_cast<double>(value.z));
}

// The nine floats of a camera limit, blank-separated.
std::string limit_text(const float* values) {
    std::string text;
    // Large enough for any finite float: the biggest has 39 digits before the point, and with a
    // blank, a sign, the point, six decimals and the terminator it takes 49 characters.
    char number[64];
    for (int32_t i = 0; i < X4Pose_Camera::kLimitFloats; ++i) {
        std::snprintf(number, sizeof(number), i ? " %f" : "%f", static_cast<double>(values[i]));
        text += number;
    }
    return text;
}

}  // namespace

// The three axes go out as children x, y and z and the position as c. Each child in turn has
// attributes named x, y and z, so the same letters occur on two levels.
void X4Pose::add_xml_vectors(XmlTag& element) const {
    add_vector(element, "x", pose.x_axis);
    add_vector(element, "y", pose.y_axis);
    add_vector(element, "z", pose.z_axis);
    add_vector(element, "c", pose.position);
}

void X4Pose::export_xml(XmlTag& parent, int32_t index) const {
    if (XmlTag* element = add_xml_element(parent, "point", index)) add_xml_vectors(*element);
}

// --- Trigger ---------------------------------------------------------------

bool X4Pose_Trigger::pop() {
    trigger_handle = 0;
    return true;
}

bool X4Pose_Trigger::get_size(Vector3& out) const {
    out = size;
    return true;
}

bool X4Pose_Trigger::set_size(const Vector3& value) {
    size = value;
    // apply() takes no size, so the field has to be set before the call.
    apply(false);
    return true;
}

void X4Pose_Trigger::export_xml(XmlTag& parent, int32_t index) const {
    XmlTag* added = add_xml_element(parent, "trigger", index);
    if (!added) return;
    XmlTag& element = *added;
    add_xml_vectors(element);
    add_vector(element, "size", size);
}

// Moves the handle instead of sharing it: the source is zeroed, so is_created() turns false there.
// A handle already held here is overwritten, not released.
void X4Pose_Trigger::take_instance(X4Pose& other) {
    if (other.kind != kind) return;
    X4Pose_Trigger& from = static_cast<X4Pose_Trigger&>(other);
    trigger_handle = from.trigger_handle;
    from.trigger_handle = 0;
}

void X4Pose_Trigger::copy_data_to(X4Pose& other) const {
    if (other.kind != kind) return;
    X4Pose_Trigger& to = static_cast<X4Pose_Trigger&>(other);
    to.size = size;
    // The copy starts without a run-time trigger, because the handle belongs to the source's own
    // object.
    to.trigger_handle = 0;
}

// --- Model -----------------------------------------------------------------

bool X4Pose_Model::pop() {
    instance_handle = 0;
    return true;
}

// For a pose named "door#1" the prefix is "door#", 5 characters, so "door#2" matches and "door2#1"
// does not. A name without "#" belongs to no group, so the answer is false even for an identical
// name.
bool X4Pose_Model::same_group(const X4Pose& other) const {
    if (other.kind != kModel) return false;
    const char* own = name.c_str();
    const char* mark = static_cast<const char*>(std::memchr(own, '#', strnlen(own, Name128::kCapacity)));
    if (!mark) return false;
    const size_t prefix = static_cast<size_t>(mark - own) + 1;
    return std::strncmp(other.name.c_str(), own, prefix) == 0;
}

bool X4Pose_Model::get_size(Vector3& out) const {
    out = scale;
    return true;
}

bool X4Pose_Model::set_size(const Vector3& value) {
    scale = value;
    apply(false);
    return true;
}

// With refresh_now false the value is only stored and the answer is true, so several changes can
// be made before one refresh. Otherwise the result is that of refresh().
bool X4Pose_Model::set_texture_set(int32_t set, bool refresh_now) {
    texture_set = set;
    return refresh_now ? refresh() : true;
}

void X4Pose_Model::export_xml(XmlTag& parent, int32_t index) const {
    XmlTag* added = add_xml_element(parent, "model", index);
    if (!added) return;
    XmlTag& element = *added;
    element.set_attribute("model", "%s", model_name.c_str());
    element.set_attribute("animation", "%s", animation.c_str());
    element.set_attribute("face-animation", "%s", face_animation.c_str());
    element.set_attribute("textureSet", "%i", texture_set);
    add_xml_vectors(element);
    add_vector(element, "size", scale);
}

void X4Pose_Model::take_instance(X4Pose& other) {
    if (other.kind != kind) return;
    X4Pose_Model& from = static_cast<X4Pose_Model&>(other);
    instance_handle = from.instance_handle;
    from.instance_handle = 0;
}

void X4Pose_Model::copy_data_to(X4Pose& other) const {
    if (other.kind != kind) return;
    X4Pose_Model& to = static_cast<X4Pose_Model&>(other);
    to.scale = scale;
    to.instance_handle = instance_handle;
    to.texture_set = texture_set;
    to.model_name = model_name;
    to.animation = animation;
    // The target must have the same count before the loop writes by index. If the resize fails,
    // the fields assigned above are already changed, so the target is left partly copied.
    if (!to.trajectory.resize_exact(trajectory.count())) {
        log_error("Can't copy waypoint [%s] trajectory: out of memory", name.c_str());
        return;
    }
    for (int32_t i = 0; i < trajectory.count(); ++i) to.trajectory[i] = trajectory[i];
}

// --- Camera ----------------------------------------------------------------

void X4Pose_Camera::export_xml(XmlTag& parent, int32_t index) const {
    XmlTag* added = add_xml_element(parent, "camera", index);
    if (!added) return;
    XmlTag& element = *added;
    // The sides are picked by enum name because the written order, left, right, up, down, differs
    // from the storage order, up, down, left, right. Each temporary string lives until its
    // set_attribute() call returns.
    element.set_attribute("limitLeft", "%s", limit_text(limits[kLeft]).c_str());
    element.set_attribute("limitRight", "%s", limit_text(limits[kRight]).c_str());
    element.set_attribute("limitUp", "%s", limit_text(limits[kUp]).c_str());
    element.set_attribute("limitDown", "%s", limit_text(limits[kDown]).c_str());
    element.set_attribute("min_range", "%f", static_cast<double>(min_range));
    element.set_attribute("max_range", "%f", static_cast<double>(max_range));
    add_xml_vectors(element);
}

void X4Pose_Camera::copy_data_to(X4Pose& other) const {
    if (other.kind != kind) return;
    X4Pose_Camera& to = static_cast<X4Pose_Camera&>(other);
    // `limits` is a true array member, so sizeof covers all four sides of nine floats, not a
    // pointer.
    std::memcpy(to.limits, limits, sizeof(limits));
    to.min_range = min_range;
    to.max_range = max_range;
    to.pose2 = pose2;
}

// The squared length of the x row serves as the presence mark, so no separate flag has to be kept
// in step. An all-zero pose2, which is also the default, means there is none.
bool X4Pose_Camera::has_second_pose() const {
    return vec3_dot(pose2.x_axis, pose2.x_axis) > 0.0f;
}

void X4Pose_Camera::clear_second_pose() {
    // Zeroes the x row along with the rest, which makes has_second_pose() answer false.
    pose2 = {};
}

// --- Particle and Light ----------------------------------------------------

bool X4Pose_Resource::pop() {
    handle = 0;
    return true;
}

bool X4Pose_Resource::get_size(Vector3& out) const {
    out = size;
    return true;
}

bool X4Pose_Resource::set_size(const Vector3& value) {
    size = value;
    apply(false);
    return true;
}

// Works like set_texture_set() of the model: without refresh_now the name is only stored.
bool X4Pose_Resource::set_resource_name(const char* text, bool refresh_now) {
    resource_name.assign(text);
    return refresh_now ? refresh() : true;
}

void X4Pose_Resource::export_xml(XmlTag& parent, int32_t index) const {
    // The tag comes from the derived class, "particle" or "light", so both kinds share this
    // export.
    XmlTag* added = add_xml_element(parent, resource_key(), index);
    if (!added) return;
    XmlTag& element = *added;
    add_xml_vectors(element);
    add_vector(element, "size", size);
}

void X4Pose_Resource::take_instance(X4Pose& other) {
    // Particles and lights share this struct, so the cast alone would accept either; the kind test
    // keeps a light's handle from ending up in a particle.
    if (other.kind != kind) return;
    X4Pose_Resource& from = static_cast<X4Pose_Resource&>(other);
    handle = from.handle;
    from.handle = 0;
}

void X4Pose_Resource::copy_data_to(X4Pose& other) const {
    if (other.kind != kind) return;
    X4Pose_Resource& to = static_cast<X4Pose_Resource&>(other);
    to.size = size;
    to.handle = handle;
    to.resource_name = resource_name;
}

// --- Volume ----------------------------------------------------------------

void X4Pose_Volume::copy_data_to(X4Pose& other) const {
    if (other.kind != kind) return;
    X4Pose_Volume& to = static_cast<X4Pose_Volume&>(other);
    // Sized first so that the loop's indexes are valid in the target; on failure the copy is
    // logged and abandoned.
    if (!to.points.resize_exact(points.count())) {
        log_error("Can't copy waypoint [%s] points: out of memory", name.c_str());
        return;
    }
    for (int32_t i = 0; i < points.count(); ++i) to.points[i] = points[i];
}

// --- Factory and queries ---------------------------------------------------

std::unique_ptr<X4Pose> create_pose(int32_t type) {
    // The wildcard kAny has no class of its own, so it ends in the default branch with the unknown
    // numbers. The cast there prints a negative type as its bit pattern, -1 as 0xFFFFFFFF.
    switch (type) {
        case X4Pose::kPoint:
            return std::make_unique<X4Pose_Point>();
        case X4Pose::kTrigger:
            return std::make_unique<X4Pose_Trigger>();
        case X4Pose::kModel:
            return std::make_unique<X4Pose_Model>();
        case X4Pose::kCamera:
            return std::make_unique<X4Pose_Camera>();
        case X4Pose::kParticle:
            return std::make_unique<X4Pose_Particle>();
        case X4Pose::kLight:
            return std::make_unique<X4Pose_Light>();
        case X4Pose::kVolume:
            return std::make_unique<X4Pose_Volume>();
        default:
            log_error("Can't create X4Pose: invalid type requested: 0x%08X", static_cast<uint32_t>(type));
            return nullptr;
    }
}

int32_t camera_name_kind(const X4Pose& pose) {
    static const char* const kSuffixes[] = {"", ".fixed", ".line", ".pair", ".flyer"};
    const char* text = pose.name.c_str();
    const size_t length = pose.name.length();
    int32_t result = 0;
    for (int32_t i = 0; i < 5; ++i) {
        const size_t suffix = std::strlen(kSuffixes[i]);
        // The length test comes first because the subtraction is unsigned and would wrap for a
        // name shorter than the suffix. For "cam.line" the comparison starts at 8 - 5 = 3 and
        // gives 2. The empty suffix at index 0 fits every name, and a later match replaces it.
        if (suffix <= length && std::strcmp(text + length - suffix, kSuffixes[i]) == 0) result = i;
    }
    return result;
}

// Projects the point on the direction from a to b, then measures what remains across it. With a =
// (0,0,0), b = (10,0,0) and the point (4,3,0), `before` is -4 and the result is 3; for a point at
// x = 12, -before is 12, more than the length 10, so the result is 10000.
float point_segment_distance(const Vector3& point, const Vector3& a, const Vector3& b) {
    const Vector3 along = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
    // Must precede the divisions by length below.
    if (length == 0.0f) return 10000.0f;
    const Vector3 d = {along.x / length, along.y / length, along.z / length};
    const Vector3 to_a = {a.x - point.x, a.y - point.y, a.z - point.z};
    // Taken from the point towards a, so it is positive when the point lies before a, and its
    // negation is the distance travelled from a towards b.
    const float before = to_a.x * d.x + to_a.y * d.y + to_a.z * d.z;
    if (before > 0.01f || -before > length) return 10000.0f;
    // The part of a - point across the line.
    const Vector3 across = {to_a.x - before * d.x, to_a.y - before * d.y, to_a.z - before * d.z};
    return std::sqrt(across.x * across.x + across.y * across.y + across.z * across.z);
}

namespace {

// Whether the point lies strictly inside the triangle seen from above (x and z).
bool inside_from_above(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    // Solves for the weights u of c and v of b, measured from a; heights are ignored. With a =
    // (0,0), b = (1,0), c = (0,1) and p = (0.25,0.25), both weights are 0.25 and their sum 0.5 is
    // below 1, so p is inside. The winding of the corners doesn't matter.
    const float v0x = c.x - a.x, v0z = c.z - a.z;
    const float v1x = b.x - a.x, v1z = b.z - a.z;
    const float v2x = p.x - a.x, v2z = p.z - a.z;
    const float d00 = v0x * v0x + v0z * v0z;
    const float d01 = v0x * v1x + v0z * v1z;
    const float d02 = v0x * v2x + v0z * v2z;
    const float d11 = v1x * v1x + v1z * v1z;
    const float d12 = v1x * v2x + v1z * v2z;
    const float denominator = d00 * d11 - d01 * d01;
    // Zero means the triangle has no area from above, as when two corners share x and z, and
    // dividing would be meaningless.
    if (denominator == 0.0f) return false;
    const float u = (d11 * d02 - d01 * d12) / denominator;
    const float v = (d00 * d12 - d01 * d02) / denominator;
    // Strict comparisons leave out the edges, so a point exactly on an edge shared by two
    // triangles is in neither.
    return u > 0.0f && v > 0.0f && u + v < 1.0f;
}

}  // namespace

Vector2 screen_position(const X4Pose& pose) {
    const Vector3& at = pose.pose.position;
    Vector2 screen = {at.x, at.y};
    PoseScreenProjection* projection = PoseScreenProjection::instance();
    if (projection && projection->project_to_screen(at, screen)) return screen;
    // Built afresh from the position because a projection that failed may already have written to
    // `screen`.
    return {at.x, at.y};
}

// Walks the triangles formed by each polygon edge and the centre, and returns the result of the
// first that holds the point. The result is a height difference to one corner, not to the sloped
// surface under the point. An empty polygon skips the loop.
float volume_floor_height(const X4Pose_Volume& volume, const Vector3& point, float low, float high) {
    const int32_t count = volume.points.count();
    const Vector3& centre = volume.pose.position;
    for (int32_t i = 0; i < count; ++i) {
        // The remainder joins the last corner back to the first, closing the fan.
        const Vector3 corners[3] = {volume.points[i], volume.points[(i + 1) % count], centre};
        bool candidate = false;
        float smallest = 0.0f;
        for (const Vector3& corner : corners) {
            const float difference = point.y - corner.y;
            // Keeps the lowest signed difference inside the window, not the nearest to zero. With
            // low -1, high 2, the point at height 5 and corners at 4, 4.5 and 9, the differences
            // are 1, 0.5 and -4; the last is outside, so 0.5 is kept.
            if (difference > low && difference < high && (!candidate || difference < smallest)) {
                smallest = difference;
                candidate = true;
            }
        }
        // The triangle test is run only if a corner passed the height window.
        if (candidate && inside_from_above(point, corners[0], corners[1], corners[2])) return smallest;
    }
    // For a negative low this lies below the window, so a caller can tell it from a found height:
    // low -1 gives -2, while found values are above -1.
    return 2.0f * low;
}
