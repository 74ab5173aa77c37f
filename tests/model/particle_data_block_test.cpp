/*
 * Checks the order in which a cached particle record gives up its block when the cache ages:
 * layers first, then the block, with flags and pointer cleared.
 */
#include "core/model/particle_data_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"

namespace {

using Texts = std::vector<std::string>;

class TestParticles : public ParticleDataBlock {
public:
    explicit TestParticles(Texts& calls) : calls_(calls) {}
    ~TestParticles() override { calls_.push_back("delete particles"); }
    void release_layers() override { calls_.push_back("release layers"); }

private:
    // The log is written even from the destructor, so it must outlive the block.
    Texts& calls_;
};

// The log is declared before the manager and is therefore destroyed after it.
TEST(ParticleDataBlock, ReleasingAllocatedRecordOnlyClearsItsFlags) {
    Texts calls;
    RenderObjectRegistry registry;
    ParticleDataManager particles(registry);
    X4ParticleData* smoke = particles.find_or_create("smoke");
    smoke->entry.data = std::make_unique<TestParticles>(calls);
    smoke->entry.flags =
        kResourceHeaderLoaded | kResourceDataLoaded | kResourceAllocated | kResourceDebugAllocated;

    particles.age_cache(10.0);

    // Release comes first because it needs a live block.
    EXPECT_EQ(calls, (Texts{"release layers", "delete particles"}));
    EXPECT_EQ(smoke->entry.flags, 0u);
    EXPECT_EQ(smoke->entry.data, nullptr);
}

}  // namespace
