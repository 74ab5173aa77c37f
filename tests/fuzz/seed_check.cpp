// A plain main for a fuzz target in the regular build: the target's body runs
// over each seed and over damaged copies of it (cut short, one byte changed),
// so the targets keep compiling and their readers meet bad input in every
// test run. A fault ends the program as it would end a fuzzing run.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace {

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

int main(int argc, char** argv) {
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
