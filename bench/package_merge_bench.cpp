// Reading one part file's directory into the package database: one folder of
// n entries listed sorted, reversed or shuffled. The part is decoded and its
// entries merged into the folder's sorted array; the target is n log n in any
// order (the fitted complexity the library reports, "BigO" and "RMS"): the
// entries merged a second ("items_per_second") fall by a small factor from
// 4096 to 262144 entries, not with n. A folder in reverse order once cost a
// shift of the array per entry (100,000 entries: 10 s). The smoke run stops
// at 16384 entries.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "bench_smoke.h"
#include "core/foundation/file_package_db_data.h"
#include "core/foundation/memory_stream.h"
#include "package_writer/package_writer.h"

namespace {

enum Order { kSorted, kReversed, kShuffled };

// The index listed in place i of n.
int64_t listed_at(Order order, int64_t i, int64_t n) {
    switch (order) {
        case kReversed:
            return n - 1 - i;
        case kShuffled:
            return (i * 7919) % n;  // 7919 is prime, so every index comes once
        default:
            return i;
    }
}

// The part file's bytes, made once per order and size.
const std::string& part_bytes(Order order, int64_t n) {
    static std::map<std::pair<int, int64_t>, std::string> made;
    std::string& bytes = made[{order, n}];
    if (!bytes.empty()) return bytes;
    PackageWriter writer;
    writer.package("[bench_#.bin]").mask(".dds >> textures");
    char name[24];
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof(name), "e%07lli", static_cast<long long>(listed_at(order, i, n)));
        writer.add(0, 0, ".dds", name, "", PackageWriter::Storage::Plain);
    }
    PackageWriter::PartImage image;
    if (writer.build_part(0, 0, PackageWriter::Expansion(), image)) bytes = std::move(image.bytes);
    return bytes;
}

void BM_MergePart(benchmark::State& state, Order order) {
    const int64_t n = state.range(0);
    const std::string& bytes = part_bytes(order, n);
    if (bytes.empty()) {
        state.SkipWithError("the part could not be written");
        return;
    }
    for (auto _ : state) {
        FilePackageDBData database;
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!database.add_part(0, 0, "bench_000.bin", stream) || database.count(".dds", "") != n) {
            state.SkipWithError("the part was not merged whole");
            return;
        }
        benchmark::DoNotOptimize(database.folders().data());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

void sizes(benchmark::internal::Benchmark* bench) {
    const int64_t largest = bench_smoke_run() ? 16384 : 262144;
    for (int64_t n = 4096; n <= largest; n *= 4) bench->Arg(n);
    bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

}  // namespace

BENCHMARK_CAPTURE(BM_MergePart, sorted, kSorted)->Apply(sizes);
BENCHMARK_CAPTURE(BM_MergePart, reversed, kReversed)->Apply(sizes);
BENCHMARK_CAPTURE(BM_MergePart, shuffled, kShuffled)->Apply(sizes);
