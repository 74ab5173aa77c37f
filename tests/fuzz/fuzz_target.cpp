/*
 * Start-up, input wrapping and failure reporting shared by the fuzz programs. LLVMFuzzerInitialize
 * comes before the first input, so a logger is in place when a reader first logs, and a seed
 * request ends the process there. Each FuzzInput then lends its bytes to the readers and clears
 * the log when it goes.
 */
#include "fuzz_target.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/foundation/logger.h"

namespace {

constexpr char kMakeSeeds[] = "--make-seeds=";

Logger& quiet_logger() {
    static Logger logger;
    return logger;
}

bool write_seeds(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::vector<std::string> seeds = fuzz_seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/seed-%03zu", i);
        std::ofstream file(folder + name, std::ios::binary);
        file.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
        // One check covers both steps, since a file that failed to open makes the write fail too.
        if (!file) return false;
    }
    std::printf("%zu seeds in %s\n", seeds.size(), folder.c_str());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    quiet_logger().set_enabled(false);
    // A logger installed earlier is kept.
    if (!Logger::instance()) Logger::set_instance(&quiet_logger());
    for (int i = 1; i < *argc; ++i) {
        const char* argument = (*argv)[i];
        // sizeof counts the closing zero, hence the minus one: 13 characters are compared and the
        // folder starts at argument + 13.
        if (std::strncmp(argument, kMakeSeeds, sizeof(kMakeSeeds) - 1) != 0) continue;
        const bool written = write_seeds(argument + sizeof(kMakeSeeds) - 1);
        if (!written) std::fprintf(stderr, "Can't write the seeds into [%s]\n", argument);
        std::exit(written ? 0 : 1);
    }
    return 0;
}

std::string stream_text(MemoryStream& stream) {
    if (stream.size() <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

FuzzInput::FuzzInput(const uint8_t* data, size_t size)
    : data_(data), size_(size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size)) {}

FuzzInput::~FuzzInput() {
    if (Logger* logger = Logger::instance()) logger->clear();
}

MemoryStream& FuzzInput::stream() {
    // The same member is handed out at each call, so a reference from an earlier call is reset
    // too.
    stream_.clear();
    stream_.wrap(data_, size_);
    return stream_;
}

void fuzz_fault(const char* what) {
    // Standard output: a fuzzing run drops the readers' standard error.
    std::printf("fuzz fault: %s\n", what);
    // abort need not flush stdio buffers, so the message could be lost without this.
    std::fflush(stdout);
    std::abort();
}
