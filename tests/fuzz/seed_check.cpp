// A plain main for the fuzz targets in the regular build: "fuzz_seeds
// <reader>" runs that target's body over each seed and over damaged copies of
// it (cut short, one byte changed), so the targets keep compiling and their
// readers meet bad input in every test run. A fault ends the program as it
// would end a fuzzing run.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "seed_targets.h"

namespace {

const SeedTarget* g_target = nullptr;

const SeedTarget* find_target(const char* reader) {
    for (size_t i = 0; i < kSeedTargetCount; ++i) {
        if (std::strcmp(kSeedTargets[i].reader, reader) == 0) return &kSeedTargets[i];
    }
    return nullptr;
}

void run(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Cuts and byte changes at a few spread positions, the same on every run.
void run_damaged(const std::string& seed) {
    const size_t size = seed.size();
    for (size_t cut : {size_t{0}, size_t{1}, size / 3, size / 2, size - size / 4, size - 1}) {
        if (cut < size) run(seed.substr(0, cut));
    }
    for (size_t step = 0; step < 16 && size > 0; ++step) {
        std::string damaged = seed;
        const size_t at = (size * step) / 16;
        damaged[at] = static_cast<char>(damaged[at] ^ (step % 2 ? 0xFF : 0x80));
        run(damaged);
    }
}

}  // namespace

// Files named on the command line are run as they are, one after another,
// to replay what a fuzzing run found.
bool run_files(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::FILE* file = std::fopen(argv[i], "rb");
        if (!file) {
            std::fprintf(stderr, "Can't open %s\n", argv[i]);
            return false;
        }
        std::string bytes;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, got);
        std::fclose(file);
        run(bytes);
        std::printf("%s read\n", argv[i]);
    }
    return true;
}

// The chosen target's entry points, under the names the shared fuzzing code calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return g_target->test_one_input(data, size);
}

std::vector<std::string> fuzz_seeds() {
    return g_target->seeds();
}

int main(int argc, char** argv) {
    g_target = argc > 1 ? find_target(argv[1]) : nullptr;
    if (!g_target) {
        std::fprintf(stderr, "Usage: %s <reader> [--make-seeds=<folder> | <file>...]\n", argv[0]);
        return 2;
    }
    // The reader's name is the program's own from here on.
    argv[1] = argv[0];
    --argc;
    ++argv;
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc > 1) return run_files(argc, argv) ? 0 : 1;
    const std::vector<std::string> seeds = fuzz_seeds();
    if (seeds.empty()) {
        std::fprintf(stderr, "The target has no seeds\n");
        return 1;
    }
    for (const std::string& seed : seeds) {
        run(seed);
        run_damaged(seed);
    }
    std::printf("%zu seeds and their damaged copies read\n", seeds.size());
    return 0;
}
