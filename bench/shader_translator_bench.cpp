// Translating a program when a shader is created, against reading its
// constant table alone (what creating the shader costs without an OpenGL
// device): the translation should stay within 20 times the table's reading.
// Each benchmark runs the translations and the table readings in turns,
// batch by batch, so that both meet the same load; a call is one program.
// "ratio" divides a translation's wall time by a table reading's,
// "cpu_ratio" its CPU time. The demo cases go round every program of the
// demo's shader package, each side at its own pace.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "platform/gfx/constant_table.h"
#include "platform/gfx/shader_translator.h"
#include "shader_asm/shader_asm.h"
#include "shader_package/shader_programs.h"
#include "support/shader_bytecode.h"
#include "support/shader_tokens_writer.h"

namespace {

using namespace shader_tokens;

// The constant-table comment of a table of these constants, as the compiler
// places it after the version token.
std::string table_comment(uint32_t version, const std::vector<BytecodeConstant>& constants) {
    ShaderBytecode table(version);
    for (const BytecodeConstant& c : constants) table.constant(c);
    const std::string bytes = table.bytes();
    return bytes.substr(4, bytes.size() - 4 - 16);
}

BytecodeConstant vector_constant(const char* name, uint16_t reg, uint16_t count) {
    return {name,
            platform::RegisterSet::float4,
            reg,
            count,
            platform::ParameterClass::vector,
            platform::ParameterType::floating,
            1,
            4,
            count,
            0};
}

std::string skinned_vertex_program() {
    BytecodeConstant view_projection{"view_projection",
                                     platform::RegisterSet::float4,
                                     0,
                                     4,
                                     platform::ParameterClass::matrix_columns,
                                     platform::ParameterType::floating,
                                     4,
                                     4,
                                     1,
                                     0};
    Writer w(vs(2, 0));
    w.bytes_as_tokens(table_comment(
        vs(2, 0), {view_projection, vector_constant("light_direction", 4, 1), vector_constant("fog", 5, 1),
                   vector_constant("material", 6, 1), vector_constant("ambient", 9, 1),
                   vector_constant("bones", 10, 40), vector_constant("point_lights", 50, 8)}));
    write_skinned_vertex_body(w);
    return w.end().bytes();
}

std::string lit_pixel_program() {
    BytecodeConstant diffuse{"diffuse_map",
                             platform::RegisterSet::sampler,
                             0,
                             1,
                             platform::ParameterClass::object,
                             platform::ParameterType::sampler2d,
                             1,
                             1,
                             1,
                             0};
    Writer w(ps(2, 0));
    w.bytes_as_tokens(table_comment(
        ps(2, 0),
        {vector_constant("light_direction", 0, 1), vector_constant("light_colour", 1, 1),
         vector_constant("ambient", 2, 1), vector_constant("eye", 3, 1), vector_constant("specular", 4, 1),
         vector_constant("alpha_test", 5, 1), vector_constant("fog_colour", 6, 1), diffuse}));
    write_lit_pixel_body(w);
    return w.end().bytes();
}

// Programs of a batch: tens of microseconds of either side.
constexpr int64_t kTranslationsPerBatch = 16;
constexpr int64_t kTablesPerBatch = 320;

bool translate(const uint8_t* program, size_t size, platform::ShaderTranslation& out, std::string& error) {
    const bool done = platform::translate_shader(program, size, out, error);
    benchmark::DoNotOptimize(out.glsl.data());
    return done;
}

bool read_table(const uint8_t* program, size_t size, platform::ConstantTable& table) {
    const bool done = table.load(program, size);
    benchmark::DoNotOptimize(table.constant_count());
    return done;
}

void translate_against_table(benchmark::State& state, const std::string& text) {
    const auto* program = reinterpret_cast<const uint8_t*>(text.data());
    platform::ShaderTranslation out;
    std::string error;
    platform::ConstantTable table;
    PairedTimer timer;
    for (auto _ : state) {
        const bool done = timer.turn(
            kTranslationsPerBatch,
            [&] {
                for (int64_t i = 0; i < kTranslationsPerBatch; ++i) {
                    if (!translate(program, text.size(), out, error)) return false;
                }
                return true;
            },
            kTablesPerBatch,
            [&] {
                for (int64_t i = 0; i < kTablesPerBatch; ++i) {
                    if (!read_table(program, text.size(), table)) return false;
                }
                return true;
            });
        if (!done) return state.SkipWithError(error.empty() ? table.error_text().c_str() : error.c_str());
    }
    state.counters["glsl_bytes"] = static_cast<double>(out.glsl.size());
    timer.report(state);
}

void BM_TranslateSkinnedVertexProgram(benchmark::State& state) {
    translate_against_table(state, skinned_vertex_program());
}
void BM_TranslateLitPixelProgram(benchmark::State& state) {
    translate_against_table(state, lit_pixel_program());
}

// The token streams of every key of the demo's package, in load order.
const std::vector<std::vector<uint8_t>>& demo_programs() {
    static const std::vector<std::vector<uint8_t>> programs = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& entry : demo_shader_programs()) {
            std::vector<uint8_t> tokens;
            std::string error;
            if (assemble_shader(entry.second, tokens, error)) out.push_back(std::move(tokens));
        }
        return out;
    }();
    return programs;
}

// The next programs of the round, `count` of them, from `at`.
template <typename Each>
bool over_next_programs(size_t& at, int64_t count, Each each) {
    const auto& programs = demo_programs();
    for (int64_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& program = programs[at];
        at = at + 1 == programs.size() ? 0 : at + 1;
        if (!each(program)) return false;
    }
    return true;
}

void BM_TranslateDemoPrograms(benchmark::State& state) {
    if (demo_programs().empty()) return state.SkipWithError("no demo programs");
    platform::ShaderTranslation out;
    std::string error;
    platform::ConstantTable table;
    size_t translated = 0;
    size_t read = 0;
    PairedTimer timer;
    for (auto _ : state) {
        const bool done = timer.turn(
            kTranslationsPerBatch,
            [&] {
                return over_next_programs(translated, kTranslationsPerBatch, [&](const auto& program) {
                    return translate(program.data(), program.size(), out, error);
                });
            },
            kTablesPerBatch,
            [&] {
                return over_next_programs(read, kTablesPerBatch, [&](const auto& program) {
                    return read_table(program.data(), program.size(), table);
                });
            });
        if (!done) return state.SkipWithError("a demo program failed");
    }
    state.counters["programs"] = static_cast<double>(demo_programs().size());
    timer.report(state);
}

BENCHMARK(BM_TranslateSkinnedVertexProgram);
BENCHMARK(BM_TranslateLitPixelProgram);
BENCHMARK(BM_TranslateDemoPrograms);

}  // namespace
