/*
 * Implements lights that can be stored, copied, exported to XML and turned into fixed-function
 * device lights. X4Light handles the fields every kind shares and calls virtual methods for the
 * rest: read picks the kind from the stored type, fills the shared fields, then lets read_data
 * load the kind's own part. Both kinds funnel pose changes through set_pose, which rebuilds the
 * derived inverse matrices, reciprocals and bounds. The flags track use: allocate and deallocate
 * must alternate, and a light has to be deallocated and off the lights stack before it is
 * destroyed.
 */
#include "core/scene/x4_light.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/xml_document.h"
#include "core/scene/scene_settings.h"
#include "platform/gfx/gfx_records.h"

namespace {

// What a name field holds besides its terminator.
constexpr int32_t kMaxLightNameLength = 127;
// The device range given to a light without kAttenuated, so distance doesn't cut it off in
// practice.
constexpr float kUnlimitedRange = 1e10f;

// Indexed like light_sets, so the order here must match the order of the stored names.
const char* const kLightSetTags[X4Light::kLightSetCount] = {"morning", "day", "evening", "nighttime"};
// Indexed by kExterior, kInterior and kBothMaterials; kModeNames below follows the kMode constants
// the same way.
const char* const kMaterialNames[] = {"Exterior", "Interior", "Both"};
const char* const kModeNames[] = {"none", "hollywood", "replace", "add"};

// The empty string for a value outside the table. Material and mode come from the stream without a
// range check, so a stored 3 for the three material names has to be caught here.
template <size_t N>
const char* name_in(const char* const (&names)[N], int32_t value) {
    return value >= 0 && value < static_cast<int32_t>(N) ? names[value] : "";
}

bool begins_with(const Name128& text, const char* prefix) {
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A zero vector comes back unchanged, which avoids a division by zero and lets set_pose carry on
// with a zero axis.
Vector3 normalised(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return v;
    return Vector3{v.x / length, v.y / length, v.z / length};
}

// The order of the operands sets the sign: up (0, 1, 0) crossed with forward (0, 0, 1) gives right
// (1, 0, 0).
Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// One static instance, so the getters can return a reference that outlives the call.
const Matrix4x3& zero_matrix() {
    static const Matrix4x3 zero = {};
    return zero;
}

// A length byte, then the characters; longer than the field or than what
// remains is a damaged record.
int32_t read_light_name(DataStream& stream, Name128& text, const char* what) {
    uint8_t length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    if (length > kMaxLightNameLength) {
        log_error("Can't read light: %s of %i characters is longer than 127", what, length);
        return -1;
    }
    if (length > stream.remaining()) {
        log_error("Can't read light: %s of %i characters runs past the record's end", what, length);
        return -1;
    }
    // One byte longer than the longest name and zeroed, so assign finds a terminator even after
    // 127 characters.
    char buffer[kMaxLightNameLength + 1] = {};
    // A short read fails before the assignment, so the field keeps its former text.
    if (stream.read(buffer, length) != length) return -1;
    text.assign(buffer);
    return total + length;
}

int32_t write_light_name(DataStream& stream, const Name128& text) {
    // A 128-byte field holds at most 127 characters, so the length fits the single prefix byte.
    const uint8_t length = static_cast<uint8_t>(text.length());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    add_count(total, stream.write(text.c_str(), length));
    return total;
}

// The settings multiplier is halved, then applied per colour: a multiplier of 2 gives scale 1, and
// a red of 0.8 under a light set multiplier of 0.5 ends as 0.4.
void fill_diffuse(platform::Light& light, const Vector3& color, const Vector3& light_set_diffuse_mult) {
    const float scale = scene_settings().ffp_light.fpp_diffuse_mult * 0.5f;
    light.diffuse.r = scale * light_set_diffuse_mult.x * color.x;
    light.diffuse.g = scale * light_set_diffuse_mult.y * color.y;
    light.diffuse.b = scale * light_set_diffuse_mult.z * color.z;
    light.diffuse.a = 0.0f;
}

void add_vector_tag(XmlTag& parent, const char* tag_name, const Vector3& v) {
    const int32_t index = parent.add_child(tag_name);
    if (index < 0) return;
    XmlTag& tag = parent.child(index);
    tag.set_attribute("class", "Vector");
    tag.set_attribute("x", "%f", v.x);
    tag.set_attribute("y", "%f", v.y);
    tag.set_attribute("z", "%f", v.z);
}

// One child per matrix row, the three axes first and then the position as "c".
void add_pose_tag(XmlTag& parent, const char* tag_name, const Matrix4x3& m) {
    const int32_t index = parent.add_child(tag_name);
    if (index < 0) return;
    const char* const kRowTags[] = {"x", "y", "z", "c"};
    for (int32_t i = 0; i < 4; ++i) add_vector_tag(parent.child(index), kRowTags[i], m.row(i));
}

// Reads what follows the magic and the type, in the order X4Light::write puts it; a change to one
// side needs the same change in the other. Fields read before a failure keep their new values.
int32_t read_fields(DataStream& stream, X4Light& light) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, light.color.x))) return total;
    if (!add_count(total, read_value(stream, light.color.y))) return total;
    if (!add_count(total, read_value(stream, light.color.z))) return total;
    if (!add_count(total, read_value(stream, light.flags))) return total;
    // write stores the flags as they are, so a light saved while in use has its in-use bits set.
    // They describe the saved object, not this one, and would make allocate refuse it.
    light.flags &= ~(X4Light::kPushed | X4Light::kAllocated | X4Light::kClearedOnRead);
    char reserved[X4Light::kReservedBytes];
    const int32_t skipped = stream.read(reserved, X4Light::kReservedBytes);
    // The reserved bytes are dropped, but a partial read counts as a failure, as the name would
    // otherwise be read from the wrong place.
    if (!add_count(total, skipped == X4Light::kReservedBytes ? skipped : -1)) return total;
    if (!add_count(total, read_light_name(stream, light.name, "name"))) return total;
    const struct {
        const char* prefix;
        uint32_t bit;
    } kNamedBits[] = {
        {"shadow", X4Light::kShadow}, {"shadowforced", X4Light::kShadowForced}, {"fill_", X4Light::kFill}};
    // The name decides these bits, whatever the stored flags say. The prefixes overlap:
    // "shadowforced_a" sets both kShadow and kShadowForced, while "shadow_a" sets only kShadow.
    for (const auto& named : kNamedBits) {
        if (begins_with(light.name, named.prefix)) {
            light.flags |= named.bit;
        } else {
            light.flags &= ~named.bit;
        }
    }
    if (!add_count(total, read_light_name(stream, light.bone, "bone name"))) return total;
    if (!add_count(total, read_matrix4x3(stream, light.bone_matrix))) return total;
    for (Name128& set_name : light.light_sets) {
        if (!add_count(total, read_light_name(stream, set_name, "light set name"))) return total;
    }
    if (!add_count(total, read_value(stream, light.material))) return total;
    if (!add_count(total, read_value(stream, light.mode))) return total;
    if (!add_count(total, light.read_data(stream))) return total;
    light.flags &= ~(X4Light::kPushed | X4Light::kAllocated);
    return total;
}

}  // namespace

// The kinds' destructors have already released their textures but leave kAllocated set, so a light
// that was never deallocated is still reported here. Only the log tells of it; destruction goes
// on.
X4Light::~X4Light() {
    report_still_in_use();
}

// The two states are tested apart, so a light that is both allocated and pushed logs both
// messages.
bool X4Light::report_still_in_use() const {
    if (allocated()) log_error("Can't right delete light [%s]: deallocate first", name.c_str());
    if (pushed()) log_error("Can't right delete light [%s]: pop from lights stack first", name.c_str());
    return allocated() || pushed();
}

// The shared part only: the diffuse colour and the attenuation answer. The kinds call this first,
// then set type, falloff, attenuation and range themselves.
bool X4Light::build_ffp_light(platform::Light& light, const Vector3& light_set_diffuse_mult) const {
    fill_diffuse(light, color, light_set_diffuse_mult);
    return (flags & kAttenuated) != 0;
}

std::unique_ptr<X4Light> X4Light::clone() {
    auto copy = std::make_unique<X4Light>();
    copy_base_to(*copy);
    return copy;
}

const Matrix4x3& X4Light::get_inverse_matrix() const {
    return zero_matrix();
}

const Matrix4x3& X4Light::get_projection_matrix() const {
    return zero_matrix();
}

const Matrix4x3& X4Light::get_matrix() const {
    return zero_matrix();
}

// The work is left to the kind's allocate_textures; the flag is set only once that succeeds, so a
// failed attempt can be repeated.
bool X4Light::allocate(const char* /*resource_name*/) {
    if (allocated()) return log_error("Can't allocate light [%s]: Already allocated", name.c_str());
    if (allocate_textures()) {
        flags |= kAllocated;
        return true;
    }
    flags &= ~kAllocated;
    return false;
}

// The flag is cleared here and not in release_textures, because the destructors and clone also
// release textures without going through this method.
bool X4Light::deallocate(int32_t /*flag*/) {
    if (!allocated()) return log_error("Can't deallocate light [%s]: allocate first", name.c_str());
    release_textures();
    flags &= ~kAllocated;
    return true;
}

// The plain light has no volume of its own, so intersects tests a shared default sphere.
const Intersection& X4Light::get_bounds() const {
    static const IntersectionSphere kNoVolume{};
    return kNoVolume;
}

std::unique_ptr<X4Light> X4Light::create(int32_t type) {
    switch (type) {
        case kPoint:
            return std::make_unique<X4Light_POINT>();
        case kDirect:
            return std::make_unique<X4Light_DIRECT>();
        default:
            return nullptr;
    }
}

// The old light is dropped first, so a caller never mistakes it for the one read. On success the
// result covers the whole record: 8 bytes of magic and type plus the fields.
int32_t X4Light::read(DataStream& stream, std::unique_ptr<X4Light>& light) {
    light.reset();
    uint32_t magic = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (magic != kMagic) {
        log_error("Can't read light: bad magic %08X", magic);
        return -1;
    }
    int32_t type = 0;
    if (!add_count(total, read_value(stream, type))) return total;
    std::unique_ptr<X4Light> made = create(type);
    if (!made) {
        log_error("Can't read light: unknown light type %i", type);
        return -1;
    }
    const int32_t fields = read_fields(stream, *made);
    // Handed over before the result is checked, so a damaged record still yields its partial light
    // and the message can name it.
    light = std::move(made);
    if (fields < 0) {
        log_error("Can't read light [%s]: the record is damaged", light->name.c_str());
        return fields;
    }
    return total + fields;
}

// Magic, type, colour, flags and the reserved bytes take 4 + 4 + 12 + 4 + 60 = 84 bytes, so the
// name starts at byte 84. From there on offsets vary with the name lengths; an empty name still
// takes its length byte.
int32_t X4Light::write(const X4Light& light, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kMagic))) return total;
    if (!add_count(total, write_value(stream, light.get_type()))) return total;
    if (!add_count(total, write_vector3(stream, light.color))) return total;
    if (!add_count(total, write_value(stream, light.flags))) return total;
    // Written as zeros to keep the place that read_fields skips over.
    const char reserved[kReservedBytes] = {};
    if (!add_count(total, stream.write(reserved, kReservedBytes))) return total;
    if (!add_count(total, write_light_name(stream, light.name))) return total;
    if (!add_count(total, write_light_name(stream, light.bone))) return total;
    if (!add_count(total, write_matrix4x3(stream, light.bone_matrix))) return total;
    for (const Name128& set_name : light.light_sets) {
        if (!add_count(total, write_light_name(stream, set_name))) return total;
    }
    if (!add_count(total, write_value(stream, light.material))) return total;
    if (!add_count(total, write_value(stream, light.mode))) return total;
    add_count(total, light.write_data(stream));
    return total;
}

// Flags are copied whole, so the copy of an allocated light counts as allocated too. That matches
// the texture handlers clone gives it, and the copy needs its own deallocate.
void X4Light::copy_base_to(X4Light& copy) const {
    copy.flags = flags;
    copy.color = color;
    copy.name = name;
    copy.bone = bone;
    copy.bone_matrix = bone_matrix;
    for (int32_t i = 0; i < kLightSetCount; ++i) copy.light_sets[i] = light_sets[i];
    copy.material = material;
    copy.mode = mode;
}

// Returns the "data" child for the kind to fill, not the "light" tag itself; null when either
// can't be added. The kinds find the light tag again as the parent's last child.
XmlTag* X4Light::export_common(XmlTag& parent, int32_t number, const char* type_name) const {
    const int32_t index = parent.add_child("light");
    if (index < 0) return nullptr;
    XmlTag& tag = parent.child(index);
    tag.set_attribute("No", "%i", number);
    tag.set_attribute("id", "%s", name.c_str());
    tag.set_attribute("bone", "%s", bone.c_str());
    tag.set_attribute("type", "%s", type_name);
    tag.set_attribute("material", "%s", name_in(kMaterialNames, material));
    tag.set_attribute("mode", "%s", name_in(kModeNames, mode));
    const int32_t diffuse_index = tag.add_child("diffuse");
    if (diffuse_index >= 0) {
        XmlTag& diffuse = tag.child(diffuse_index);
        diffuse.set_attribute("class", "RGBColor");
        diffuse.set_attribute("r", "%f", color.x);
        diffuse.set_attribute("g", "%f", color.y);
        diffuse.set_attribute("b", "%f", color.z);
    }
    const int32_t sets_index = tag.add_child("lightset");
    if (sets_index >= 0) {
        for (int32_t i = 0; i < kLightSetCount; ++i) {
            tag.child(sets_index).add_child_formatted(kLightSetTags[i], "%s", light_sets[i].c_str());
        }
    }
    const int32_t data_index = tag.add_child("data");
    return data_index < 0 ? nullptr : &tag.child(data_index);
}

X4Light_POINT::X4Light_POINT() = default;

// Released here because a virtual call from the base destructor would reach only X4Light's empty
// release_textures.
X4Light_POINT::~X4Light_POINT() {
    release_textures();
}

// Without kAttenuated the factors 1, 0, 0 keep 1 / (a0 + a1 * d + a2 * d * d) at 1 for every
// distance. With it, the range scales with the radius: radius 10 and multiplier 1.5 give 15.
bool X4Light_POINT::build_ffp_light(platform::Light& light, const Vector3& light_set_diffuse_mult) const {
    const FfpLightSettings& settings = scene_settings().ffp_light;
    const bool attenuated = X4Light::build_ffp_light(light, light_set_diffuse_mult);
    light.type = platform::kLightPoint;
    light.falloff = 1.0f;
    if (attenuated) {
        light.attenuation0 = settings.ffp_point_atten0;
        light.attenuation1 = settings.ffp_point_atten1;
        light.attenuation2 = settings.ffp_point_atten2;
        light.range = radius * settings.ffp_light_radius_mult;
    } else {
        light.attenuation0 = 1.0f;
        light.attenuation1 = 0.0f;
        light.attenuation2 = 0.0f;
        light.range = kUnlimitedRange;
    }
    return attenuated;
}

// The derived values are copied along with the pose, so set_pose needn't run on the copy. Not
// const, because this light's own texture changes below.
std::unique_ptr<X4Light> X4Light_POINT::clone() {
    auto copy = std::make_unique<X4Light_POINT>();
    copy_base_to(*copy);
    copy->matrix = matrix;
    copy->radius = radius;
    copy->inverse_matrix = inverse_matrix;
    copy->sphere = sphere;
    copy->inverse_radius = inverse_radius;
    copy->texture.assign(texture);
    // The copy keeps the present handler, and this light lets go of it and allocates again.
    // Without a handler there is nothing to replace.
    if (texture.handler) {
        texture.release(false);
        texture.allocate_default(0);
    }
    return copy;
}

XmlTag* X4Light_POINT::export_xml(XmlTag& parent, int32_t number) const {
    XmlTag* data = export_common(parent, number, "Point");
    if (!data) return nullptr;
    data->set_attribute("radius", "%f", radius);
    // The attenuation is the reciprocal radius, so a radius of 4 is exported as 0.25.
    data->set_attribute("attenuation", "%f", inverse_radius);
    add_vector_tag(*data, "position", matrix.position);
    return &parent.child(parent.child_count() - 1);
}

bool X4Light_POINT::allocate_textures() {
    return texture.allocate_default(0);
}

void X4Light_POINT::release_textures() {
    texture.release(false);
}

// The inverse matrix, sphere and inverse radius are left out of the record; read_data derives them
// again.
int32_t X4Light_POINT::write_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, texture.write(stream))) return total;
    if (!add_count(total, write_matrix4x3(stream, matrix))) return total;
    add_count(total, write_value(stream, radius));
    return total;
}

int32_t X4Light_POINT::read_data(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, texture.read(stream))) return total;
    if (!add_count(total, read_matrix4x3(stream, matrix))) return total;
    if (!add_count(total, read_value(stream, radius))) return total;
    // Runs only after every read has succeeded; after a failed read the derived values don't match
    // the matrix and radius.
    set_pose(matrix, radius);
    return total;
}

// Every change of matrix or radius should come through here, or the sphere and the inverses go
// stale. The argument is copied first because set_radius and read_data pass this light's own
// matrix by reference.
void X4Light_POINT::set_pose(const Matrix4x3& m, float r) {
    const Matrix4x3 placed = m;
    matrix = placed;
    radius = r;
    inverse_radius = 1.0f / r;
    sphere.set_pose(placed, r);
    matrix4x3_inverse(placed, inverse_matrix);
}

X4Light_DIRECT::X4Light_DIRECT() = default;

X4Light_DIRECT::~X4Light_DIRECT() {
    release_textures();
}

// Unlike a point light, this one keeps the constant factors 1, 0, 0 in both cases; kAttenuated
// changes only the range, which then follows the distance.
bool X4Light_DIRECT::build_ffp_light(platform::Light& light, const Vector3& light_set_diffuse_mult) const {
    const bool attenuated = X4Light::build_ffp_light(light, light_set_diffuse_mult);
    light.type = platform::kLightDirectional;
    light.falloff = 1.0f;
    light.attenuation0 = 1.0f;
    light.attenuation1 = 0.0f;
    light.attenuation2 = 0.0f;
    light.range = attenuated ? distance * scene_settings().ffp_light.ffp_light_radius_mult : kUnlimitedRange;
    return attenuated;
}

std::unique_ptr<X4Light> X4Light_DIRECT::clone() {
    auto copy = std::make_unique<X4Light_DIRECT>();
    copy_base_to(*copy);
    copy->radius = radius;
    copy->distance = distance;
    copy->pose = pose;
    copy->target = target;
    for (int32_t i = 0; i < kExtraTableSize; ++i) copy->extra_table[i] = extra_table[i];
    copy->extra_value = extra_value;
    copy->inverse_pose = inverse_pose;
    copy->projection = projection;
    copy->box = box;
    copy->inverse_distance = inverse_distance;
    // Each texture is handled by itself, so a light with only one handler allocates only that one
    // again.
    for (int32_t i = 0; i < 2; ++i) {
        copy->textures[i].assign(textures[i]);
        if (textures[i].handler) {
            textures[i].release(false);
            textures[i].allocate_default(0);
        }
    }
    return copy;
}

// Textures and the extra values are not exported, so the tag holds less than the stored record.
XmlTag* X4Light_DIRECT::export_xml(XmlTag& parent, int32_t number) const {
    XmlTag* data = export_common(parent, number, "Direct");
    if (!data) return nullptr;
    data->set_attribute("radius", "%f", radius);
    data->set_attribute("distance", "%f", distance);
    add_pose_tag(*data, "pose", pose);
    add_pose_tag(*data, "target", target);
    return &parent.child(parent.child_count() - 1);
}

// Both calls are made before the results are joined, so a failure of the first doesn't stop the
// second from being tried. A texture that did succeed stays until release_textures, which the
// destructor calls too.
bool X4Light_DIRECT::allocate_textures() {
    const bool first = textures[0].allocate_default(0);
    const bool second = textures[1].allocate_default(0);
    return first && second;
}

void X4Light_DIRECT::release_textures() {
    textures[0].release(false);
    textures[1].release(false);
}

TextureRef* X4Light_DIRECT::get_texture(int32_t index) {
    return index == 0 || index == 1 ? &textures[index] : nullptr;
}

int32_t X4Light_DIRECT::write_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, textures[0].write(stream))) return total;
    if (!add_count(total, textures[1].write(stream))) return total;
    if (!add_count(total, write_value(stream, radius))) return total;
    if (!add_count(total, write_value(stream, distance))) return total;
    if (!add_count(total, write_matrix4x3(stream, pose))) return total;
    if (!add_count(total, write_matrix4x3(stream, target))) return total;
    for (float value : extra_table) {
        if (!add_count(total, write_value(stream, value))) return total;
    }
    add_count(total, write_value(stream, extra_value));
    return total;
}

// The order must match write_data exactly, down to the five table values before extra_value, since
// nothing in the data marks where a field begins.
int32_t X4Light_DIRECT::read_data(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, textures[0].read(stream))) return total;
    if (!add_count(total, textures[1].read(stream))) return total;
    if (!add_count(total, read_value(stream, radius))) return total;
    if (!add_count(total, read_value(stream, distance))) return total;
    if (!add_count(total, read_matrix4x3(stream, pose))) return total;
    if (!add_count(total, read_matrix4x3(stream, target))) return total;
    for (float& value : extra_table) {
        if (!add_count(total, read_value(stream, value))) return total;
    }
    if (!add_count(total, read_value(stream, extra_value))) return total;
    // Rebuilds the derived values; the stored axes of the pose are replaced by ones aimed from its
    // position at the target's.
    set_pose(pose, target, radius, distance);
    return total;
}

void X4Light_DIRECT::set_pose(const Matrix4x3& p, const Matrix4x3& t, float r, float d) {
    // Copies: set_matrix and set_radius pass this light's own pose and target.
    const Matrix4x3 given = p;
    const Matrix4x3 aim = t;
    // Only the two positions count here; the target's axes have no effect. Equal positions give a
    // zero direction.
    const Vector3 dir =
        normalised(Vector3{aim.position.x - given.position.x, aim.position.y - given.position.y,
                           aim.position.z - given.position.z});
    // For a direction of (0, 0, 1) this gives (1, 0, 0), and the cross product below then gives
    // (0, 1, 0) as up. That one needs no normalising, being made from two perpendicular unit
    // vectors.
    const Vector3 right = normalised(cross(Vector3{0.0f, 1.0f, 0.0f}, dir));
    pose = given;
    pose.x_axis = right;
    pose.y_axis = cross(dir, right);
    pose.z_axis = dir;
    target = aim;
    radius = r;
    distance = d;
    inverse_distance = 1.0f / d;
    matrix4x3_inverse(given, inverse_pose);
    // Maps the light's own space to 0..1: with radius 5 the scale is 0.1, so x = -5 becomes 0 and
    // x = 5 becomes 1 after the 0.5 offset. Depth 0 to d becomes 0 to 1, with no offset.
    const float across = 1.0f / (2.0f * r);
    projection.x_axis = Vector3{across, 0.0f, 0.0f};
    projection.y_axis = Vector3{0.0f, across, 0.0f};
    projection.z_axis = Vector3{0.0f, 0.0f, 1.0f / d};
    projection.position = Vector3{0.5f, 0.5f, 0.0f};
    // The box is placed by its centre, half the distance along the z axis of the pose as passed
    // in. With distance 20 the centre lies 10 along it, and the half extents are r, r and 10.
    Matrix4x3 middle = given;
    const float half = d * 0.5f;
    middle.position =
        Vector3{given.position.x + given.z_axis.x * half, given.position.y + given.z_axis.y * half,
                given.position.z + given.z_axis.z * half};
    box.set(middle, Vector3{r, r, half});
}
