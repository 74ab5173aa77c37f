// Particle effects (".effect"): the whole reader, and what a read that
// succeeds leaves behind.

#include <memory>
#include <string>
#include <vector>

#include "core/model/particle_data_block.h"
#include "effect_package/effect_package.h"
#include "fuzz_target.h"

// Holds the two results of read_particle_data to each other: a negative count must come with no
// block, any other with a block and no more bytes than were given. The layers of an accepted block
// are then checked for usable counts and released.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<ParticleDataBlock> block;
    const int32_t read = read_particle_data(input.stream(), "fuzz", block);
    if (read < 0) {
        if (block) fuzz_fault("a failed read left a block behind");
        return 0;
    }
    if (!block) fuzz_fault("a read gave no block");
    if (read > input.size()) fuzz_fault("a read claims more bytes than it was given");
    for (const ParticleLayer& layer : block->layers) {
        if (layer.variant_count < 1) fuzz_fault("a layer without variants was accepted");
        // A layer may have no frames as long as nothing picks one, so a count of 0 fails only with
        // a random start or frame mode 1.
        if (layer.frame_count < 1 && (layer.random_start_frame || layer.frame_mode == 1))
            fuzz_fault("a layer without frames to pick from was accepted");
    }
    block->release_layers();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    EffectFile empty;
    EffectFile two = smoke_effect();
    two.sound = "whoosh";
    two.layers.push_back(EffectFileLayer());
    two.layers[1].set_i32(28356, 3);
    return {effect_file_bytes(smoke_effect()), effect_file_bytes(empty), effect_file_bytes(two)};
}
