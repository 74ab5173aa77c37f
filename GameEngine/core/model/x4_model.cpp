/*
 * Builds, loads, uploads, exports and frees the data of a model record, which is a mesh model, a
 * sprite list or a path grid. The header parse makes an object of the stored kind, hands it to the
 * record's entry and lets it read its own body. The data parse later finds that same object
 * through model_of and adds to it, so the header has to come first. For mesh models, the
 * `allocated` flag and the bits of each mesh then decide what deallocation and release still have
 * to undo.
 */
#include "core/model/x4_model.h"

#include <algorithm>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/xml_document.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/intersection.h"
#include "core/scene/x4_light.h"

namespace {

// The longest text a 128-character field holds.
constexpr int32_t kMaxModelName = 127;
// The smallest stored sprite item: two empty texts, four i16, f32, u32.
constexpr int32_t kMinSpriteItemBytes = 2 + 2 + 4 * 2 + 4 + 4;

// The grid kind shares the fallback, so a number outside the known kinds would also come out as
// "grid".
const char* kind_name(int32_t kind) {
    switch (kind) {
        case X4Model::kDefault:
            return "default";
        case X4Model::kSprite:
            return "sprite";
        default:
            return "grid";
    }
}

// The new child, valid until the parent gets another child; null when the
// list cannot grow.
XmlTag* add_tag(XmlTag& parent, const char* name) {
    const int32_t index = parent.add_child(name);
    return index < 0 ? nullptr : &parent.child(index);
}

// The "model" tag every kind starts its tree with.
XmlTag* add_model_tag(XmlTag& parent, int32_t kind) {
    XmlTag* tag = add_tag(parent, "model");
    if (tag) tag->set_attribute("type", "%s", kind_name(kind));
    return tag;
}

// The text goes through a temporary string, so `name` keeps its old value when the read fails. The
// bytes are added to `total`, which callers return as it stands when this gives false.
bool read_name(DataStream& stream, Name128& name, int32_t& total) {
    std::string text;
    if (!add_count(total, read_text16(stream, text, kMaxModelName))) return false;
    name.assign(text);
    return true;
}

// Bad meshes are left out of allocation, deallocation and the bounding box. The header parser sets
// this bit on a mesh without sub-meshes.
bool mesh_usable(const X4Mesh& mesh) {
    return (mesh.mesh_flags & X4Mesh::kMeshBad) == 0;
}

// The reader the render core calls for model records.
class X4ModelReader : public ModelDataReader {
public:
    int32_t read_header(X4ModelData& record, MemoryStream& stream) override {
        return read_model_header(stream, record.name(), record);
    }
    // Needs the model that the header step made; with none in the record the stream is not
    // touched. Zero bytes count as success, since sprites and grids have an empty data form.
    bool read_data(X4ModelData& record, MemoryStream& stream) override {
        X4Model* model = model_of(record);
        return model && model->read(stream, false, record.name()) >= 0;
    }
};

}  // namespace

// ---- X4Model

X4Model::X4Model() = default;

// The derived part is already destroyed here, so nothing that belongs to one kind can still be
// released; the context is not owned and is only reported.
X4Model::~X4Model() {
    if (context) log_error(" X4Model  game context not released");
}

bool X4Model::reset_allocated() {
    return true;
}

// The virtual call reaches the release of the actual kind. The name is the one read_model_entry
// stored in the model, and the result is dropped.
void X4Model::release_header() {
    release(resource_name.c_str());
}

// ---- X4ModelDefault

X4ModelDefault::X4ModelDefault() {
    properties.clear();
}

// Both lists should be empty after release(). The array holds plain pointers, so lights that are
// still there have to be deleted by hand.
X4ModelDefault::~X4ModelDefault() {
    if (!elements.empty()) log_error(" X4Model not all elements released");
    if (!lights.empty()) log_error(" X4Model not all lights released");
    for (X4Light* light : lights) delete light;
}

bool X4ModelDefault::allocate(const char* name) {
    // A second pass would ask meshes to allocate while they still hold their device parts.
    // deallocate() or reset_allocated() has to clear the flag first.
    if (allocated) return log_error(" model data already allocated. Deallocate first");
    for (X4ModelElement& element : elements) {
        bool element_failed = false;
        for (X4Mesh& mesh : element.lods) {
            if (!mesh_usable(mesh)) continue;
            if (mesh.allocate(name, &element)) continue;
            log_error("Can't allocate element [%s]", element.name.c_str());
            element_failed = true;
        }
        if (element_failed) log_error("Failed allocation mesh for model [%s]", element.name.c_str());
    }
    // What allocated stays allocated and draws. A mesh that failed marks
    // itself bad, so no later allocation tries it again; failing the whole
    // model instead would have the record retry, and log, every frame.
    allocated = true;
    return true;
}

bool X4ModelDefault::deallocate(int32_t /*flag*/) {
    // Cleared before anything can fail, so a new allocate() is accepted afterwards whatever the
    // result is.
    allocated = false;
    bool ok = true;
    for (X4ModelElement& element : elements) {
        for (X4Mesh& mesh : element.lods) {
            if (!mesh_usable(mesh)) continue;
            if (!mesh.deallocate()) {
                ok = false;
                // Leaves the inner loop only: after a failure at level 0, levels 1 and 2 of that
                // element are skipped, and the next element is still handled.
                break;
            }
        }
    }
    return ok;
}

// Forgets the allocation without asking the meshes to give anything back, unlike deallocate(). The
// next allocate() then visits the meshes again.
bool X4ModelDefault::reset_allocated() {
    allocated = false;
    return true;
}

// Grows one axis-aligned box over the usable meshes. Of box_transform only the position counts, so
// a rotation in it does not change the result. A single mesh at x = 1 with half size 2 gives low
// -1, high 3 and a size of 4.
Vector3 X4ModelDefault::get_bbox_size() const {
    Vector3 low{10000.0f, 10000.0f, 10000.0f};
    Vector3 high{-10000.0f, -10000.0f, -10000.0f};
    for (const X4ModelElement& element : elements) {
        for (const X4Mesh& mesh : element.lods) {
            if (!mesh_usable(mesh)) continue;
            const Vector3& centre = mesh.box_transform.position;
            const Vector3& half = mesh.bounds.half_size;
            low.x = std::min(low.x, centre.x - half.x);
            low.y = std::min(low.y, centre.y - half.y);
            low.z = std::min(low.z, centre.z - half.z);
            high.x = std::max(high.x, centre.x + half.x);
            high.y = std::max(high.y, centre.y + half.y);
            high.z = std::max(high.z, centre.z + half.z);
        }
    }
    return Vector3{high.x - low.x, high.y - low.y, high.z - low.z};
}

// Copies the lights into the render core's light records, under keys such as "lamp.bulb" for light
// "bulb" of model "lamp". A false result can still leave other lights of the model registered.
bool X4ModelDefault::register_lights(const char* name) {
    if (lights.empty()) return true;
    RenderCore* render = RenderCore::instance();
    bool ok = true;
    for (int32_t i = 0; i < lights.count(); ++i) {
        X4Light* light = lights[i];
        Name128 key;
        key.format("%s.%s", text_or_empty(name), light->name.c_str());
        // Without a render core the record stays null, and each light ends in the failure branch
        // below.
        X4LightData* record = render ? render->light_data().find_or_create(key.c_str()) : nullptr;
        if (record && !record->entry.has(kResourceHeaderLoaded)) {
            // The record needs a copy of its own, because the model deletes its lights in
            // release().
            record->entry.data = light->clone();
            X4Light* copy = static_cast<X4Light*>(record->entry.data.get());
            if (copy) {
                record->entry.flags |= kResourceHeaderLoaded;
            } else {
                record->entry.flags &= ~kResourceHeaderLoaded;
            }
            // A record can carry the allocated bit before it has light data. The new copy is then
            // allocated at once, so that its device part agrees with the bit.
            if (record->entry.has(kResourceAllocated)) {
                if (!copy) {
                    record->entry.report("Load first");
                } else if (copy->allocated()) {
                    record->entry.report("Already allocated. Try to allocate twice");
                } else {
                    // Held for the allocation alone. A failed allocation is reported on the record
                    // but does not change `ok`, as the light data itself is loaded.
                    SaveCoreLockGuard lock;
                    if (!copy->allocate(key.c_str())) record->entry.report("Allocation failed");
                }
            }
        }
        // Three failures meet here: no render core, no record from find_or_create, or a clone that
        // gave null.
        if (!record || !record->entry.has(kResourceHeaderLoaded)) {
            if (record) record->entry.report("Load failed");
            log_error("Can't load model [%s] light [%i:%s]", key.c_str(), i, light->name.c_str());
            ok = false;
        }
    }
    return ok;
}

// Asks all meshes, bad ones included, and goes on after a failure, so one call logs everything. An
// element with two failing levels is logged twice.
bool X4ModelDefault::validate_textures() {
    bool ok = true;
    for (X4ModelElement& element : elements) {
        for (X4Mesh& mesh : element.lods) {
            if (mesh.validate_materials()) continue;
            log_error("Ca't validate textures for element [%s]", element.name.c_str());
            ok = false;
        }
    }
    return ok;
}

// Undoes things from the outside in: device parts, then mesh contents, then the arrays that hold
// them. It runs to the end even after an error, so false does not mean that the body was kept.
bool X4ModelDefault::release(const char* /*name*/) {
    bool ok = true;
    if (allocated) {
        log_error(" X4Model is allocated at this time. Can't release. Deallocate first.");
        deallocate(0);
        ok = false;
    }
    // The context is reported but not cleared, so the destructor logs it again unless the pointer
    // is reset in between.
    if (context) {
        log_error(" X4Model:release() -> first deattach from render context");
        ok = false;
    }
    properties.clear();
    for (X4ModelElement& element : elements) {
        for (int32_t lod = 0; lod < 3; ++lod) {
            X4Mesh& mesh = element.lods[lod];
            // Finds what deallocate() left behind: a mesh that refused, a level skipped after such
            // a failure, or a bad mesh it passed over.
            if (mesh.mesh_flags & X4Mesh::kMeshOnGpu) {
                log_error(
                    " Model element [%s] lod %i is'nt deallocated. Deallocate element before releasing object",
                    element.name.c_str(), lod);
                mesh.deallocate();
            }
            mesh.release(X4Mesh::kReleaseAll, false);
        }
    }
    elements.free();
    for (X4Light* light : lights) {
        light->release_textures();
        delete light;
    }
    lights.free();
    particles.free();
    action_zones.free();
    return ok;
}

void X4ModelDefault::age_render_cache() {
    for (X4ModelElement& element : elements) {
        for (X4Mesh& mesh : element.lods) mesh.age_cache();
    }
}

// A pointer from add_tag ends when `model` gets its next child, so each tag is filled inside its
// own `if` before the next one is added. Keep that order when adding tags.
void X4ModelDefault::export_tree(XmlTag& parent) const {
    XmlTag* model = add_model_tag(parent, kDefault);
    if (!model) return;
    const Vector3 size = get_bbox_size();
    if (XmlTag* box = add_tag(*model, "BBOXsize")) {
        // The x size is exported as length, y as height and z as width, with four decimals: 4
        // becomes "4.0000".
        box->set_attribute("length", "%5.4f", size.x);
        box->set_attribute("height", "%5.4f", size.y);
        box->set_attribute("width", "%5.4f", size.z);
    }
    if (XmlTag* position = add_tag(*model, "source-position")) {
        position->set_attribute("x", "%f", source_transform.position.x);
        position->set_attribute("y", "%f", source_transform.position.y);
        position->set_attribute("z", "%f", source_transform.position.z);
    }
    if (!action_zones.empty()) {
        if (XmlTag* zones = add_tag(*model, "action_zone")) {
            zones->set_attribute("count", "%i", action_zones.count());
            for (int32_t i = 0; i < action_zones.count(); ++i) export_action_zone(*zones, action_zones[i], i);
        }
    }
    properties.export_tree(*model);
    // The tag stays empty, as the elements themselves are not exported.
    add_tag(*model, "elements");
    if (XmlTag* tag = add_tag(*model, "lights")) {
        for (int32_t i = 0; i < lights.count(); ++i) lights[i]->export_xml(*tag, i);
    }
    if (XmlTag* tag = add_tag(*model, "particles")) {
        for (int32_t i = 0; i < particles.count(); ++i) export_model_particle(*tag, particles[i], i);
    }
}

// ---- X4ModelSprite

X4ModelSprite::~X4ModelSprite() = default;

bool X4ModelSprite::release(const char* /*name*/) {
    items.free();
    return true;
}

// Replaces the list with the stored one. A failure part-way leaves the items read so far in the
// list; read_model_entry then releases the model.
int32_t X4ModelSprite::read(DataStream& stream, bool header, const char* /*name*/) {
    if (!header) return 0;
    items.free();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Bounds the count before any item is made. The smallest item takes 20 bytes, so with 100
    // bytes left a count of 5 passes and 6 is refused.
    if (count > static_cast<uint32_t>(stream.remaining() / kMinSpriteItemBytes)) return -1;
    // Items are made as they are read: one takes far more room than its smallest record.
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        // The list was emptied first and grows by one each pass, so the new item is at index i.
        if (!append_record(stream, items, static_cast<int32_t>(count))) return -1;
        X4ModelSpriteItem& item = items[i];
        if (!read_name(stream, item.id, total)) return total;
        if (!read_name(stream, item.texture, total)) return total;
        if (!add_count(total, read_value(stream, item.x))) return total;
        if (!add_count(total, read_value(stream, item.y))) return total;
        if (!add_count(total, read_value(stream, item.dx))) return total;
        if (!add_count(total, read_value(stream, item.dy))) return total;
        if (!add_count(total, read_value(stream, item.depth))) return total;
        if (!add_count(total, read_value(stream, item.flags))) return total;
    }
    return total;
}

// Has to keep the field order of read(); a change on one side alone would shift all that follows
// in the stream.
int32_t X4ModelSprite::write(DataStream& stream, bool header, const char* /*name*/) {
    if (!header) return 0;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(items.count())))) return total;
    for (const X4ModelSpriteItem& item : items) {
        if (!add_count(total, write_text16(stream, item.id.str()))) return total;
        if (!add_count(total, write_text16(stream, item.texture.str()))) return total;
        if (!add_count(total, write_value(stream, item.x))) return total;
        if (!add_count(total, write_value(stream, item.y))) return total;
        if (!add_count(total, write_value(stream, item.dx))) return total;
        if (!add_count(total, write_value(stream, item.dy))) return total;
        if (!add_count(total, write_value(stream, item.depth))) return total;
        if (!add_count(total, write_value(stream, item.flags))) return total;
    }
    return total;
}

// Stops at the first tag that cannot be added, leaving a shorter list than the count says. Flags
// 0x3 give both child tags, and other bits are not exported.
void X4ModelSprite::export_tree(XmlTag& parent) const {
    XmlTag* model = add_model_tag(parent, kSprite);
    XmlTag* list = model ? add_tag(*model, "elements") : nullptr;
    if (!list) return;
    list->add_child_formatted("count", "%i", items.count());
    for (const X4ModelSpriteItem& item : items) {
        XmlTag* sprite = add_tag(*list, "sprite");
        if (!sprite) return;
        sprite->set_attribute("id", "%s", item.id.c_str());
        sprite->set_attribute("texture", "%s", item.texture.c_str());
        sprite->set_attribute("x", "%i", item.x);
        sprite->set_attribute("y", "%i", item.y);
        sprite->set_attribute("dx", "%i", item.dx);
        sprite->set_attribute("dy", "%i", item.dy);
        sprite->set_attribute("depth", "%f", item.depth);
        if (item.flags & X4ModelSpriteItem::kAnimated) sprite->add_child("animated");
        if (item.flags & X4ModelSpriteItem::kHasAlpha) sprite->add_child("has-alpha");
    }
}

// ---- X4ModelGrid

X4GridData::~X4GridData() = default;

GridDataServices::~GridDataServices() = default;

X4ModelGrid::~X4ModelGrid() = default;

// Frees the grid's contents but keeps the grid object, so a later read() fills the same one
// instead of asking the services again.
bool X4ModelGrid::release(const char* name) {
    if (debug_flag(kDebugResourceLog)) log_system("Release path finding grid [%s]", text_or_empty(name));
    if (grid) grid->release_all();
    return true;
}

// The grid object is made on first use and parses its own body. A missing service and a service
// that returns null end in the same error.
int32_t X4ModelGrid::read(DataStream& stream, bool header, const char* name) {
    if (!header) return 0;
    if (!grid) {
        GridDataServices* services = GridDataServices::instance();
        if (services) grid = services->create_grid_data();
        if (!grid) {
            log_error("Can't read path finding grid [%s]: no path grid reader", text_or_empty(name));
            return -1;
        }
    }
    return grid->read_data(stream);
}

int32_t X4ModelGrid::write(DataStream& stream, bool header, const char* name) {
    if (!header) return 0;
    if (!grid) {
        log_error("Can't write path finding grid [%s]: no grid data", text_or_empty(name));
        return -1;
    }
    return grid->write_data(stream);
}

void X4ModelGrid::export_tree(XmlTag& parent) const {
    add_model_tag(parent, kGrid);
}

// ---- factory, header, record

std::unique_ptr<X4Model> create_model_of_kind(int32_t kind) {
    // The kind comes from the file, so unknown numbers can arrive here. The null makes
    // read_model_entry fail before anything is put in the entry.
    switch (kind) {
        case X4Model::kDefault:
            return std::make_unique<X4ModelDefault>();
        case X4Model::kSprite:
            return std::make_unique<X4ModelSprite>();
        case X4Model::kGrid:
            return std::make_unique<X4ModelGrid>();
        default:
            return nullptr;
    }
}

int32_t read_model_entry(DataStream& stream, const char* name, X4ResourceEntry& entry) {
    // The old model goes first, so even a stream that fails on its magic does not leave it in the
    // entry.
    entry.data.reset();
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (magic != X4Model::kMagic) return -1;
    int32_t kind = 0;
    if (!add_count(total, read_value(stream, kind))) return total;
    std::unique_ptr<X4Model> built = create_model_of_kind(kind);
    if (!built) return -1;
    X4Model& model = *built;
    model.resource_name = name;
    // Ownership moves to the entry, while `model` goes on referring to the same object at the same
    // address.
    entry.data = std::move(built);

    // `body` holds the result of the latest step, and a step runs only after the one before
    // succeeded. Magic and kind make 8 bytes, the header word 12 and the transform 60; then the
    // kind reads its own part.
    int32_t body = read_value(stream, model.header_word);
    if (body >= 0 && add_count(total, body)) body = read_matrix4x3(stream, model.source_transform);
    if (body >= 0 && add_count(total, body)) body = model.read(stream, true, name);
    if (body < 0) {
        // Nothing else points at the half-read model: free what it holds, then the model.
        model.release(name);
        entry.data.reset();
        return body;
    }
    // The last step is not in `total` yet: a body of 200 bytes gives 60 + 200 = 260.
    return total + body;
}

int32_t read_model_header(DataStream& stream, const char* name, X4ModelData& record) {
    const int32_t total = read_model_entry(stream, name, record.entry);
    // Lights are registered once the whole model is read. The result is ignored, so a light that
    // cannot be registered does not make the header fail.
    if (total >= 0) model_of(record)->register_lights(name);
    return total;
}

int32_t write_model_header(DataStream& stream, const char* name, X4Model& model) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, X4Model::kMagic))) return total;
    // The kind comes from the object's class, so it agrees with the body that write() adds below.
    if (!add_count(total, write_value(stream, model.get_kind()))) return total;
    if (!add_count(total, write_value(stream, model.header_word))) return total;
    if (!add_count(total, write_matrix4x3(stream, model.source_transform))) return total;
    if (!add_count(total, model.write(stream, true, name))) return total;
    return total;
}

bool load_model_resource_header(X4ModelData& record) {
    return record.load_header();
}

X4Model* model_of(X4ModelData& record) {
    // The cast checks the type, so an entry without data and an entry with data of another type
    // both give null.
    return dynamic_cast<X4Model*>(record.entry.data.get());
}

const X4Model* model_of(const X4ModelData& record) {
    return dynamic_cast<const X4Model*>(record.entry.data.get());
}

void export_model_particle(XmlTag& parent, const X4ModelParticle& particle, int32_t index) {
    XmlTag* tag = add_tag(parent, "particle");
    if (!tag) return;
    tag->set_attribute("No", "%i", index);
    tag->set_attribute("name", "%s", particle.name.c_str());
    tag->set_attribute("particle", "%s", particle.particle.c_str());
    tag->set_attribute("bone", "%s", particle.bone.c_str());
    export_pose_matrix(*tag, particle.local, "local");
    if (XmlTag* size = add_tag(*tag, "size")) {
        size->set_attribute("class", "%s", "Vector");
        size->set_attribute("x", "%f", particle.size.x);
        size->set_attribute("y", "%f", particle.size.y);
        size->set_attribute("z", "%f", particle.size.z);
    }
}

ModelDataReader& model_data_reader() {
    // Built on the first call and kept until the program ends, so the pointer passed to
    // set_instance stays valid.
    static X4ModelReader reader;
    return reader;
}

void install_model_data_reader() {
    ModelDataReader::set_instance(&model_data_reader());
}
