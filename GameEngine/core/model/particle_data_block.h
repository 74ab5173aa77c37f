#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/model/particle_layer.h"

class DataStream;

// The data object of a particle record: the effect's name, start sound, kind
// and layers. It has nothing on the device, so its deallocation only clears
// the record's flags.
class ParticleDataBlock : public X4ResourceData {
public:
    // Kind 0 is one billboard per layer that follows its object; kind 1 a
    // particle system. Other kinds make the layers do nothing.
    static constexpr int32_t kSingleBillboard = 0;
    static constexpr int32_t kParticleSystem = 1;

    ~ParticleDataBlock() override;

    void deallocate() final {}
    void deallocate_debug() final {}
    void release_data() final {}
    // The layers' texture references and the layer array, before the block is deleted.
    void release_header() final { release_layers(); }

    // Every layer gives its texture references back; the layer array is freed.
    virtual void release_layers();

    uint32_t stored_value = 0;  // kept from the file
    int32_t kind = 0;
    Name128 name;
    Name128 sound_name;  // empty: no start sound
    DynamicArray<ParticleLayer> layers;
};

// Reads an ".effect" stream into a new block: the bytes read, or the first
// negative result, when `block` is left empty. Counts beyond what remains,
// texts above 127 bytes and layers that can't be drawn (a variant count below
// 1, a frame count below 1 with random start frames or frames by time) are
// refused with a logged error; `name` names the effect in the messages.
int32_t read_particle_data(DataStream& stream, const char* name, std::unique_ptr<ParticleDataBlock>& block);

// Reads the i32 count of 320-byte records; a negative count or one beyond what
// remains is refused (logged, -1).
int32_t read_record_count_320(DataStream& stream, int32_t& count);

// Frees the array, then reads an i32 count and count records of 320 bytes in
// one block: the bytes read or the first negative result. A count of 0 reads
// nothing more.
template <class T>
int32_t read_record_array_320(DynamicArray<T>& records, DataStream& stream);

// ---- inline

int32_t read_record_bytes_320(void* records, int32_t count, DataStream& stream);

template <class T>
int32_t read_record_array_320(DynamicArray<T>& records, DataStream& stream) {
    static_assert(sizeof(T) == 320 && std::is_trivially_copyable<T>::value, "320-byte plain records");
    records.free();
    int32_t count = 0;
    const int32_t got = read_record_count_320(stream, count);
    if (got < 0 || count == 0) return got;
    if (!records.resize_exact(count)) return -1;
    const int32_t body = read_record_bytes_320(records.data(), count, stream);
    return body < 0 ? body : got + body;
}

class ParticleDataReader;

// The reader of particle records that the render repositories call.
ParticleDataReader& particle_data_reader();
void install_particle_data_reader();
