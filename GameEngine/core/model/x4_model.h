#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_model_element.h"
#include "core/model/x4_model_format.h"
#include "core/render/frame/render_data.h"
#include "core/scene/property_set.h"

class DataStream;
class ModelContext;
class X4Light;
class X4ModelData;
class XmlTag;

// The data of a model record, one of three kinds. The record reads the
// header form when its header loads and the data form into the same object
// when its data loads; the render core allocates, ages and releases it.
class X4Model : public RenderData {
public:
    static constexpr uint32_t kMagic = 0xfa840097;
    // Magic, kind, header word and source transform.
    static constexpr int32_t kHeaderBytes = 60;

    static constexpr int32_t kDefault = 0;
    static constexpr int32_t kSprite = 1;
    static constexpr int32_t kGrid = 2;

    X4Model();
    // Logs while a render context is still attached.
    ~X4Model() override;
    X4Model(const X4Model&) = delete;
    X4Model& operator=(const X4Model&) = delete;

    virtual int32_t get_kind() const = 0;
    // No caller interprets the two queries; they keep their answers.
    virtual int32_t integer_query() const { return 0; }
    virtual void no_operation() {}
    // The device part (meshes to the GPU for the default kind).
    bool allocate(const char* name) override = 0;
    using RenderData::deallocate;
    bool deallocate(int32_t flag) override = 0;
    virtual bool bool_query() const { return true; }
    virtual bool reset_allocated();
    // Adds the kind's node tree (a "model" tag) to the parent.
    virtual void export_tree(XmlTag& parent) const = 0;
    // Size of the union of the mesh boxes; zero for kinds without meshes.
    virtual Vector3 get_bbox_size() const { return Vector3{0.0f, 0.0f, 0.0f}; }
    // Makes the model's own lights light records named "<model>.<light>".
    virtual bool register_lights(const char* /*name*/) { return true; }
    virtual bool validate_textures() { return true; }
    // Frees the body; false when it had to deallocate or detach first.
    virtual bool release(const char* name) = 0;
    // Header form (header true, the ".mh4" body after the 60 bytes) or data
    // form (".mx4"); bytes, or negative at the first failure.
    virtual int32_t read(DataStream& stream, bool header, const char* name) = 0;
    // The file gets the normalised body (counts recomputed, names cut); the
    // model in memory stays as it is.
    virtual int32_t write(DataStream& stream, bool header, const char* name) = 0;

    // The record's release: the body freed under the record's name.
    void release_header() override;

    // Set by a successful allocation of the default kind (also a partial one).
    bool allocated = false;
    // Rows x, y, z, then the position row.
    Matrix4x3 source_transform = {};
    // Kept and written back unchanged.
    uint32_t header_word = 0;
    // The attached render context, not owned; must be cleared before release.
    ModelContext* context = nullptr;
    // The record's name, for the release the record starts without one.
    Name128 resource_name;
};

// The ordinary 3D model: meshes by element, lights, particle attachments,
// action zones and the model properties.
class X4ModelDefault : public X4Model {
public:
    X4ModelDefault();
    // Logs what was not released first, then frees everything.
    ~X4ModelDefault() override;

    int32_t get_kind() const override { return kDefault; }
    // Every element's meshes not marked bad or empty. A failing mesh is
    // logged and the rest stays allocated: true unless already allocated.
    bool allocate(const char* name) override;
    bool deallocate(int32_t flag) override;
    bool reset_allocated() override;
    void export_tree(XmlTag& parent) const override;
    // (-20000, -20000, -20000) when no mesh has a box.
    Vector3 get_bbox_size() const override;
    // A light record that already has a light keeps it; every light is tried.
    bool register_lights(const char* name) override;
    bool validate_textures() override;
    bool release(const char* name) override;
    void age_render_cache() override;
    // Defined with the body format.
    int32_t read(DataStream& stream, bool header, const char* name) override;
    int32_t write(DataStream& stream, bool header, const char* name) override;

    DynamicArray<X4ModelElement> elements;
    PropertySet properties;
    DynamicArray<X4Light*> lights;  // owned
    DynamicArray<X4ModelParticle> particles;
    DynamicArray<X4ActionZone> action_zones;
};

struct X4ModelSpriteItem {
    static constexpr uint32_t kAnimated = 0x1;
    static constexpr uint32_t kHasAlpha = 0x2;

    Name128 id;
    Name128 texture;
    int16_t x = 0;
    int16_t y = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    float depth = 0.0f;
    uint32_t flags = 0;
};

// A list of 2D sprite items, all in the header form.
class X4ModelSprite : public X4Model {
public:
    ~X4ModelSprite() override;

    int32_t get_kind() const override { return kSprite; }
    bool allocate(const char* /*name*/) override { return true; }
    bool deallocate(int32_t /*flag*/) override { return true; }
    void export_tree(XmlTag& parent) const override;
    bool release(const char* name) override;
    // The data form is empty: 0 bytes.
    int32_t read(DataStream& stream, bool header, const char* name) override;
    int32_t write(DataStream& stream, bool header, const char* name) override;

    DynamicArray<X4ModelSpriteItem> items;
};

// The path grid of a grid model. The character code owns its contents.
class X4GridData {
public:
    virtual ~X4GridData();
    // The grid body; bytes, or negative at the first failure.
    virtual int32_t read_data(DataStream& stream) = 0;
    virtual int32_t write_data(DataStream& stream) const = 0;
    // Frees the grid's arrays.
    virtual void release_all() = 0;
};

// Makes path grids; installed by the character code. Without it a grid
// model's header does not load.
class GridDataServices : public EngineSingleton<GridDataServices> {
public:
    virtual ~GridDataServices();
    virtual std::unique_ptr<X4GridData> create_grid_data() = 0;
};

// A path-finding grid, all in the header form.
class X4ModelGrid : public X4Model {
public:
    ~X4ModelGrid() override;

    int32_t get_kind() const override { return kGrid; }
    bool allocate(const char* /*name*/) override { return true; }
    bool deallocate(int32_t /*flag*/) override { return true; }
    // A grid has no tree of its own: only the "model" tag.
    void export_tree(XmlTag& parent) const override;
    bool release(const char* name) override;
    // The data form is empty: 0 bytes.
    int32_t read(DataStream& stream, bool header, const char* name) override;
    int32_t write(DataStream& stream, bool header, const char* name) override;

    std::unique_ptr<X4GridData> grid;
};

// A new model of the kind (0 default, 1 sprite, 2 grid); null for any other.
std::unique_ptr<X4Model> create_model_of_kind(int32_t kind);

// The header parser: magic, kind, header word, source transform, then the
// kind's header form. The model becomes the record's data; after a failure
// the record has none. Bytes read, or negative.
int32_t read_model_header(DataStream& stream, const char* name, X4ModelData& record);
// The same parse into any record's entry, without registering the model's lights.
int32_t read_model_entry(DataStream& stream, const char* name, X4ResourceEntry& entry);
// Writes the 60 bytes and the header form of the record's model.
int32_t write_model_header(DataStream& stream, const char* name, X4Model& model);

// Loads the record's header file and builds its model (the record's header
// step, which logs each failure); false when busy, invalid or already loaded.
bool load_model_resource_header(X4ModelData& record);

// A "particle" tag for the attachment, numbered `index`, under the parent.
void export_model_particle(XmlTag& parent, const X4ModelParticle& particle, int32_t index);

// The record's model; null while its header is not loaded.
X4Model* model_of(X4ModelData& record);
const X4Model* model_of(const X4ModelData& record);

// Installs the readers of model records (the render core reaches them through
// its hook). The game does it at start-up; tests through a scoped installer.
class ModelDataReader;
ModelDataReader& model_data_reader();
void install_model_data_reader();
