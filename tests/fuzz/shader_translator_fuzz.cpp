// Shader token streams: the translation a shader's creation on the OpenGL
// device runs. A stream translates into a GLSL program or is refused with a
// reason, and never makes the translator read outside it.

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/gfx/shader_translator.h"
#include "support/shader_bytecode.h"
#include "support/shader_tokens_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // An exact copy, so a read past the stream is outside the allocation.
    std::vector<uint8_t> copy(data, data + size);
    platform::ShaderTranslation out;
    std::string error;
    if (platform::translate_shader(copy.data(), copy.size(), out, error)) {
        if (out.glsl.compare(0, 18, "#version 330 core\n") != 0)
            fuzz_fault("a translation has no GLSL version line");
    } else if (error.empty()) {
        fuzz_fault("a refused stream has no reason");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    using namespace shader_tokens;
    // The constant-table comment as the compiler places it, after the version token.
    BytecodeConstant bones{"bones",
                           platform::RegisterSet::float4,
                           10,
                           60,
                           platform::ParameterClass::vector,
                           platform::ParameterType::floating,
                           1,
                           4,
                           60,
                           0};
    const std::string table = ShaderBytecode(vs(2, 0)).constant(bones).bytes();
    Writer skinned(vs(2, 0));
    skinned.bytes_as_tokens(table.substr(4, table.size() - 4 - 16));
    write_skinned_vertex_body(skinned);
    Writer lit(ps(2, 0));
    write_lit_pixel_body(lit);
    Writer flow(ps(3, 0));
    flow.dcl(kUsageTexCoord, 0, dst(kRegInput, 0));
    flow.defi(0, 4, 0, 1, 0);
    flow.op(kOpLoop, {src(kRegLoop, 0), src(kRegConstInt, 0)});
    flow.op(kOpSetP,
            {dst(kRegPredicate, 0), src(kRegInput, 0), src(kRegConst, 0) | kParamRelative, src(kRegLoop, 0)},
            kCmpGt);
    flow.op(kOpBreakP, {src(kRegPredicate, 0, swizzle("x"))});
    flow.op(kOpEndLoop);
    flow.op(kOpCallNz, {src(kRegLabel, 1), src(kRegPredicate, 0, swizzle("y"), kSrcNot)});
    flow.op(kOpMov, {dst(kRegColorOut, 0), src(kRegInput, 0)});
    flow.op(kOpRet);
    flow.op(kOpLabel, {src(kRegLabel, 1)});
    flow.op(kOpTexKill, {dst(kRegInput, 0)});
    flow.op(kOpRet);
    return {skinned.end().bytes(), lit.end().bytes(), flow.end().bytes()};
}
