// Translating a program when a shader is created, against reading its
// constant table alone (what creating the shader costs without an OpenGL
// device): the translation should stay within 20 times the table's reading.
// The demo cases run every program of the demo's shader package per
// iteration; "per_program_ns" is the time of one.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

void translate(benchmark::State& state, const std::string& program) {
    platform::ShaderTranslation out;
    std::string error;
    for (auto _ : state) {
        if (!platform::translate_shader(reinterpret_cast<const uint8_t*>(program.data()), program.size(), out,
                                        error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(out.glsl.data());
    }
    state.counters["glsl_bytes"] = static_cast<double>(out.glsl.size());
}

void read_table(benchmark::State& state, const std::string& program) {
    platform::ConstantTable table;
    for (auto _ : state) {
        if (!table.load(program.data(), program.size())) {
            state.SkipWithError(table.error_text().c_str());
            break;
        }
        benchmark::DoNotOptimize(table.constant_count());
    }
}

void BM_TranslateSkinnedVertexProgram(benchmark::State& state) {
    translate(state, skinned_vertex_program());
}
void BM_ConstantTableOfSkinnedVertexProgram(benchmark::State& state) {
    read_table(state, skinned_vertex_program());
}
void BM_TranslateLitPixelProgram(benchmark::State& state) {
    translate(state, lit_pixel_program());
}
void BM_ConstantTableOfLitPixelProgram(benchmark::State& state) {
    read_table(state, lit_pixel_program());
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

template <typename Each>
void over_demo_programs(benchmark::State& state, Each each) {
    const auto& programs = demo_programs();
    if (programs.empty()) {
        state.SkipWithError("no demo programs");
        return;
    }
    for (auto _ : state) {
        for (const std::vector<uint8_t>& program : programs) {
            if (!each(program)) {
                state.SkipWithError("a demo program failed");
                return;
            }
        }
    }
    state.counters["programs"] = static_cast<double>(programs.size());
    state.counters["per_program_ns"] =
        benchmark::Counter(static_cast<double>(programs.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TranslateDemoPrograms(benchmark::State& state) {
    platform::ShaderTranslation out;
    std::string error;
    over_demo_programs(state, [&](const std::vector<uint8_t>& program) {
        return platform::translate_shader(program.data(), program.size(), out, error);
    });
}

void BM_ConstantTablesOfDemoPrograms(benchmark::State& state) {
    platform::ConstantTable table;
    over_demo_programs(state, [&](const std::vector<uint8_t>& program) {
        return table.load(program.data(), program.size());
    });
}

BENCHMARK(BM_TranslateSkinnedVertexProgram);
BENCHMARK(BM_ConstantTableOfSkinnedVertexProgram);
BENCHMARK(BM_TranslateLitPixelProgram);
BENCHMARK(BM_ConstantTableOfLitPixelProgram);
BENCHMARK(BM_TranslateDemoPrograms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantTablesOfDemoPrograms)->Unit(benchmark::kMillisecond);

}  // namespace
