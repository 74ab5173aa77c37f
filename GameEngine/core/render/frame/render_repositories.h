#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/data_manager.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/render/frame/object_context.h"

class MemoryStream;
class RenderObjectRegistry;

// A record that is drawn: it carries the link of its render context, built
// with no context, not chained, pointing at the render core's registry. The
// families' readers come with their owners; until then a header does not load.
class RenderLinkedItem : public X4ResourceItem {
public:
    RenderLinkedItem(ResourceFamilyId family, const char* name, RenderObjectRegistry& registry);

    RenderObjectLink link;

protected:
    int32_t read_header(MemoryStream& stream) override;
};

class X4ModelData;

// The readers of model records, owned here and installed by the model code.
class ModelDataReader : public EngineSingleton<ModelDataReader> {
public:
    virtual ~ModelDataReader();
    // Builds the record's model from the ".mh4" bytes; bytes read, or negative.
    virtual int32_t read_header(X4ModelData& record, MemoryStream& stream) = 0;
    // Reads the ".mx4" data form into the record's model.
    virtual bool read_data(X4ModelData& record, MemoryStream& stream) = 0;
};

// The render context of model records, owned here and installed by the model
// code: made at a record's first push, it lists the pushed instances.
class ModelContextHook : public EngineSingleton<ModelContextHook> {
public:
    virtual ~ModelContextHook();
    virtual std::unique_ptr<ObjectContext> create_context(X4ModelData& record) = 0;
    virtual bool add_instance(ObjectContext& context, X4ResourceInstance& model) = 0;
    // The instances the context still lists afterwards.
    virtual int32_t remove_instance(ObjectContext& context, X4ResourceInstance& model) = 0;
};

// Models and sprites deallocate with an argument: 1 from the batch
// deallocation, 0 on every other path.
class X4ModelData : public RenderLinkedItem {
public:
    X4ModelData(const char* name, RenderObjectRegistry& registry)
        : RenderLinkedItem(kFamilyModel, name, registry) {}
    void deallocate_with(int32_t argument);

    // The ranges of `lod_ranges`, named by their script keys.
    enum LodRange : int32_t { kLod1, kLod2, kHide, kFillLight, kNoLight, kTextureLod, kLodRangeCount };

    // Lists a model instance in the references and in the render context
    // (made with the first push, which reads the LOD ranges) and sets its
    // pushed flag (the model's registered bit). Refused, with the reason
    // logged, while the registry is locked, when already pushed or listed,
    // and for an invalid record that is no placeholder.
    bool push_instance(X4ResourceInstance& model);
    // Takes the instance out of the references and the context and clears its
    // pushed flag; the last pop deletes the context.
    bool pop_instance(X4ResourceInstance& model);
    // The record's ranges from the script variable "levelofdetails": the
    // first child holding "range.lod1.<record>" gives them (the "ffp_" keys on
    // a fixed-function device).
    void read_lod_ranges();

    // Squared distances; -1 when not set (a configured 0 stays 0).
    float lod_ranges[kLodRangeCount] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    bool has_lod_ranges = false;

protected:
    // Through the installed reader; without one a header does not load.
    int32_t read_header(MemoryStream& stream) override;
    bool read_data(MemoryStream& stream) override;
};

class X4SpriteData;

// The readers and the render context of sprite records, owned here and
// installed by the sprite code.
class SpriteDataHook : public EngineSingleton<SpriteDataHook> {
public:
    virtual ~SpriteDataHook();
    // Builds the record's sprite model from the header bytes; bytes read, or negative.
    virtual int32_t read_header(X4SpriteData& record, MemoryStream& stream) = 0;
    // Made at a record's first push; it lists the pushed sprites.
    virtual std::unique_ptr<ObjectContext> create_context(X4SpriteData& record) = 0;
    virtual bool add_instance(ObjectContext& context, X4ResourceInstance& sprite) = 0;
    // The instances the context still lists afterwards.
    virtual int32_t remove_instance(ObjectContext& context, X4ResourceInstance& sprite) = 0;
};

class X4SpriteData : public RenderLinkedItem {
public:
    X4SpriteData(const char* name, RenderObjectRegistry& registry)
        : RenderLinkedItem(kFamilySprite, name, registry) {}
    void deallocate_with(int32_t argument);

    // Lists a sprite in the references and in the render context (made with
    // the first push) and sets its pushed flag. Refused, with the reason
    // logged, while the registry is locked, when already pushed or listed,
    // and for an invalid record.
    bool push_instance(X4ResourceInstance& sprite);
    // Takes the sprite out of the references and the context and clears its
    // pushed flag; the last pop deletes the context.
    bool pop_instance(X4ResourceInstance& sprite);

protected:
    // Through the installed hook; without one a header does not load.
    int32_t read_header(MemoryStream& stream) override;
};

class X4ParticleData;

// The reader and the render context of particle records, owned here and
// installed by the model code.
class ParticleDataReader : public EngineSingleton<ParticleDataReader> {
public:
    virtual ~ParticleDataReader();
    // Builds the record's effect from the ".effect" bytes; bytes read, or
    // negative with the record left without data.
    virtual int32_t read_header(X4ParticleData& record, MemoryStream& stream) = 0;
    // Made at a record's first push; it lists the pushed particles.
    virtual std::unique_ptr<ObjectContext> create_context(X4ParticleData& record) = 0;
    virtual bool add_instance(ObjectContext& context, X4ResourceInstance& particle) = 0;
    // The instances the context still lists afterwards.
    virtual int32_t remove_instance(ObjectContext& context, X4ResourceInstance& particle) = 0;
};

class X4ParticleData : public RenderLinkedItem {
public:
    X4ParticleData(const char* name, RenderObjectRegistry& registry)
        : RenderLinkedItem(kFamilyParticle, name, registry) {}

    // Lists a particle in the references and in the render context (made with
    // the first push) and sets its pushed flag; refused, logged, while the
    // registry is locked, when already pushed or listed, and for an invalid
    // record that is no placeholder. A context that can't grow still leaves
    // the particle pushed.
    bool push_instance(X4ResourceInstance& particle);
    // Takes it out of both and clears its pushed flag; the last pop deletes the context.
    bool pop_instance(X4ResourceInstance& particle);

protected:
    // Through the installed reader; without one a header does not load.
    int32_t read_header(MemoryStream& stream) override;
};

class X4SceneDataInstance;

// The reader of scene data headers, owned here and installed by the scene code.
class SceneDataReader : public EngineSingleton<SceneDataReader> {
public:
    virtual ~SceneDataReader();
    // Builds the record's data block from the ".ms4" bytes; bytes read, or negative.
    virtual int32_t read_header(X4SceneDataInstance& record, MemoryStream& stream) = 0;
};

class X4SceneDataInstance : public RenderLinkedItem {
public:
    X4SceneDataInstance(const char* name, RenderObjectRegistry& registry)
        : RenderLinkedItem(kFamilySceneData, name, registry) {}

protected:
    // Through the installed reader; without one a header does not load.
    int32_t read_header(MemoryStream& stream) override;
};

// Light records have no files: they are built and filled in code.
class X4LightData : public X4ResourceItem {
public:
    explicit X4LightData(const char* name);

    // Lists a light instance and sets its pushed flag. Refused, logged, when
    // the instance is already pushed or listed and while the resource is not
    // loaded.
    bool push_instance(X4ResourceInstance& light);
    // Takes the instance out (the last one moves into its place) and clears
    // its pushed flag; refused, logged, when it is not pushed or not listed.
    bool pop_instance(X4ResourceInstance& light);

    // The pushed light instances.
    DynamicArray<X4ResourceInstance*> instances;

protected:
    int32_t read_header(MemoryStream& stream) override;
};

class X4FontData;

// A font record: the glyph layout of the texture of the same name, read
// from its ".font4" when the header loads.
class X4FontHandler : public X4ResourceItem {
public:
    explicit X4FontHandler(const char* name);

    // The loaded font; null until the header is loaded.
    const X4FontData* font() const;

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// A repository whose unreferenced records are unloaded a few at a time, at
// most one step a second, so that unloading never costs a long frame.
template <class T, int32_t kReleaseStage, int32_t kAllocationStage>
class AgedRepository : public X4ResourceManager<T, kReleaseStage, kAllocationStage> {
public:
    static constexpr int32_t kMaxItemsPerStep = 50;

    // The random start spreads the repositories over different frames.
    AgedRepository() : accumulator_(this->random_value()) {}

    // One aging step on the time system's real-clock frame delta.
    void age_cache();
    void age_cache(double real_delta);

    // How many records one step looks at.
    int32_t items_per_step() const;
    int32_t aging_cursor() const { return cursor_; }
    double aging_accumulator() const { return accumulator_; }

private:
    int32_t cursor_ = 0;
    double accumulator_;
};

// The four drawn families build their records with the registry's link.
template <class T, int32_t kReleaseStage, int32_t kAllocationStage>
class LinkedRepository : public AgedRepository<T, kReleaseStage, kAllocationStage> {
public:
    explicit LinkedRepository(RenderObjectRegistry& registry) : registry_(registry) {}

    T* find_or_create(const char* name) {
        return X4ResourceManager<T, kReleaseStage, kAllocationStage>::find_or_create(name, registry_);
    }
    RenderObjectRegistry& registry() const { return registry_; }

private:
    RenderObjectRegistry& registry_;
};

class LightDataManager : public X4ResourceManager<X4LightData, 17, 17> {
public:
    ~LightDataManager() override;
    // Deletes every light that nothing points at any more. A light still
    // allocated or on the lights stack is reported and kept, with its record.
    void clear();
};

class ModelDataManager : public LinkedRepository<X4ModelData, 2, 8> {
public:
    using LinkedRepository::LinkedRepository;
    // Deallocates with argument 1.
    void deallocate_all();
    // The periodic update of every model whose data is in memory.
    void update_loaded();
};

class SpriteDataManager : public LinkedRepository<X4SpriteData, 17, 17> {
public:
    using LinkedRepository::LinkedRepository;
    // Deallocates with argument 1.
    void deallocate_all();
};

// Also the particle effects' data manager.
class ParticleDataManager : public LinkedRepository<X4ParticleData, 17, 17>, public DescribedDataManager {
public:
    explicit ParticleDataManager(RenderObjectRegistry& registry);

    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    bool compile(const char* source_path) override;
    bool initialize() override;
    // Clears the repository.
    void release() override;
};

class SceneDataManager : public LinkedRepository<X4SceneDataInstance, 17, 17> {
public:
    using LinkedRepository::LinkedRepository;
};

class FontData : public X4ResourceManager<X4FontHandler, 17, 17> {};
