// Reading every resource of a content folder through FileResources::load
// against inflating the same stored bytes with bare zlib and bare libdeflate
// calls. The content (about 256 MB of mixed sizes, mostly zlib) is generated
// once per run into a temporary folder. The load benchmark's "zlib_ratio" and
// "libdeflate_ratio" counters are its throughput over that of each bare loop
// of the same run; reading a resource should cost little more than inflating
// it with the library the engine inflates with (libdeflate). Every loop makes
// one untimed pass first, so that all are timed warm: the bare loops' buffers
// are in memory from the start, the engine's mappings and stream once used
// (the load's first pass is reported as "first_pass_ms"). The smoke run packs
// 8 MB.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_content.h"
#include "bench_smoke.h"
#include "core/foundation/file_package_db_data.h"
#include "core/foundation/memory_stream.h"
#include "package_writer/package_writer.h"

namespace {

using Storage = PackageWriter::Storage;

const int64_t kContentBytes = bench_smoke_run() ? 8ll << 20 : 256ll << 20;
constexpr int kPackages = 2;
constexpr int kParts = 2;

// A small seeded generator, so every run packs the same content.
class Random {
public:
    uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint64_t state_ = 20240607;
};

// Compressible bytes: slices of a word list mixed with short noisy runs, which
// zlib shrinks to about a third, much as it does game data.
std::string make_bytes(Random& random, const std::string& corpus, size_t size) {
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        if (random.below(4) != 0) {
            size_t length = 16 + random.below(240);
            bytes.append(corpus, random.below(static_cast<uint32_t>(corpus.size() - length)), length);
        } else {
            for (uint32_t n = 8 + random.below(24); n > 0; --n)
                bytes += static_cast<char>(random.next() >> 7);
        }
    }
    bytes.resize(size);
    return bytes;
}

std::string make_corpus(Random& random) {
    static const char* const kWords[] = {"mesh ",   "texture ", "bone ",  "scene ",  "light ",  "shadow ",
                                         "vertex ", "index ",   "frame ", "script ", "sound ",  "camera ",
                                         "door ",   "key ",     "quest ", "dialog ", "player ", "object "};
    std::string corpus;
    while (corpus.size() < 65536) corpus += kWords[random.below(sizeof(kWords) / sizeof(kWords[0]))];
    return corpus;
}

// Mostly small entries, some medium, a few large.
size_t pick_size(Random& random) {
    uint32_t kind = random.below(100);
    if (kind < 60) return 1024 + random.below(31 * 1024);
    if (kind < 90) return 32 * 1024 + random.below(480 * 1024);
    return 512 * 1024 + random.below(3584 * 1024);
}

Storage pick_storage(Random& random) {
    uint32_t kind = random.below(100);
    if (kind < 85) return Storage::Zlib;
    return kind < 95 ? Storage::Stored : Storage::Plain;
}

// One entry's bytes as they lie in its part file, for the bare loop.
struct StoredEntry {
    Storage storage;
    std::string bytes;  // without the block header
    int32_t raw_size;
};

class Content {
public:
    Content() {
        generate();
        open();
    }

    bool ready() const { return ready_; }
    FileResources& resources() { return content_.resources(); }
    const std::vector<uint32_t>& handles() const { return handles_; }
    const std::vector<StoredEntry>& stored() const { return stored_; }
    int64_t raw_bytes() const { return raw_bytes_; }
    size_t largest() const { return largest_; }

private:
    void generate() {
        Random random;
        const std::string corpus = make_corpus(random);
        const char* const kFolders[] = {".dds", ".ogg", ".lua@scripts", ".ms4@meshes"};
        int serial = 0;
        for (int part = 0; part < kParts; ++part) {
            // One writer per part keeps only that part's content in memory.
            PackageWriter writer;
            writer.package("[bench_main_#.bin]").mask(".dds >> textures");
            writer.package("[bench_$_#.bin]").mask(".ogg >> sounds");
            for (int package = 0; package < kPackages; ++package) {
                int64_t budget = kContentBytes / (kPackages * kParts);
                while (budget > 0) {
                    size_t size = pick_size(random);
                    char name[32];
                    std::snprintf(name, sizeof(name), "entry%05i", serial++);
                    writer.add(package, part, kFolders[random.below(4)], name,
                               make_bytes(random, corpus, size), pick_storage(random));
                    raw_sizes_[name] = static_cast<int32_t>(size);
                    budget -= static_cast<int64_t>(size);
                    raw_bytes_ += static_cast<int64_t>(size);
                    if (size > largest_) largest_ = size;
                }
            }
            writer.set_part_hook([this](PackageWriter::PartImage& image) { keep_stored(image); });
            if (!writer.write(content_.path())) {
                std::fprintf(stderr, "package_load_bench: %s\n", writer.error().c_str());
                return;
            }
        }
    }

    void keep_stored(const PackageWriter::PartImage& image) {
        for (const PackageWriter::EntryLayout& layout : image.entries) {
            const bool block = layout.storage != Storage::Plain;
            const int32_t skip = block ? 9 : 0;
            stored_.push_back({layout.storage, image.bytes.substr(layout.offset + skip, layout.size - skip),
                               raw_sizes_.at(layout.name)});
        }
    }

    void open() {
        if (!content_.open()) return;
        const FilePackageDBData& database = content_.resources().database();
        for (int32_t folder = 0; folder < database.folders().count(); ++folder) {
            for (int32_t entry = 0; entry < database.folders()[folder].entries.count(); ++entry) {
                handles_.push_back(database.make_handle(folder, entry));
            }
        }
        ready_ = handles_.size() == stored_.size();
        if (!ready_) std::fprintf(stderr, "package_load_bench: the database lost entries\n");
    }

    BenchContentFolder content_{"package_load_bench"};
    bool ready_ = false;
    std::vector<StoredEntry> stored_;
    std::unordered_map<std::string, int32_t> raw_sizes_;
    int64_t raw_bytes_ = 0;
    size_t largest_ = 0;
    std::vector<uint32_t> handles_;
};

Content& content() {
    static Content instance;
    return instance;
}

// Bytes per second of the bare loops, kept for the load benchmark's ratios.
double g_zlib_rate = 0;
double g_libdeflate_rate = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Inflates one zlib entry into out; false when the library refuses it.
using Inflate = bool (*)(const StoredEntry& entry, unsigned char* out);

bool zlib_inflate(const StoredEntry& entry, unsigned char* out) {
    uLongf produced = static_cast<uLongf>(entry.raw_size);
    return uncompress(out, &produced, reinterpret_cast<const Bytef*>(entry.bytes.data()),
                      static_cast<uLong>(entry.bytes.size())) == Z_OK;
}

bool libdeflate_inflate(const StoredEntry& entry, unsigned char* out) {
    static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
    size_t produced = 0;
    return decompressor &&
           libdeflate_zlib_decompress(decompressor, entry.bytes.data(), entry.bytes.size(), out,
                                      static_cast<size_t>(entry.raw_size), &produced) == LIBDEFLATE_SUCCESS;
}

// Every stored entry into one buffer of the largest size: inflated with the
// library or copied as they are. False when the library refuses one.
bool bare_pass(const std::vector<StoredEntry>& stored, Inflate inflate, std::vector<unsigned char>& out) {
    for (const StoredEntry& entry : stored) {
        if (entry.storage == Storage::Zlib) {
            if (!inflate(entry, out.data())) return false;
        } else {
            std::memcpy(out.data(), entry.bytes.data(), entry.bytes.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    return true;
}

void run_bare_loop(benchmark::State& state, Inflate inflate, double& rate) {
    Content& data = content();
    if (!data.ready()) return state.SkipWithError("no content");
    std::vector<unsigned char> out(data.largest());
    bool failed = !bare_pass(data.stored(), inflate, out);
    double seconds = 0;
    for (auto _ : state) {
        if (failed) break;
        auto start = std::chrono::steady_clock::now();
        failed = !bare_pass(data.stored(), inflate, out);
        seconds += seconds_since(start);
    }
    if (failed) return state.SkipWithError("inflate failed");
    state.SetBytesProcessed(state.iterations() * data.raw_bytes());
    rate = static_cast<double>(state.iterations() * data.raw_bytes()) / seconds;
    state.counters["entries"] = static_cast<double>(data.stored().size());
}

void BM_BareInflate(benchmark::State& state) {
    run_bare_loop(state, zlib_inflate, g_zlib_rate);
}

void BM_BareLibdeflate(benchmark::State& state) {
    run_bare_loop(state, libdeflate_inflate, g_libdeflate_rate);
}

// Every resource into one stream; false when one does not load.
bool load_pass(Content& data, MemoryStream& out) {
    for (uint32_t handle : data.handles()) {
        if (!data.resources().load(handle, out)) return false;
        benchmark::DoNotOptimize(out.buffer());
    }
    return true;
}

void BM_FileResourcesLoad(benchmark::State& state) {
    Content& data = content();
    if (!data.ready()) return state.SkipWithError("no content");
    MemoryStream out;
    const auto first = std::chrono::steady_clock::now();
    bool failed = !load_pass(data, out);
    const double first_seconds = seconds_since(first);
    double seconds = 0;
    for (auto _ : state) {
        if (failed) break;
        auto start = std::chrono::steady_clock::now();
        failed = !load_pass(data, out);
        seconds += seconds_since(start);
    }
    if (failed) return state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * data.raw_bytes());
    const double rate = static_cast<double>(state.iterations() * data.raw_bytes()) / seconds;
    if (g_zlib_rate > 0) state.counters["zlib_ratio"] = rate / g_zlib_rate;
    if (g_libdeflate_rate > 0) state.counters["libdeflate_ratio"] = rate / g_libdeflate_rate;
    state.counters["entries"] = static_cast<double>(data.handles().size());
    // The untimed first pass: the part files' pages mapped in, the stream grown.
    state.counters["first_pass_ms"] = first_seconds * 1000;
}

// The bare loops run first so that the load benchmark can state the ratios.
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_BareLibdeflate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FileResourcesLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
