/*
 * Turns a stored effect into a ParticleDataBlock and connects particle records to their contexts.
 * The head of the stream is read first, then the layers; a layer's four fixed-size blocks are read
 * whole and picked apart by offset, with a text, the material and some loose values between them.
 * The readers return a byte count or a negative result, which add_count sums until the first
 * failure, so an error travels up and the half-read block is dropped. EffectReader puts a finished
 * block into its record, makes the record's context and forwards instance calls to it.
 */
#include "core/model/particle_data_block.h"

#include <cstring>
#include <new>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/model/particle.h"
#include "core/model/particle_context.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/stored_names.h"

namespace {

// The stored blocks of a layer and where their fields lie in the layer.
constexpr int32_t kBlock1Size = 14616;
// Block 2 follows block 1 directly and ends at 14616 + 12184 = 26800.
constexpr int32_t kBlock2Start = 14616;
constexpr int32_t kBlock2Size = 12184;
// Block 3 is read before block 4 but lies behind it in the layer: block 4 covers 28256 to 28336,
// where block 3 begins.
constexpr int32_t kBlock3Start = 28336;
constexpr int32_t kBlock3Size = 40;
constexpr int32_t kBlock4Start = 28256;
constexpr int32_t kBlock4Size = 80;
constexpr int32_t kNameFieldSize = 128;
constexpr int32_t kRecordSize = 320;

// The smallest stored layer: the four blocks, an empty text, the material's
// parameters and four unused texture slots, the colour and the render values.
constexpr int32_t kMinLayerBytes = kBlock1Size + kBlock2Size + 2 + kBlock3Size + MaterialParams::kStoredSize +
                                   X4MaterialRecord::kStoredSlots + 16 + 12 + kBlock4Size;

// One stored block, its fields taken at layer offsets.
class StoredBlock {
public:
    // The start is the layer offset of the block's first byte; the getters subtract it, so offset
    // 28272 in block 4 is byte 16 of the buffer.
    StoredBlock(int32_t start, int32_t size) : start_(start), bytes_(static_cast<size_t>(size), '\0') {}

    int32_t read(DataStream& stream) {
        const int32_t size = static_cast<int32_t>(bytes_.size());
        const int32_t got = stream.read(&bytes_[0], size);
        // A short read becomes -1, so a stream that ends inside a block counts as a failure and
        // not as a smaller block.
        return got == size || got < 0 ? got : -1;
    }

    template <class T>
    void get(int32_t offset, T& value) const {
        // The size of the target decides how many bytes are taken, so a field's type must have its
        // stored width. Copying bytes also avoids any demand on alignment.
        std::memcpy(&value, &bytes_[static_cast<size_t>(offset - start_)], sizeof(T));
    }
    void get(int32_t offset, Vector3& value) const {
        get(offset, value.x);
        get(offset + 4, value.y);
        get(offset + 8, value.z);
    }
    void get(int32_t offset, ParticleCurve& curve) const {
        std::memcpy(curve.points, &bytes_[static_cast<size_t>(offset - start_)], ParticleCurve::kStoredSize);
    }
    // A 128-byte name field, cut at its first zero (or its last byte).
    void get(int32_t offset, Name128& name) const {
        const char* text = reinterpret_cast<const char*>(&bytes_[static_cast<size_t>(offset - start_)]);
        // At most 127 characters are taken, so a field of 128 bytes without a zero still ends
        // inside the block.
        name.assign(std::string(text, strnlen(text, kNameFieldSize - 1)).c_str());
    }

private:
    int32_t start_;
    std::string bytes_;
};

// Offsets count from the start of the layer, which here is also the start of the block. Curves lie
// 800 bytes apart, as at 184, 984 and 1784; bytes between the listed fields, such as the stretch
// before 5000, are read but not kept.
void take_block1(const StoredBlock& block, ParticleLayer& layer) {
    block.get(0, layer.name);
    block.get(128, layer.box_min);
    block.get(140, layer.box_max);
    block.get(152, layer.sphere_inner_radius);
    block.get(156, layer.sphere_outer_radius);
    block.get(160, layer.emit_shape);
    block.get(168, layer.emit_offset);
    block.get(184, layer.velocity_x);
    block.get(984, layer.velocity_y);
    block.get(1784, layer.velocity_z);
    block.get(2584, layer.velocity_jitter);
    block.get(2600, layer.speed_min);
    block.get(3400, layer.speed_max);
    block.get(5000, layer.life_min);
    block.get(5800, layer.life_max);
    // The second emission curve is stored ahead of the first. Swapping the two would reverse the
    // mix in ParticleEmitter::emit, where blend 0 means emission_a and blend 1 means emission_b.
    block.get(7400, layer.emission_b);
    block.get(8200, layer.emission_a);
    block.get(9800, layer.cycle_duration);
    block.get(9804, layer.cycle_jitter);
    block.get(9808, layer.cycle_loop);
    block.get(9816, layer.size_factor_min);
    block.get(10616, layer.size_factor_max);
    block.get(12216, layer.rotation_factor_min);
    block.get(13016, layer.rotation_factor_max);
}

void take_block2(const StoredBlock& block, ParticleLayer& layer) {
    block.get(14616, layer.kept_second_name);
    block.get(14744, layer.force_strength);
    block.get(14748, layer.drag);
    block.get(14760, layer.drag_mode);
    block.get(14764, layer.frame_rate_min);
    block.get(14768, layer.frame_rate_max);
    block.get(14772, layer.random_start_frame);
    block.get(14773, layer.random_frame_direction);
    block.get(14776, layer.frame_mode);
    block.get(14780, layer.rotation_min);
    block.get(14784, layer.rotation_max);
    block.get(14788, layer.random_rotation_direction);
    block.get(14789, layer.random_mirror_u);
    block.get(14790, layer.random_mirror_v);
    block.get(14792, layer.size);
    block.get(17192, layer.rotation);
    block.get(19592, layer.red);
    block.get(20392, layer.green);
    block.get(21192, layer.blue);
    block.get(21992, layer.alpha);
    block.get(24392, layer.stretch);
    block.get(26792, layer.velocity_stretch);
}

// The kept values have no use in reading the layer; they are stored between the frame and variant
// fields and are carried along as they are.
void take_block3(const StoredBlock& block, ParticleLayer& layer) {
    block.get(28336, layer.orientation_mode);
    block.get(28340, layer.kept_block3[0]);
    block.get(28344, layer.frame_count);
    block.get(28348, layer.kept_block3[1]);
    block.get(28352, layer.frame_height);
    block.get(28356, layer.variant_count);
    block.get(28360, layer.kept_block3[2]);
    block.get(28364, layer.variant_width);
    block.get(28368, layer.view_offset);
    block.get(28372, layer.kept_last);
}

void take_block4(const StoredBlock& block, ParticleLayer& layer) {
    block.get(28256, layer.time_scale);
    block.get(28264, layer.render_key);
    block.get(28272, layer.scale_factor);
    block.get(28284, layer.max_points);
    block.get(28288, layer.replace_method);
    block.get(28292, layer.kill_box_mode);
    block.get(28300, layer.kill_box_min);
    block.get(28312, layer.kill_box_max);
    block.get(28332, layer.world_space);
}

// A layer the renderer can't step through: logged, false.
bool layer_usable(const ParticleLayer& layer, const char* effect) {
    // ParticleEmitter::spawn picks one of these variants for each new point, so there has to be at
    // least one.
    if (layer.variant_count < 1) {
        return log_error("Can't read particle [%s]: layer [%s] has %i variants", effect, layer.name.c_str(),
                         layer.variant_count);
    }
    // A frame count below 1 matters only where a frame is picked or stepped through by time; with
    // frame_mode 0 and no random start frame, a count of 0 is accepted.
    if (layer.frame_count < 1 && (layer.random_start_frame || layer.frame_mode == 1)) {
        return log_error("Can't read particle [%s]: layer [%s] has %i frames to pick from", effect,
                         layer.name.c_str(), layer.frame_count);
    }
    return true;
}

// The order of the reads is the order of the stream, and a change to it shifts everything behind
// it. The text and the material between the blocks are why the layer can't be read in one piece.
int32_t read_layer(DataStream& stream, ParticleLayer& layer, const char* effect) {
    int32_t total = 0;
    StoredBlock block1(0, kBlock1Size);
    if (!add_count(total, block1.read(stream))) return total;
    take_block1(block1, layer);
    StoredBlock block2(kBlock2Start, kBlock2Size);
    if (!add_count(total, block2.read(stream))) return total;
    take_block2(block2, layer);
    if (!add_count(total, read_name16(stream, layer.kept_third_name, "particle layer"))) return total;
    StoredBlock block3(kBlock3Start, kBlock3Size);
    if (!add_count(total, block3.read(stream))) return total;
    take_block3(block3, layer);
    if (!add_count(total, layer.material.read(stream))) return total;
    for (float& channel : layer.colour) {
        if (!add_count(total, read_value(stream, channel))) return total;
    }
    // Stored second, first, third.
    static const int32_t kRenderOrder[3] = {1, 0, 2};
    for (int32_t slot : kRenderOrder) {
        if (!add_count(total, read_value(stream, layer.render_values[slot]))) return total;
    }
    StoredBlock block4(kBlock4Start, kBlock4Size);
    if (!add_count(total, block4.read(stream))) return total;
    take_block4(block4, layer);
    // The check waits until the whole layer is in, since it needs fields of blocks 2 and 3; a
    // refusal turns the byte count into -1 and ends the whole effect.
    return layer_usable(layer, effect) ? total : -1;
}

int32_t read_block(DataStream& stream, ParticleDataBlock& block, const char* effect) {
    int32_t total = 0;
    if (!add_count(total, read_name16(stream, block.name, "particle"))) return total;
    if (!add_count(total, read_name16(stream, block.sound_name, "particle sound"))) return total;
    if (!add_count(total, read_value(stream, block.stored_value))) return total;
    if (!add_count(total, read_value(stream, block.kind))) return total;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    const int32_t left = stream.remaining();
    // Refusing the count here bounds the allocation by the size of the stream. The product needs
    // 64 bits: a layer takes more than 26900 bytes, so 100000 layers would already pass the int32
    // limit.
    if (count < 0 || static_cast<int64_t>(count) * kMinLayerBytes > left) {
        log_error("Can't read particle [%s]: %i layers can't fit in the %i bytes left", effect, count, left);
        return -1;
    }
    if (!block.layers.resize_exact(count)) {
        log_error("Can't read particle [%s]: no memory for %i layers", effect, count);
        return -1;
    }
    // New room is zero bytes, an empty layer: each gets its defaults.
    for (ParticleLayer& layer : block.layers) new (&layer) ParticleLayer();
    // Reading starts only after all layers are constructed. If one fails halfway, those behind it
    // are valid objects too, and release_layers can walk the full array.
    for (ParticleLayer& layer : block.layers) {
        if (!add_count(total, read_layer(stream, layer, effect))) return total;
    }
    return total;
}

// The context's particles, for the hook's instance calls.
ParticleContext* particle_context(ObjectContext& context) {
    // The type is tested before the static cast; another kind of context gives null, which the
    // instance calls below treat as nothing to do.
    return context.type() == ObjectContext::kParticleContext ? static_cast<ParticleContext*>(&context)
                                                             : nullptr;
}

class EffectReader : public ParticleDataReader {
public:
    int32_t read_header(X4ParticleData& record, MemoryStream& stream) override {
        // The old data goes first, so a failed read leaves the record without data instead of with
        // its former block.
        record.entry.data.reset();
        std::unique_ptr<ParticleDataBlock> block;
        const int32_t total = read_particle_data(stream, record.name(), block);
        if (total >= 0) record.entry.data = std::move(block);
        return total;
    }
    std::unique_ptr<ObjectContext> create_context(X4ParticleData& record) override {
        // The context keeps pointers to the record and its link, so both must outlive it.
        return std::make_unique<ParticleContext>(record.link, record);
    }
    bool add_instance(ObjectContext& context, X4ResourceInstance& particle) override {
        ParticleContext* own = particle_context(context);
        Particle* made = dynamic_cast<Particle*>(&particle);
        return own && made && own->add_instance(*made);
    }
    // Returns how many particles are still listed, also when this one was not; a context of
    // another type counts as 0.
    int32_t remove_instance(ObjectContext& context, X4ResourceInstance& particle) override {
        ParticleContext* own = particle_context(context);
        if (!own) return 0;
        if (Particle* made = dynamic_cast<Particle*>(&particle)) own->remove_instance(*made);
        return own->instances().count();
    }
};

}  // namespace

ParticleDataBlock::~ParticleDataBlock() {
    // Covers a block that is deleted without release_header; after release_header the array is
    // already freed and there is nothing left to give back.
    release_layers();
}

void ParticleDataBlock::release_layers() {
    // The texture references are given back while the layers still exist, as the array that holds
    // them is freed next.
    for (ParticleLayer& layer : layers) layer.release_textures();
    layers.free();
}

int32_t read_particle_data(DataStream& stream, const char* name, std::unique_ptr<ParticleDataBlock>& block) {
    block = std::make_unique<ParticleDataBlock>();
    const int32_t total = read_block(stream, *block, name ? name : "");
    // Dropping the block runs its destructor, which returns the textures of the layers read before
    // the failure.
    if (total < 0) block.reset();
    return total;
}

int32_t read_record_count_320(DataStream& stream, int32_t& count) {
    // The count stays 0 on every failure, so a caller that goes on can't loop over records that
    // aren't there.
    count = 0;
    int32_t stored = 0;
    const int32_t got = read_value(stream, stored);
    if (got < 0) return got;
    const int32_t left = stream.remaining();
    // Seven records need 2240 bytes, for example; with 2239 left the count is refused before
    // anything is allocated.
    if (stored < 0 || static_cast<int64_t>(stored) * kRecordSize > left) {
        log_error("Stored data broken: %i records of 320 bytes can't fit in the %i bytes left", stored, left);
        return -1;
    }
    count = stored;
    return got;
}

int32_t read_record_bytes_320(void* records, int32_t count, DataStream& stream) {
    // The count must have passed read_record_count_320: bounded by the bytes left, it is at most
    // 6710886, which keeps the product within int32.
    const int32_t size = count * kRecordSize;
    const int32_t got = stream.read(records, size);
    return got == size || got < 0 ? got : -1;
}

ParticleDataReader& particle_data_reader() {
    // Built on the first call and kept until the program ends, so the pointer handed out by
    // install_particle_data_reader stays good.
    static EffectReader reader;
    return reader;
}

void install_particle_data_reader() {
    ParticleDataReader::set_instance(&particle_data_reader());
}
