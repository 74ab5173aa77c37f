/*
 * Exercises model records end to end: model files are built in memory, put in a package, loaded
 * through the render core's record store, and checked by their bytes, XML export, logged messages
 * and recorded device calls. The fixture supplies the device, the render core and the model data
 * reader, while each test adds its files, builds the package and only then loads records. Loading
 * runs from header to data to device allocation, and the failure tests stop or break that path at
 * a chosen step. Log checks compare only the messages added since a saved position, so order and
 * number of messages matter as much as wording.
 */
#include "core/model/x4_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/xml_document.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/x4_light.h"
#include "model_package/model_package.h"
#include "platform/gfx/gfx_constants.h"
#include "support/light_records.h"
#include "support/model_doubles.h"
#include "support/resource_instance_double.h"
#include "support/texture_handler_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Copies the whole buffer from its start, whatever the current position is. The explicit length
// keeps zero bytes inside the data, which a plain C string conversion would cut off.
std::string stream_bytes(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The model hangs its own tag under a throwaway "root" tag, so expected texts start with the root
// line and have the model indented one step.
std::string xml_of(const X4Model& model) {
    XmlTag root("root");
    model.export_tree(root);
    std::string text;
    root.write(text, 0);
    return text;
}

// The light is named "lamp"; loading the header of a model called "crate" made from this file
// registers it in the light store as "crate.lamp".
ModelFile crate_with_lamp() {
    ModelFile file = crate_model();
    LightRecordFields lamp;
    lamp.name = "lamp";
    file.lights.push_back(LightRecordWriter::write(lamp));
    return file;
}

// Model records over a package the test fills, on an in-memory device with a
// render core (its light records and texture manager) and the model readers
// installed.
class ModelRecordTest : public TextureHandlerTest {
protected:
    // The device is made before the core, and the core is installed as the current instance last,
    // once it is fully built.
    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
    }
    // Undoes SetUp in reverse. The records are emptied while the core is still installed and the
    // base fixture is still up, because releasing models and lights may need both; the installed
    // pointer goes before the core it refers to.
    void TearDown() override {
        core_->model_data().clear();
        core_->light_data().clear();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    // The header goes under ".mh4" and the mesh data under ".mx4", with the same name. Call it
    // before build(); tests that need only the header add the ".mh4" file alone.
    void add_model(const std::string& name, const ModelFile& file) {
        add(".mh4", name, model_header_bytes(file));
        add(".mx4", name, model_data_bytes(file));
    }
    // Creates the record when the name is new, so it also returns one for a model that has no
    // files in the package.
    X4ModelData& record(const std::string& name) { return *core_->model_data().find_or_create(name.c_str()); }
    // The record's header and data loaded; its model.
    X4Model* loaded(const std::string& name) {
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
        // load therefore still reaches the return, and callers check the pointer for null before
        // using it.
        X4ModelData& made = record(name);
        EXPECT_TRUE(made.load_header()) << name;
        EXPECT_TRUE(made.load_data()) << name;
        return model_of(made);
    }
    // The pointers lead into the recorder's own list, so read them before further device calls are
    // recorded or the recorder is cleared.
    std::vector<const platform::GfxCall*> calls(const std::string& name) {
        std::vector<const platform::GfxCall*> found;
        for (const platform::GfxCall& call : recorder().calls()) {
            if (call.name == name) found.push_back(&call);
        }
        return found;
    }
    // Argument k of a recorded call (comma-separated).
    static std::string argument(const platform::GfxCall& call, int32_t k) {
        // Skips k commas, then takes the text up to the next comma or the end. For "256, 0, 1" and
        // k = 2, start moves 0, 4, 7 and the result is " 1", trimmed to "1". k must be less than
        // the number of arguments: a search that finds no comma gives npos, and adding 1 wraps
        // start back to 0.
        size_t start = 0;
        for (int32_t i = 0; i < k; ++i) start = call.args.find(',', start) + 1;
        const size_t end = call.args.find(',', start);
        std::string text =
            call.args.substr(start, end == std::string::npos ? std::string::npos : end - start);
        text.erase(0, text.find_first_not_of(' '));
        return text;
    }
    size_t count_logged(const std::string& text) const { return log.count(text); }

    RenderCore& core() { return *core_; }

private:
    std::unique_ptr<RenderCore> core_;
    // Declared after core_ so that it is destroyed first, which keeps the installed pointer from
    // outliving the core even if TearDown does not get to reset it.
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    // Installed when the fixture is constructed, before SetUp, and kept until the fixture is
    // destroyed, so the reader is present for all loads and for the teardown.
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
};

}  // namespace

// Round trip: the written header and data are compared with the very bytes that went into the
// package, so a field that is dropped, reordered or changed on reading or writing shows up even if
// no separate check names it.
TEST_F(ModelRecordTest, CrateReadsAndWritesBackTheSameBytes) {
    const ModelFile crate = crate_model();
    add_model("crate", crate);
    ASSERT_TRUE(build());
    X4Model* model = loaded("crate");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->get_kind(), X4Model::kDefault);
    EXPECT_EQ(model->header_word, 1u);
    EXPECT_EQ(model->source_transform.position.x, 2.0f);
    EXPECT_EQ(model->source_transform.position.z, -3.0f);

    MemoryStream header;
    EXPECT_GT(write_model_header(header, "crate", *model), 0);
    EXPECT_EQ(stream_bytes(header), model_header_bytes(crate));
    MemoryStream data;
    EXPECT_GT(model->write(data, false, "crate"), 0);
    EXPECT_EQ(stream_bytes(data), model_data_bytes(crate));
}

// Covers three causes of failure: a wrong magic, a kind outside the known range, and a file that
// ends too early. They all give the same single message and leave the record without a model.
TEST_F(ModelRecordTest, BadHeaderFailsAndLeavesTheRecordInvalid) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    ModelFile bad_magic = crate_model();
    bad_magic.magic = 0xfa840098u;
    ModelFile kind_three = crate_model();
    kind_three.kind = 3;
    ModelFile kind_negative = crate_model();
    // Has all bits set, which is -1 when read as a signed 32-bit number, so the kind must be
    // refused below the range as well as above it.
    kind_negative.kind = 0xFFFFFFFFu;
    ModelFile bad_element = crate_model();
    bad_element.elements[0].lods[0].sub_meshes.clear();
    // Serves as the source for the two truncated cases: one keeps only the first 40 bytes, the
    // other loses just the last 7, so the cut falls early in one and at the very end in the other.
    const std::string crate_header = model_header_bytes(crate_model());
    const Case cases[] = {
        {"bad_magic", model_header_bytes(bad_magic)},
        {"kind_three", model_header_bytes(kind_three)},
        {"kind_negative", model_header_bytes(kind_negative)},
        {"cut_transform", crate_header.substr(0, 40)},
        {"cut_body", crate_header.substr(0, crate_header.size() - 7)},
    };
    for (const Case& c : cases) add(".mh4", c.name, c.bytes);
    ASSERT_TRUE(build());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X4ModelData& made = record(c.name);
        const size_t before = log.texts().size();
        EXPECT_FALSE(load_model_resource_header(made));
        EXPECT_EQ(logged_since(before), (Texts{"Fail read model [" + std::string(c.name) + "] header"}));
        EXPECT_TRUE(made.entry.has(kResourceUnavailable));
        EXPECT_FALSE(made.entry.has(kResourceHeaderLoaded));
        EXPECT_EQ(model_of(made), nullptr);

        // The first failure marked the record unavailable. A repeat still returns false but logs
        // nothing, so a missing or broken model does not fill the log when it is asked for again.
        const size_t again = log.texts().size();
        EXPECT_FALSE(load_model_resource_header(made));
        EXPECT_TRUE(logged_since(again).empty());
    }
}

// The refusal must leave the record as it was: same model pointer and header flag still set.
// Replacing the model here would leave the pointer taken earlier dangling.
TEST_F(ModelRecordTest, SecondHeaderLoadKeepsTheFirstModel) {
    add_model("crate", crate_model());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    ASSERT_TRUE(load_model_resource_header(made));
    const X4Model* first = model_of(made);

    EXPECT_FALSE(load_model_resource_header(made));
    EXPECT_TRUE(log.contains("Can't twice load model [crate] header resource: Already in RAM"));
    EXPECT_EQ(model_of(made), first);
    EXPECT_TRUE(made.entry.has(kResourceHeaderLoaded));
}

TEST_F(ModelRecordTest, SpriteAndGridReadNoDataBytes) {
    BytesGridServices grids;
    // A grid header loads only while grid services are installed, so this guard has to cover the
    // loads below. BytesGrid keeps the grid body as raw bytes, which lets the test compare it with
    // the source file.
    ScopedInstance<GridDataServices> installed(&grids);
    const ModelFile sprite = sprite_model();
    const ModelFile grid = grid_model();
    // Data files with bytes in them: the kinds still read none.
    add(".mh4", "icons", model_header_bytes(sprite));
    add(".mx4", "icons", "DATA");
    add(".mh4", "paths", model_header_bytes(grid));
    add(".mx4", "paths", "DATA");
    ASSERT_TRUE(build());

    for (const char* name : {"icons", "paths"}) {
        SCOPED_TRACE(name);
        X4Model* model = loaded(name);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(record(name).entry.has(kResourceDataLoaded));
        MemoryStream data;
        data.write("DATA", 4);
        // Writing leaves the position at 4. Going back to 0 makes the tell() check meaningful: had
        // read() consumed anything, the position would no longer be 0.
        data.set_position(0);
        EXPECT_EQ(model->read(data, false, name), 0);
        EXPECT_EQ(data.tell(), 0);
        MemoryStream written;
        EXPECT_EQ(model->write(written, false, name), 0);
        EXPECT_EQ(written.size(), 0);
    }

    // Both come back byte for byte in their header form.
    for (const auto& [name, file] : {std::pair<const char*, ModelFile>{"icons", sprite}, {"paths", grid}}) {
        MemoryStream header;
        EXPECT_GT(write_model_header(header, name, *model_of(record(name))), 0);
        EXPECT_EQ(stream_bytes(header), model_header_bytes(file)) << name;
    }
    // The static cast is valid only because "paths" was written with the grid kind; nothing checks
    // the type at run time.
    const auto* grid_model_read = static_cast<const X4ModelGrid*>(model_of(record("paths")));
    ASSERT_NE(grid_model_read->grid, nullptr);
    EXPECT_EQ(static_cast<const BytesGrid&>(*grid_model_read->grid).body, grid.grid_body);
    // A grid's tree is its kind alone.
    EXPECT_EQ(xml_of(*grid_model_read), "\r\n<root>\r\n  <model type='grid'/>\r\n</root>");
}

// No grid services are installed here, so the grid body cannot be read. The specific cause is
// logged first and the general header failure second, and no half-read model stays on the record.
TEST_F(ModelRecordTest, GridWithoutItsReaderDoesNotLoad) {
    add(".mh4", "paths", model_header_bytes(grid_model()));
    ASSERT_TRUE(build());
    X4ModelData& made = record("paths");
    const size_t before = log.texts().size();

    EXPECT_FALSE(load_model_resource_header(made));

    EXPECT_EQ(logged_since(before), (Texts{"Can't read path finding grid [paths]: no path grid reader",
                                           "Fail read model [paths] header"}));
    EXPECT_EQ(model_of(made), nullptr);
}

TEST_F(ModelRecordTest, SpriteItemsAreExported) {
    add(".mh4", "icons", model_header_bytes(sprite_model()));
    ASSERT_TRUE(build());
    ASSERT_TRUE(load_model_resource_header(record("icons")));

    // The whole text is compared, so tag order, indentation and number format are all fixed. The
    // second sprite shows that a negative height is exported with its sign, and that the animated
    // tag comes before has-alpha and appears only for sprites that have it.
    EXPECT_EQ(xml_of(*model_of(record("icons"))),
              "\r\n<root>"
              "\r\n  <model type='sprite'>"
              "\r\n    <elements>"
              "\r\n      <count>2</count>"
              "\r\n      <sprite id='icon' texture='icons' x='4' y='8' dx='32' dy='32' depth='0.500000'>"
              "\r\n        <has-alpha/>"
              "\r\n      </sprite>"
              "\r\n      <sprite id='flame' texture='flames' x='0' y='0' dx='64' dy='-16' depth='1.000000'>"
              "\r\n        <animated/>"
              "\r\n        <has-alpha/>"
              "\r\n      </sprite>"
              "\r\n    </elements>"
              "\r\n  </model>"
              "\r\n</root>");
}

TEST_F(ModelRecordTest, AllocationPutsTheCrateOnTheDeviceOnce) {
    add_model("crate", crate_model());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    ASSERT_TRUE(load_model_resource_header(made));
    // Drops calls recorded during setup and header loading, so the counts below belong to the
    // allocation alone.
    recorder().clear();

    // Only the header has been loaded explicitly at this point; allocation has to succeed from
    // that state without a separate load_data() call.
    ASSERT_TRUE(made.allocate());

    auto* model = static_cast<X4ModelDefault*>(model_of(made));
    EXPECT_TRUE(model->allocated);
    // Eight vertices of 32 bytes, 36 indices of 16 bits.
    const std::vector<const platform::GfxCall*> vertices = calls("create_vertex_buffer");
    ASSERT_EQ(vertices.size(), 1u);
    // 8 vertices of 32 bytes give 256, and 36 indices of 2 bytes give 72 for the index buffer
    // below.
    EXPECT_EQ(argument(*vertices[0], 0), "256");
    const std::vector<const platform::GfxCall*> indices = calls("create_index_buffer");
    ASSERT_EQ(indices.size(), 1u);
    EXPECT_EQ(argument(*indices[0], 0), "72");
    EXPECT_EQ(argument(*indices[0], 2), std::to_string(platform::kFormatIndex16));

    const size_t before = log.texts().size();
    // Goes to the model directly instead of through the record. The refusal must come before any
    // buffer is created, which the unchanged call count confirms.
    EXPECT_FALSE(model->allocate("crate"));
    EXPECT_EQ(logged_since(before), (Texts{" model data already allocated. Deallocate first"}));
    EXPECT_EQ(calls("create_vertex_buffer").size(), 1u);

    // The record's release takes everything down without complaint.
    const size_t released = log.texts().size();
    // Releasing through the record is silent even though the model is still allocated, whereas
    // calling release() on an allocated model itself logs a complaint and returns false.
    made.release();
    EXPECT_TRUE(logged_since(released).empty());
    EXPECT_EQ(model_of(made), nullptr);
}

TEST_F(ModelRecordTest, FailedMeshIsLeftOutAndNotTriedAgain) {
    ModelFile two = crate_model();
    // The second element is a full copy of the first with a new name, so the two meshes differ
    // only in which one meets the failure set up below.
    two.elements.push_back(two.elements[0]);
    two.elements[1].name = "lid";
    add_model("crates", two);
    ASSERT_TRUE(build());
    X4ModelData& made = record("crates");
    ASSERT_TRUE(load_model_resource_header(made));
    // The first index buffer fails in every pool.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kIndexBuffer, 3,
                                          platform::kErrOutOfVideoMemory);

    // Allocation reports success although one mesh failed: a bad mesh is flagged and left out, and
    // the other element still reaches the device. All three failures are used up on the first
    // element's index buffer, so "lid" gets its own.
    EXPECT_TRUE(made.allocate());

    EXPECT_TRUE(made.entry.has(kResourceAllocated));
    auto* model = static_cast<X4ModelDefault*>(model_of(made));
    EXPECT_TRUE(model->elements[0].lods[0].mesh_flags & X4Mesh::kMeshBad);
    EXPECT_TRUE(model->elements[1].lods[0].mesh_flags & X4Mesh::kMeshOnGpu);
    EXPECT_EQ(count_logged("Can't allocate element [crate]"), 1u);
    EXPECT_EQ(count_logged("Failed allocation mesh for model [crate]"), 1u);
    EXPECT_FALSE(log.contains("Can't allocate element [lid]"));

    // Taken down and allocated again: the bad mesh is skipped without a word.
    made.deallocate();
    const size_t before = log.texts().size();
    EXPECT_TRUE(made.allocate());
    EXPECT_TRUE(logged_since(before).empty());
    EXPECT_TRUE(model->elements[1].lods[0].mesh_flags & X4Mesh::kMeshOnGpu);
}

TEST_F(ModelRecordTest, ModelLightsBecomeLightRecordsOnce) {
    add_model("crate", crate_with_lamp());
    add_model("crate2", crate_with_lamp());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    // Loading the header is enough to register the model's lights; no data load or allocation is
    // involved. The record's key is the model name, a dot and the light name.
    ASSERT_TRUE(load_model_resource_header(made));

    X4LightData* light = core().light_data().find("crate.lamp");
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->entry.has(kResourceHeaderLoaded));
    const auto* registered = static_cast<const X4Light*>(light->entry.data.get());
    auto* model = static_cast<X4ModelDefault*>(model_of(made));
    ASSERT_EQ(model->lights.count(), 1);
    ASSERT_NE(registered, nullptr);
    // The light record holds a light object of its own, distinct from the one in the model's list,
    // so the two have separate lifetimes.
    EXPECT_NE(registered, model->lights[0]);
    EXPECT_EQ(registered->name, "lamp");
    EXPECT_EQ(registered->get_type(), X4Light::kPoint);

    // A second instance of the model finds the record and changes nothing.
    EXPECT_TRUE(model->register_lights("crate"));
    EXPECT_EQ(core().light_data().count(), 1);
    EXPECT_EQ(light->entry.data.get(), registered);

    // Another model makes its own record.
    ASSERT_TRUE(load_model_resource_header(record("crate2")));
    EXPECT_EQ(core().light_data().count(), 2);
    EXPECT_NE(core().light_data().find("crate2.lamp"), nullptr);
}

TEST_F(ModelRecordTest, BoundingBoxSizeCoversEveryMeshWithABox) {
    ModelFile apart = crate_model();
    apart.elements.push_back(apart.elements[0]);
    apart.elements[1].name = "far";
    // The two unit boxes have centres 3 apart along x, so together they span 3 + 0.5 + 0.5 = 4
    // there, while y and z stay at 1.
    apart.elements[1].lods[0].box_transform = model_file_translation(3.0f, 0.5f, 0.0f);
    ModelFile empty = crate_model();
    // A default mesh has no box. When no mesh has one, the size comes out as -20000 on all three
    // axes, not zero, so code that uses it must be ready for negative values.
    empty.elements[0].lods[0] = ModelFileMesh();
    empty.elements.push_back(empty.elements[0]);
    struct Case {
        const char* name;
        ModelFile file;
        Vector3 size;
    };
    const Case cases[] = {
        {"crate", crate_model(), {1.0f, 1.0f, 1.0f}},
        {"apart", apart, {4.0f, 1.0f, 1.0f}},
        {"empty", empty, {-20000.0f, -20000.0f, -20000.0f}},
    };
    for (const Case& c : cases) add(".mh4", c.name, model_header_bytes(c.file));
    ASSERT_TRUE(build());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load_model_resource_header(record(c.name)));
        const Vector3 size = model_of(record(c.name))->get_bbox_size();
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
        EXPECT_FLOAT_EQ(size.z, c.size.z);
    }
}

TEST_F(ModelRecordTest, ReleaseOfAnAllocatedModelDeallocatesFirst) {
    add_model("crate", crate_model());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    ASSERT_TRUE(load_model_resource_header(made));
    ASSERT_TRUE(made.allocate());
    auto* model = static_cast<X4ModelDefault*>(model_of(made));
    // Only a non-null value is needed to make the model think it is attached. The pointer does not
    // lead to a real ModelContext and must not be dereferenced.
    ModelContext* const some_context = reinterpret_cast<ModelContext*>(&made);
    model->context = some_context;
    const size_t before = log.texts().size();

    // Returns false and logs both complaints, yet still does the work: the device side is taken
    // down and the elements and action zones are emptied. A false result therefore does not mean
    // that the model is unchanged.
    EXPECT_FALSE(model->release("crate"));

    EXPECT_EQ(logged_since(before),
              (Texts{" X4Model is allocated at this time. Can't release. Deallocate first.",
                     " X4Model:release() -> first deattach from render context"}));
    EXPECT_FALSE(model->allocated);
    EXPECT_TRUE(model->elements.empty());
    EXPECT_TRUE(model->action_zones.empty());

    // Deleted with the context still set, the model says so.
    made.entry.flags &= ~(kResourceAllocated | kResourceDataLoaded | kResourceHeaderLoaded);
    const size_t deleting = log.texts().size();
    // The model was released behind the record's back, so the record's state flags were cleared by
    // hand to match. This reset destroys the model, and the local pointer to it must not be used
    // afterwards.
    made.entry.data.reset();
    EXPECT_EQ(logged_since(deleting), (Texts{" X4Model  game context not released"}));
}

TEST_F(ModelRecordTest, DefaultTreeListsBoxPositionZonesAndParts) {
    add_model("crate", crate_with_lamp());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    ASSERT_TRUE(load_model_resource_header(made));

    XmlTag root("root");
    model_of(made)->export_tree(root);

    ASSERT_EQ(root.child_count(), 1);
    const XmlTag& model = root.child(0);
    EXPECT_EQ(model.name(), "model");
    Texts children;
    for (int32_t i = 0; i < model.child_count(); ++i) children.push_back(model.child(i).name().str());
    // Fixes the order of the model's child tags. The index checks further down rely on it:
    // position 5 is "lights" and position 6 is "particles", which is present even when it is
    // empty.
    EXPECT_EQ(children, (Texts{"BBOXsize", "source-position", "action_zone", "property", "elements", "lights",
                               "particles"}));
    const std::string text = xml_of(*model_of(made));
    EXPECT_NE(text.find("<model type='default'>"), std::string::npos) << text;
    EXPECT_NE(text.find("<BBOXsize length='1.0000' height='1.0000' width='1.0000'/>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<source-position x='2.000000' y='0.000000' z='-3.000000'/>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<action_zone count='2'>"), std::string::npos) << text;
    EXPECT_EQ(model.child(5).child_count(), 1);  // the lamp
    EXPECT_EQ(model.child(6).child_count(), 0);
}

// Walks one record through pushes, refusals and pops. Two things must stay in step: the instance's
// own pushed flag and the record's reference list. Parts of the test set the flag by hand to reach
// the check behind it.
TEST_F(ModelRecordTest, PushListsTheInstanceAndSetsItsFlag) {
    add_model("crate", crate_model());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    TestInstance a("a");
    TestInstance b("b");
    TestInstance c("c");

    ASSERT_TRUE(made.push_instance(a));
    ASSERT_TRUE(made.push_instance(b));
    ASSERT_TRUE(made.push_instance(c));
    EXPECT_TRUE(a.pushed());
    ASSERT_EQ(made.references.count(), 3);

    // Refusals change nothing.
    size_t before = log.texts().size();
    EXPECT_FALSE(made.push_instance(a));
    EXPECT_EQ(logged_since(before), (Texts{"Can't push object [a] twice"}));
    // With the flag cleared by hand, the push gets past the "twice" check and reaches the search
    // of the reference list, which finds the instance and refuses. The flag must stay clear after
    // that refusal.
    a.set_pushed(false);
    before = log.texts().size();
    EXPECT_FALSE(made.push_instance(a));
    EXPECT_EQ(logged_since(before), (Texts{"Can't push object [a] to model [crate]: Already registered",
                                           "Can't push model instance to object resource repository"}));
    EXPECT_FALSE(a.pushed());
    // Restores the flag to match the list, as a later pop needs it set.
    a.set_pushed(true);
    core().registry().lock();
    before = log.texts().size();
    EXPECT_FALSE(made.pop_instance(a));
    // This instance is already pushed, yet only the lock is reported, so the lock is tested before
    // the pushed flag.
    EXPECT_FALSE(made.push_instance(b));
    EXPECT_EQ(logged_since(before), (Texts{"Can't pop model [a] (crate): render context locked",
                                           "Can't push model [b] (crate): render context locked"}));
    core().registry().unlock();
    EXPECT_EQ(made.references.count(), 3);

    // A pop moves the last instance into the freed place.
    EXPECT_TRUE(made.pop_instance(a));
    EXPECT_FALSE(a.pushed());
    ASSERT_EQ(made.references.count(), 2);
    // The list was a, b, c. Removing a at index 0 moves c there and leaves b at index 1, so
    // references do not keep their push order and an index is not stable across pops.
    EXPECT_EQ(made.references.at(0), &c);
    EXPECT_EQ(made.references.at(1), &b);
    before = log.texts().size();
    EXPECT_FALSE(made.pop_instance(a));
    EXPECT_EQ(logged_since(before), (Texts{"Can't pop model [a]: push first"}));

    // The list holds plain pointers to these local objects, while the record lives until TearDown.
    // Popping them here leaves no reference to an instance that is gone.
    EXPECT_TRUE(made.pop_instance(b));
    EXPECT_TRUE(made.pop_instance(c));
    EXPECT_EQ(made.references.count(), 0);
}

// The package holds no files, so the record exists by name only. A push finds it invalid, logs the
// cause and then the general failure, and changes neither the flag nor the list.
TEST_F(ModelRecordTest, PushToAMissingModelIsRefused) {
    ASSERT_TRUE(build());
    X4ModelData& ghost = record("ghost");
    TestInstance a("a");
    const size_t before = log.texts().size();

    EXPECT_FALSE(ghost.push_instance(a));

    EXPECT_EQ(logged_since(before), (Texts{"Can't push model: resourse [ghost] is invalid",
                                           "Can't push model instance to object resource repository"}));
    EXPECT_FALSE(a.pushed());
    EXPECT_EQ(ghost.references.count(), 0);

    // A placeholder record takes it.
    ghost.entry.flags |= kResourceUsableWithoutFiles;
    EXPECT_TRUE(ghost.push_instance(a));
    EXPECT_TRUE(ghost.pop_instance(a));
}

TEST_F(ModelRecordTest, PopOfAnUnlistedInstanceKeepsItsFlag) {
    add_model("crate", crate_model());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    TestInstance stray("stray");
    // Setting the flag by hand gets past the "push first" check, so the pop fails at the list
    // search instead. The flag is left set because it is cleared only when the instance is really
    // removed.
    stray.set_pushed(true);
    const size_t before = log.texts().size();

    EXPECT_FALSE(made.pop_instance(stray));

    EXPECT_EQ(logged_since(before), (Texts{"Can't delete object [stray] from model references list [crate]",
                                           "Can't pop model instance from object resources repository"}));
    EXPECT_TRUE(stray.pushed());
}

TEST_F(ModelRecordTest, LightThatCannotRegisterLeavesTheHeaderLoaded) {
    add_model("crate", crate_with_lamp());
    ASSERT_TRUE(build());
    X4ModelData& made = record("crate");
    // Hides the installed core for the rest of the test, so the light has no store to register in.
    // The record above was fetched earlier through the fixture's own pointer and stays usable.
    ScopedInstance<RenderCore> no_core(nullptr);
    const size_t before = log.texts().size();

    // A light that cannot be registered is not fatal: the load succeeds with one message giving
    // the light's index and name, and the model keeps the light in its own list.
    EXPECT_TRUE(load_model_resource_header(made));

    EXPECT_EQ(logged_since(before), (Texts{"Can't load model [crate.lamp] light [0:lamp]"}));
    EXPECT_EQ(static_cast<X4ModelDefault*>(model_of(made))->lights.count(), 1);
}

TEST_F(ModelRecordTest, ParticleAttachmentsAreExportedWithTheirPose) {
    add_model("skinned", skinned_model());
    ASSERT_TRUE(build());
    X4ModelData& made = record("skinned");
    ASSERT_TRUE(load_model_resource_header(made));

    const std::string text = xml_of(*model_of(made));

    // Compared as one block, so tag order and indentation count too. The local pose is three
    // identity axes plus an origin raised by 0.25 in y, and the attachment names its bone.
    const std::string particle =
        "\r\n    <particles>"
        "\r\n      <particle No='0' name='smoke' particle='smoke_small' bone='bone1'>"
        "\r\n        <local>"
        "\r\n          <v-x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
        "\r\n          <v-y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>"
        "\r\n          <v-z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
        "\r\n          <c class='Vector' x='0.000000' y='0.250000' z='0.000000'/>"
        "\r\n        </local>"
        "\r\n        <size class='Vector' x='1.000000' y='1.000000' z='1.000000'/>"
        "\r\n      </particle>"
        "\r\n    </particles>";
    EXPECT_NE(text.find(particle), std::string::npos) << text;
    // No action zones: no tag for them.
    EXPECT_EQ(text.find("action_zone"), std::string::npos) << text;
}
