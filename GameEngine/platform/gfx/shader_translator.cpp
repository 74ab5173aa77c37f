/*
 * Translates a vertex or pixel shader token stream of version 2.0 to 3.0 into GLSL 330 core source
 * and lists of its samplers, attributes and varyings. translate_shader lends a Translator the
 * thread's buffers; its run() decodes the stream while recording declarations and constants,
 * writes the instructions as text, checks the subroutine calls, then joins declarations, body and
 * main function. The steps must keep that order: the body needs the declarations, and the GLSL
 * declarations depend on flags the body sets. The first failure's message is kept, and a failed
 * translation leaves an empty result.
 */
#include "platform/gfx/shader_translator.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/gfx/shader_token_decoder.h"

namespace platform {

namespace {

// A register number field has 11 bits, 0 to 2047, so this covers the labels a token can name. It
// also sizes the label set and the call graph.
constexpr uint32_t kMaxLabels = 2048;
constexpr uint32_t kMaxLoopCount = 255;  // the most iterations rep and loop run

// What a profile allows. Version 2.1 is both vs_2_a and ps_2_a/ps_2_b: one
// token stands for them, so it takes the larger of their limits.
struct Profile {
    // stage, major and minor are matched against the version token. The counts are limits a
    // register's index must stay below; the two depths are the deepest nesting still accepted.
    ShaderStage stage;
    uint8_t major;
    uint8_t minor;
    const char* name;
    uint16_t temps;
    uint16_t inputs;  // v
    uint16_t float_constants;
    uint16_t outputs;  // oT before 3.0, o from 3.0
    uint16_t samplers;
    uint8_t loop_depth;  // 0: no loops
    uint8_t if_depth;    // 0: no if
    bool calls;
    bool dynamic;  // ifc, break, breakc, setp and predication
};

// A stream whose version matches no row is refused. Reading one row: ps_2_0 has 12 temporaries, 2
// colour inputs, 32 float constants and 16 samplers, and with no loops, ifs or calls it refuses
// flow control altogether. No row may exceed the translator's fixed arrays (16 inputs, 12 outputs,
// 16 samplers, 256 float constants) or the 32 bits of temps_used_.
const Profile kProfiles[] = {
    {ShaderStage::vertex, 2, 0, "vs_2_0", 12, 16, 256, 8, 0, 1, 16, true, false},
    {ShaderStage::vertex, 2, 1, "vs_2_a", 13, 16, 256, 8, 0, 4, 24, true, true},
    {ShaderStage::vertex, 3, 0, "vs_3_0", 32, 16, 256, 12, 4, 4, 24, true, true},
    {ShaderStage::pixel, 2, 0, "ps_2_0", 12, 2, 32, 0, 16, 0, 0, false, false},
    {ShaderStage::pixel, 2, 1, "ps_2_a/b", 32, 2, 32, 0, 16, 4, 24, true, true},
    {ShaderStage::pixel, 3, 0, "ps_3_0", 32, 10, 224, 0, 16, 4, 24, true, true},
};

// A text of at most 15 characters in a zero-padded field of 16, written by
// one fixed-size move into room made beforehand: the bytes past the text are
// overwritten by what follows, or lie past the end.
struct ShortPiece {
    char text[16];
    uint8_t size;

    std::string_view view() const { return {text, size}; }
};

template <size_t N>
constexpr ShortPiece short_piece(const char (&text)[N]) {
    // N counts the literal's terminator, so 16 allows 15 characters and one zero.
    static_assert(N <= 16, "a short piece holds at most 15 characters");
    ShortPiece piece{};
    for (size_t i = 0; i + 1 < N; ++i) piece.text[i] = text[i];
    piece.size = static_cast<uint8_t>(N - 1);
    return piece;
}

// Indexed by ShaderUsage, so the order must follow that enum: 5 is texcoord. The names become part
// of GLSL identifiers such as v_texcoord3, so a vertex output and a pixel input with the same
// usage and index get the same name and link to each other.
constexpr ShortPiece kUsageNames[] = {
    short_piece("position"),  short_piece("blendweight"), short_piece("blendindices"),
    short_piece("normal"),    short_piece("psize"),       short_piece("texcoord"),
    short_piece("tangent"),   short_piece("binormal"),    short_piece("tessfactor"),
    short_piece("positiont"), short_piece("color"),       short_piece("fog"),
    short_piece("depth"),     short_piece("sample")};
constexpr uint32_t kUsageCount = sizeof(kUsageNames) / sizeof(kUsageNames[0]);

// A source's modifier around its register, by modifier.
constexpr ShortPiece kSourcePrefixes[] = {
    short_piece(""),        short_piece("(-"),      short_piece("("),
    short_piece("(0.5 - "), short_piece("(2.0 * "), short_piece("(1.0 - 2.0 * "),
    short_piece("(1.0 - "), short_piece("(2.0 * "), short_piece("(-2.0 * "),
    short_piece(""),        short_piece(""),        short_piece("abs("),
    short_piece("(-abs(")};
// Paired with the prefix of the same index: modifier 3 turns r1 into (0.5 - r1), and 4 into (2.0 *
// r1 - 1.0). The parentheses let the result stand inside a larger expression. Entries 9 and 10 are
// empty places that keep the later indices in step, and both tables end at 12, so write_source
// must refuse larger modifiers before it looks here.
constexpr ShortPiece kSourceSuffixes[] = {
    short_piece(""),  short_piece(")"), short_piece(" - 0.5)"), short_piece(")"), short_piece(" - 1.0)"),
    short_piece(")"), short_piece(")"), short_piece(")"),       short_piece(")"), short_piece(""),
    short_piece(""),  short_piece(")"), short_piece("))")};

// A destination's shift by its field; empty where the field is invalid.
constexpr ShortPiece kShifts[16] = {
    short_piece(""), short_piece(" * 2.0"),   short_piece(" * 4.0"),  short_piece(" * 8.0"),
    short_piece(""), short_piece(""),         short_piece(""),        short_piece(""),
    short_piece(""), short_piece(""),         short_piece(""),        short_piece(""),
    short_piece(""), short_piece(" * 0.125"), short_piece(" * 0.25"), short_piece(" * 0.5")};

constexpr char kComponents[] = "xyzw";

// The components a swizzle picks, by swizzle, in rows of 8 so that any four
// from a row's start can be copied at once.
struct SwizzleTexts {
    // A copy starts at column 3 at the latest and takes 4 characters, so it ends within the 8;
    // columns 4 to 7 stay zero.
    char rows[256][8];
};
constexpr SwizzleTexts make_swizzle_texts() {
    SwizzleTexts t{};
    for (uint32_t swizzle = 0; swizzle < 256; ++swizzle) {
        // A component takes two bits, lowest first: 0xE4 is 11 10 01 00 in binary, which gives
        // xyzw, while 0x00 gives xxxx.
        for (uint32_t c = 0; c < 4; ++c) t.rows[swizzle][c] = kComponents[(swizzle >> (2 * c)) & 3];
    }
    return t;
}
constexpr SwizzleTexts kSwizzleTexts = make_swizzle_texts();

// A write mask as text, ".xz", by mask; the size counts the dot.
struct MaskText {
    char text[8];
    uint8_t size;
};
struct MaskTexts {
    MaskText masks[16];
};
constexpr MaskTexts make_mask_texts() {
    MaskTexts t{};
    for (uint32_t mask = 0; mask < 16; ++mask) {
        MaskText& m = t.masks[mask];
        // The dot is stored even for mask 0, so size - 1 is the number of components: mask 5 gives
        // .xz with size 3, mask 0 a lone dot with size 1. mask_count relies on this.
        m.text[m.size++] = '.';
        for (uint32_t c = 0; c < 4; ++c) {
            if (mask & (1u << c)) m.text[m.size++] = kComponents[c];
        }
    }
    return t;
}
constexpr MaskTexts kMaskTexts = make_mask_texts();

// The components wanted of a swizzled source: "xyzw", "xyz", "xy" or one of
// "x", "y", "z", "w", as the first component and the count.
struct Select {
    uint8_t start;
    uint8_t count;
    // Converts from a literal without a cast, so that a source can be written as S{0, "w"}. The
    // subtraction maps x, y and z to 0, 1 and 2; w, which precedes x in ASCII, gives -1, and -1 &
    // 3 is 3.
    constexpr Select(const char* components)
        : start(static_cast<uint8_t>((components[0] - 'x') & 3)), count(length(components)) {}

private:
    static constexpr uint8_t length(const char* text) {
        uint8_t n = 0;
        while (text[n]) ++n;
        return n;
    }
};

// The varyings every vertex program writes, and the position it writes.
const char kVaryingOutputs[] =
    "out vec4 v_color0;\nout vec4 v_color1;\nout vec4 v_texcoord0;\nout vec4 v_texcoord1;\n"
    "out vec4 v_texcoord2;\nout vec4 v_texcoord3;\nout vec4 v_texcoord4;\nout vec4 v_texcoord5;\n"
    "out vec4 v_texcoord6;\nout vec4 v_texcoord7;\nout vec4 v_fog0;\nvec4 o_pos;\n";
// A vertex program's main function up to its other outputs: the values of
// the varyings and the position when the program leaves them.
const char kVertexMainStart[] =
    "void main() {\n    o_pos = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    v_color0 = vec4(0.0, 0.0, 0.0, 1.0);\n    v_color1 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    v_texcoord0 = vec4(0.0, 0.0, 0.0, 1.0);\n    v_texcoord1 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    v_texcoord2 = vec4(0.0, 0.0, 0.0, 1.0);\n    v_texcoord3 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    v_texcoord4 = vec4(0.0, 0.0, 0.0, 1.0);\n    v_texcoord5 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    v_texcoord6 = vec4(0.0, 0.0, 0.0, 1.0);\n    v_texcoord7 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    v_fog0 = vec4(0.0, 0.0, 0.0, 1.0);\n";
// After the program's own main function: the colours clamped in the 2.x
// profiles, and gl_Position from the program's position, for the window's
// half-pixel offset and GL's depth range.
const char kVertexMainEnd2[] =
    "    shader_main();\n"
    "    v_color0 = clamp(v_color0, 0.0, 1.0);\n"
    "    v_color1 = clamp(v_color1, 0.0, 1.0);\n"
    "    gl_Position = vec4(o_pos.x + vs_half_pixel.x * o_pos.w, vs_half_pixel.y * o_pos.w - o_pos.y,\n"
    "                       2.0 * o_pos.z - o_pos.w, o_pos.w);\n";
// The 3.0 ending, without the colour clamp. y changes sign and z is remapped: with w = 1 and no
// offset, a position of (0.5, 0.5, 0.0) becomes (0.5, -0.5, -1.0), while a z of 1.0 stays 1.0.
const char kVertexMainEnd3[] =
    "    shader_main();\n"
    "    gl_Position = vec4(o_pos.x + vs_half_pixel.x * o_pos.w, vs_half_pixel.y * o_pos.w - o_pos.y,\n"
    "                       2.0 * o_pos.z - o_pos.w, o_pos.w);\n";

// Each decoded instruction starts as a copy of this one, which is a few
// vector moves where building it in place clears it with a string store.
const ShaderInstruction kBlankInstruction{};

// A register declared by usage (vertex inputs, vs_3_0 outputs, ps_3_0 inputs).
struct Semantic {
    // Separates an undeclared register from usage 0 with index 0, which is a real semantic,
    // position0.
    bool declared = false;
    uint8_t usage = 0;
    uint8_t index = 0;
};

// if and else are kept apart so that a second else for the same if is refused; the two loop kinds
// are apart so that endrep can't close a loop block, nor endloop a rep.
enum class Block : uint8_t { if_block, else_block, rep, loop };

// The float constants a program defines: the header walks them in order by
// their set bits instead of testing all 256.
class DefinedConstants {
public:
    // Index 70 is bit 6 of word 1. The index must be below 256; define() has checked it against
    // the profile's constant count, which is 256 at most.
    void set(uint32_t index) { words_[index >> 6] |= uint64_t{1} << (index & 63); }
    bool test(uint32_t index) const { return (words_[index >> 6] >> (index & 63)) & 1; }
    template <typename Each>
    void each(Each each_index) const {
        for (uint32_t word = 0; word < 4; ++word) {
            // bits & (bits - 1) drops the lowest set bit, so a round handles one defined constant
            // and the indices come out ascending.
            for (uint64_t bits = words_[word]; bits != 0; bits &= bits - 1)
                each_index(word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)));
        }
    }

private:
    uint64_t words_[4] = {};
};

// A text being written. Appends are inline with one capacity check; the body
// of a program is built from thousands of short pieces.
class Text {
public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    void reserve(size_t capacity) {
        // Never shrinks, and keeps the text already written.
        if (capacity > capacity_) grow(capacity);
    }
    void clear() { size_ = 0; }
    // Drops the buffer and its text together; a buffer at or under the limit keeps both.
    void release_above(size_t capacity) {
        if (capacity_ <= capacity) return;
        data_.reset();
        size_ = 0;
        capacity_ = 0;
    }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    const char* data() const { return data_.get(); }
    operator std::string_view() const { return {data_.get(), size_}; }

    // Room for `count` more characters: where to write them. `commit` then
    // takes the end of what was written.
    char* room(size_t count) {
        // The size does not change until commit. An append between the two calls would overwrite
        // what was written here, or move the buffer and leave the pointer dangling, and grow
        // copies committed text alone.
        if (size_ + count > capacity_) grow(size_ + count);
        return data_.get() + size_;
    }
    // end must point into the current buffer, at or after the pointer room() gave, since the size
    // is its distance from the start.
    void commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }

    // Inlined so that a literal's length is a constant and its copy a few moves.
    __attribute__((always_inline)) void append(const char* text, size_t count) {
        // An empty text may come with a null pointer, which memcpy must not be given.
        if (count == 0) return;
        if (size_ + count > capacity_) grow(size_ + count);
        std::memcpy(data_.get() + size_, text, count);
        size_ += count;
    }
    void append(size_t count, char c) {
        if (size_ + count > capacity_) grow(size_ + count);
        std::memset(data_.get() + size_, c, count);
        size_ += count;
    }
    __attribute__((always_inline)) Text& operator+=(char c) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = c;
        return *this;
    }
    // Literals: the length is known where they are written.
    template <size_t N>
    Text& operator+=(const char (&text)[N]) {
        // N counts the terminator, so an array passed here must be a literal filled to its end,
        // not a partly used buffer.
        append(text, N - 1);
        return *this;
    }
    Text& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }

private:
    __attribute__((noinline)) void grow(size_t needed) {
        // Doubling keeps the number of copies small over many appends: an empty text that needs 10
        // characters gets 256, and when those are used up, 768.
        const size_t capacity = std::max(needed, capacity_ * 2 + 256);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Opcodes the token stream has that the translator does not take: 1.x
// pixel programs' phase, texcoord and bem.
bool supported(const ShaderInstruction& ins) {
    // The opcode table knows these three, so the decoder reads them as ordinary instructions.
    // Testing here lets decode() refuse them at once, before any text is written.
    return ins.opcode != kOpPhase && ins.opcode != kOpTexCoord && ins.opcode != kOpBem;
}

inline char* write_piece(char* p, const ShortPiece& piece) {
    // Copies all 16 bytes whatever the size, so p needs 16 bytes of room. The returned pointer
    // lies just past the text, and the next write covers the padding.
    std::memcpy(p, piece.text, sizeof(piece.text));
    return p + piece.size;
}

template <size_t N>
inline char* write_text(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Spaces of an indentation, written whole when it is short, with 32
// characters of room.
inline char* write_indent(char* p, size_t count) {
    static constexpr char kSpaces[32 + 1] = "                                ";
    // This branch writes 32 spaces even for a count of 4, so the caller must have 32 characters
    // free. A depth of 8 is the last that takes it.
    if (count <= 32) {
        std::memcpy(p, kSpaces, 32);
    } else {
        std::memset(p, ' ', count);
    }
    return p + count;
}

// At most 10 characters.
inline char* write_uint(char* p, uint32_t value) {
    // Register numbers are nearly always one or two digits.
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    if (value < 100) {
        p[0] = static_cast<char>('0' + value / 10);
        p[1] = static_cast<char>('0' + value % 10);
        return p + 2;
    }
    // The largest value, 4294967295, fills the 10 characters exactly.
    return std::to_chars(p, p + 10, value).ptr;
}

template <typename Out>
void append_uint(Out& s, uint32_t value) {
    char text[10];
    s.append(text, static_cast<size_t>(write_uint(text, value) - text));
}

template <typename Out>
void append_int(Out& s, int32_t value) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof(text), value);
    s.append(text, static_cast<size_t>(result.ptr - text));
}

// The head of a loop counted by the register's x, at most kMaxLoopCount
// times, up to its increment: "for (int rep3 = 0; rep3 < min(r.x, 255); ++rep3".
template <typename Out, typename Source>
void append_counted_for(Out& s, const char* counter, uint32_t serial, const Source& count) {
    // The closing parenthesis is left to the caller, so a loop can add its own step to the
    // increment. The serial keeps the counters of nested loops apart, and a count of 0 or less
    // runs no round.
    s += "for (int ";
    s += counter;
    append_uint(s, serial);
    s += " = 0; ";
    s += counter;
    append_uint(s, serial);
    s += " < min(";
    s += count;
    s += ".x, ";
    append_uint(s, kMaxLoopCount);
    s += "); ++";
    s += counter;
    append_uint(s, serial);
}

// A float literal GLSL reads back to the same value; infinities and NaNs by
// their bits.
template <typename Out>
void append_float(Out& s, uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    // An exponent field of all ones marks infinity or NaN, for which GLSL has no literal. Positive
    // infinity, 0x7F800000, comes out as uintBitsToFloat(2139095040u).
    if ((bits & 0x7F800000u) == 0x7F800000u) {
        s += "uintBitsToFloat(";
        append_uint(s, bits);
        s += "u)";
        return;
    }
    // Quarters below 10000 in magnitude, as most constants are, have this
    // text as their shortest form; written without the general search.
    const float quarters = value * 4.0f;
    // The range is tested before the cast to an integer, which is undefined for values that don't
    // fit. Negative zero is left to the general path, as an integer 0 would lose its sign.
    if (quarters > -40000.0f && quarters < 40000.0f && !(quarters == 0.0f && (bits >> 31))) {
        const int32_t whole_quarters = static_cast<int32_t>(quarters);
        // -1.5 is -6 quarters: a minus sign, then 6 / 4 = 1 and the fraction at 6 % 4 = 2, giving
        // -1.5. 0.1 is no whole number of quarters and goes on to the general path.
        if (static_cast<float>(whole_quarters) == quarters) {
            static constexpr std::string_view kFractions[4] = {".0", ".25", ".5", ".75"};
            const uint32_t magnitude =
                static_cast<uint32_t>(whole_quarters < 0 ? -whole_quarters : whole_quarters);
            if (whole_quarters < 0) s += '-';
            append_uint(s, magnitude / 4);
            s += kFractions[magnitude % 4];
            return;
        }
    }
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    std::string_view literal(text, result.ptr - text);
    s += literal;
    // The shortest form of 123456 has neither a point nor an exponent and would read as an integer
    // in GLSL, so it becomes 123456.0.
    if (literal.find_first_of(".e") == std::string_view::npos) s += ".0";
}

// "v_" and the usage's name and index: at most 2 + 15 + 2 characters.
std::string varying_name(uint32_t usage, uint32_t index) {
    // usage must be below kUsageCount, as it indexes the name table; declare_semantic has checked
    // this for declared registers.
    char text[32] = {'v', '_'};
    return std::string(text, write_uint(write_piece(text + 2, kUsageNames[usage]), index));
}

// The room a translation works in, kept by each thread between its
// translations so that loading many shaders allocates it once.
struct TranslationRoom {
    // The decoded stream, the main body, the subroutines, and the value being written. clear()
    // keeps the allocations. A Translator works on these by reference, so one room serves one
    // translation at a time.
    std::vector<ShaderInstruction> instructions;
    Text main;
    Text functions;
    Text value;

    void clear() {
        instructions.clear();
        main.clear();
        functions.clear();
        value.clear();
    }
    // Room grown for an unusually large program is not kept.
    void trim() {
        constexpr size_t kKept = 64 * 1024;
        // Swapping with an empty vector frees the memory, which clear() would keep. The limit of
        // 64 KiB applies to each of the four buffers by itself.
        if (instructions.capacity() * sizeof(ShaderInstruction) > kKept)
            std::vector<ShaderInstruction>().swap(instructions);
        main.release_above(kKept);
        functions.release_above(kKept);
        value.release_above(kKept);
    }
};

class Translator {
public:
    // Copies none of its input: the bytes, the result and the room must outlive the translator.
    // size / 4 drops an incomplete last token.
    Translator(const uint8_t* bytes, size_t size, ShaderTranslation& out, TranslationRoom& room,
               uint32_t shadow_samplers, uint32_t empty_samplers)
        : bytes_(bytes),
          token_count_(size / 4),
          out_(out),
          instructions_(room.instructions),
          main_(room.main),
          functions_(room.functions),
          value_(room.value),
          shadow_samplers_(shadow_samplers),
          empty_samplers_(empty_samplers) {}

    // decode() reads the whole stream first, so a definition or declaration also counts for
    // instructions that stand before it. assemble() has no failure path, and the result is filled
    // there and not earlier.
    bool run() {
        if (!decode()) return false;
        if (!emit_body()) return false;
        if (!check_calls()) return false;
        assemble();
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // The first failure is worded; later ones, met on the way out, leave it in place. The
        // constant false lets callers return the call itself, while methods that return a pointer
        // or a text call it and then give null or an empty text. Messages are cut at 255
        // characters.
        if (!failed_) {
            char text[256];
            va_list args;
            va_start(args, format);
            std::vsnprintf(text, sizeof(text), format, args);
            va_end(args);
            error_ = text;
            failed_ = true;
        }
        return false;
    }

    uint32_t token(size_t index) const {
        // Built byte by byte, so the stream is read as little-endian whatever the machine, and
        // needs no alignment.
        const uint8_t* p = bytes_ + index * 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    bool vertex() const { return profile_->stage == ShaderStage::vertex; }
    const char* stage_prefix() const { return vertex() ? "vs_" : "ps_"; }

    // ---- Decoding: tokens into instructions, checking the stream's shape.

    bool decode_version() {
        if (token_count_ == 0) return fail("the stream holds no version token");
        const uint32_t version = token(0);
        // 0xFFFE0300 splits into the vertex prefix 0xFFFE0000, major 3 and minor 0, which is
        // vs_3_0. The checks and writers that follow read profile_, so this step must come first.
        const uint32_t prefix = version & 0xFFFF0000u;
        const uint8_t major = (version >> 8) & 0xFF;
        const uint8_t minor = version & 0xFF;
        for (const Profile& profile : kProfiles) {
            const uint32_t expected =
                profile.stage == ShaderStage::vertex ? kVertexVersionPrefix : kPixelVersionPrefix;
            if (prefix == expected && profile.major == major && profile.minor == minor) {
                profile_ = &profile;
                return true;
            }
        }
        return fail(
            "version token 0x%08X is none of the profiles vs_2_0, vs_2_a, vs_3_0, ps_2_0, "
            "ps_2_a, ps_2_b, ps_3_0",
            version);
    }

    // The decoder's fault in this translator's words, after what the
    // operands read before it break: a fault inside an instruction the
    // translator does not take, or inside a dcl or def of the wrong length,
    // is named as that.
    bool decode_fault(const ShaderTokenDecoder& decoder, const ShaderInstruction& ins) {
        // ins holds what the decoder read before it stopped. The order of the tests matters: an
        // unknown opcode has a null info, so it must be reported before a message that uses
        // ins.info->name, and an instruction running past the stream before its length is judged.
        const ShaderDecodeError& e = decoder.error();
        const bool inside =
            e.fault != ShaderDecodeFault::no_end && e.fault != ShaderDecodeFault::comment_past_end;
        if (inside && (!ins.info || !supported(ins)))
            return fail("unknown or unsupported opcode %u at token %zu", ins.opcode, ins.at);
        if (e.fault == ShaderDecodeFault::instruction_past_end)
            return fail("the stream ends inside %s at token %zu", ins.info->name, ins.at);
        if (inside && ins.opcode == kOpDcl && ins.length != 2)
            return fail("dcl at token %zu has %u tokens, not 2", ins.at, ins.length);
        const uint32_t values = ins.opcode == kOpDefB ? 1 : 4;
        const bool definition = ins.opcode == kOpDef || ins.opcode == kOpDefI || ins.opcode == kOpDefB;
        if (inside && definition && ins.length != 1 + values)
            return fail("%s at token %zu has %u tokens, not %u", ins.info->name, ins.at, ins.length,
                        1 + values);
        // An invalid operand read before the break is reported ahead of the break itself;
        // check_operands has then already worded the failure.
        if (inside && !check_operands(ins, true)) return false;
        switch (e.fault) {
            case ShaderDecodeFault::no_end:
                return fail("the stream ends without its end token");
            case ShaderDecodeFault::comment_past_end:
                return fail("a comment of %u tokens at token %zu runs past the end of the stream", e.length,
                            e.at);
            case ShaderDecodeFault::not_parameter:
                return fail("token %zu is not a parameter token", e.at);
            case ShaderDecodeFault::operands_missing:
                if (e.part == ShaderOperandPart::destination)
                    return fail("an instruction at token %zu lacks its destination", ins.at + 1);
                if (e.part == ShaderOperandPart::predicate)
                    return fail("a predicated instruction at token %zu lacks p0", ins.at);
                if (e.part == ShaderOperandPart::address)
                    return fail("a relative source at token %zu lacks its address token", e.at);
                return fail("%s at token %zu has %u sources, not %u", ins.info->name, ins.at,
                            ins.source_count, ins.info->sources);
            // Reached for operands_left_over; unknown opcodes and instructions past the end were
            // answered above.
            default:
                return sources_left_over(decoder, ins);
        }
    }

    // Tokens past an instruction's sources, read on as sources: the fault is
    // the first that is no source, or the count they come to.
    bool sources_left_over(const ShaderTokenDecoder& decoder, const ShaderInstruction& ins) {
        // Steps over the tokens already read to the first one left over. A mov at token 10 with
        // one-token operands and length 3 has p = 13 and end = 14, so one more source is counted
        // and the message says 2 sources, not 1.
        size_t p = ins.at + 1 + (ins.has_destination ? ins.destination.tokens() : 0) +
                   (ins.predicated ? ins.predicate.tokens() : 0);
        for (uint32_t i = 0; i < ins.source_count; ++i) p += ins.sources[i].tokens();
        const size_t end = ins.at + 1 + ins.length;
        uint32_t count = ins.source_count;
        while (p < end) {
            // Four is the most sources an instruction can hold, so a fifth ends the count.
            if (count == 4) return fail("%s at token %zu has too many sources", ins.info->name, ins.at);
            ShaderOperand op;
            op.token = decoder.token(p);
            op.at = static_cast<uint32_t>(p++);
            if (!(op.token & kParamTokenBit)) return fail("token %u is not a parameter token", op.at);
            if (!check_modifier(op)) return false;
            if (op.relative()) {
                if (p >= end) return fail("a relative source at token %u lacks its address token", op.at);
                op.address = decoder.token(p++);
                if (!(op.address & kParamTokenBit)) return fail("token %zu is not a parameter token", p - 1);
                if (!check_address(op)) return false;
            }
            ++count;
        }
        return fail("%s at token %zu has %u sources, not %u", ins.info->name, ins.at, count,
                    ins.info->sources);
    }

    bool check_modifier(const ShaderOperand& op) {
        const uint32_t modifier = op.modifier();
        if (modifier == kSrcDz || modifier == kSrcDw)
            return fail("the _dz and _dw source modifiers belong to 1.x pixel programs");
        // kSrcNot passes here because a predicate may carry it; write_source refuses it on a float
        // source.
        if (modifier > kSrcNot) return fail("unknown source modifier %u at token %u", modifier, op.at);
        return true;
    }

    bool check_address(const ShaderOperand& op) {
        const uint32_t relative_type = op.relative_type();
        // Vertex programs may index by a0 or aL, pixel programs by aL alone.
        const bool address = vertex() && relative_type == kRegAddress && op.relative_index() == 0;
        if (!address && relative_type != kRegLoop)
            return fail("a relative address at token %u is neither a0 nor aL", op.at + 1);
        return true;
    }

    // A source's modifier, then its address; an operand the decoder stopped
    // inside (partial) only as far as it was read.
    bool check_source(const ShaderOperand& op, bool partial) {
        // Zero means the operand was not read: a token the decoder accepts has its marker bit set
        // and so is not zero. The same reasoning lets a zero address below mean a missing address
        // token.
        if (op.token == 0) return true;
        if (!check_modifier(op)) return false;
        if (!op.relative() || (partial && op.address == 0)) return true;
        return check_address(op);
    }

    // What the decoder leaves to the profile, operand by operand: relative
    // destinations, predication, and the sources' modifiers and addresses.
    // partial: the decoder stopped inside the instruction; only what it read
    // is checked.
    bool check_operands(const ShaderInstruction& ins, bool partial = false) {
        if (ins.has_destination && ins.destination.relative())
            return fail("relative addressing of a destination is not supported");
        // These four have no sources, and their raw values in data follow no operand rules, so the
        // destination is the one thing to check.
        if (ins.opcode == kOpDcl || ins.opcode == kOpDef || ins.opcode == kOpDefI || ins.opcode == kOpDefB)
            return true;
        if (ins.predicated) {
            // The decoder stopped in the destination, so the predicate after it was not reached.
            if (partial && ins.has_destination && ins.destination.token == 0) return true;
            if (!profile_->dynamic) return fail("%s has no predication", profile_->name);
            if (!check_source(ins.predicate, partial)) return false;
            // A predicate that was not read, or lacks its address token, can't be judged further.
            // Without this exit its blank type would be reported as the fault instead of the break
            // in the stream.
            if (partial &&
                (ins.predicate.token == 0 || (ins.predicate.relative() && ins.predicate.address == 0)))
                return true;
            if (ins.predicate.type() != kRegPredicate)
                return fail("predicate at token %zu is not p0", ins.at);
        }
        for (uint32_t i = 0; i < ins.source_count; ++i) {
            if (!check_source(ins.sources[i], false)) return false;
        }
        // The source the decoder stopped inside.
        return !partial || ins.source_count == 4 || check_source(ins.sources[ins.source_count], true);
    }

    // Room for the instructions: at most one a token after the leading
    // comment (the constant table), and no more than most programs need, so
    // that the list is sized once without walking the stream twice.
    size_t instruction_room() const {
        // A leading comment of 50 tokens puts pos at 52, so a stream of 100 tokens reserves room
        // for 48 instructions. The figure is a hint: a program with more than 512 makes the list
        // grow as usual.
        size_t pos = 1;
        if (pos < token_count_ && (token(pos) & kOpcodeMask) == kOpComment)
            pos += 1 + ((token(pos) & kCommentLengthMask) >> kCommentLengthShift);
        return pos < token_count_ ? std::min<size_t>(token_count_ - pos, 512) : 0;
    }

    bool decode() {
        if (!decode_version()) return false;
        instructions_.reserve(instruction_room());
        ShaderTokenDecoder decoder(bytes_, token_count_ * 4);
        while (true) {
            // The instruction is decoded in place in the list. A comment, the end or a fault gives
            // its slot back below. The reference must not be used after the next emplace_back,
            // which may move the list.
            ShaderInstruction& ins = instructions_.emplace_back(kBlankInstruction);
            const ShaderTokenDecoder::Step step = decoder.next(ins);
            if (step == ShaderTokenDecoder::Step::instruction) {
                if (!supported(ins))
                    return fail("unknown or unsupported opcode %u at token %zu", ins.opcode, ins.at);
                if (ins.opcode == kOpDcl) {
                    // check_operands runs first because it refuses a relative destination, whose
                    // index alone would not tell which register is meant.
                    if (!check_operands(ins) || !declare_register(ins)) return false;
                } else if (ins.opcode == kOpDef || ins.opcode == kOpDefI || ins.opcode == kOpDefB) {
                    if (!check_operands(ins) || !define(ins)) return false;
                } else if (!check_operands(ins)) {
                    return false;
                }
                continue;
            }
            if (step == ShaderTokenDecoder::Step::fault) {
                // The message must be made before pop_back destroys ins.
                decode_fault(decoder, ins);
                instructions_.pop_back();
                return false;
            }
            instructions_.pop_back();
            if (step == ShaderTokenDecoder::Step::end) {
                // The decoder stops at a token whose low 16 bits are 0xFFFF; here the upper 16
                // bits must be zero as well.
                if (decoder.token(decoder.item()) != kOpEnd)
                    return fail("the end token at %zu carries other bits", decoder.item());
                break;
            }
        }
        return true;
    }

    // ---- Declarations and definitions, known before the body is written.

    // A def, defi or defb.
    bool define(const ShaderInstruction& ins) {
        const ShaderOperand& d = ins.destination;
        switch (ins.opcode) {
            case kOpDef:
                // The limit is the profile's own, so def c40 is accepted in vs_2_0 with its 256
                // constants and refused in ps_2_0 with its 32.
                if (d.type() != kRegConst || d.index() >= profile_->float_constants)
                    return fail("def at token %zu names no float constant of %s", ins.at, profile_->name);
                // A second def of the same constant replaces the first. The values are kept as raw
                // bits and become text in append_float, which therefore sees infinities and NaNs
                // unchanged.
                float_defined_.set(d.index());
                std::memcpy(float_values_[d.index()], ins.data, sizeof(float_values_[d.index()]));
                return true;
            case kOpDefI:
                if (d.type() != kRegConstInt || d.index() >= kShaderIntConstants)
                    return fail("defi at token %zu names no integer constant", ins.at);
                int_defined_[d.index()] = true;
                std::memcpy(int_values_[d.index()], ins.data, sizeof(int_values_[d.index()]));
                return true;
            case kOpDefB:
                if (d.type() != kRegConstBool || d.index() >= kShaderBoolConstants)
                    return fail("defb at token %zu names no boolean constant", ins.at);
                bool_defined_[d.index()] = true;
                // A value token counts as true when it is not zero.
                bool_values_[d.index()] = ins.data[0] != 0;
                return true;
            default:
                return true;
        }
    }

    bool declare_semantic(Semantic& semantic, uint32_t usage_token, const char* what, uint32_t index) {
        // The usage field can hold 0 to 31 while 14 usages have a name. The usage later indexes
        // kUsageNames and input_semantics_, so a larger one must be stopped here, before it is
        // stored.
        const uint32_t usage = usage_token & kDclUsageMask;
        const uint32_t usage_index = (usage_token & kDclUsageIndexMask) >> kDclUsageIndexShift;
        if (usage >= kUsageCount) return fail("dcl of %s%u has unknown usage %u", what, index, usage);
        if (semantic.declared)
            return fail("%s%u is declared twice (packed registers are not supported)", what, index);
        semantic.declared = true;
        semantic.usage = static_cast<uint8_t>(usage);
        semantic.index = static_cast<uint8_t>(usage_index);
        return true;
    }

    bool declare_register(const ShaderInstruction& ins) {
        const ShaderOperand& d = ins.destination;
        const uint32_t usage_token = ins.data[0];
        switch (d.type()) {
            case kRegSampler: {
                if (d.index() >= profile_->samplers)
                    return fail("s%u is beyond %s's %u samplers", d.index(), profile_->name,
                                profile_->samplers);
                // Zero is not among the accepted types, which lets a 0 in sampler_types_ mean that
                // the sampler is not declared.
                const uint32_t type = (usage_token & kDclTextureTypeMask) >> kDclTextureTypeShift;
                if (type != kSampler2d && type != kSamplerCube && type != kSamplerVolume)
                    return fail("s%u is declared with unknown texture type %u", d.index(), type);
                sampler_types_[d.index()] = static_cast<uint8_t>(type);
                return true;
            }
            case kRegInput:
                if (d.index() >= profile_->inputs)
                    return fail("v%u is beyond %s's %u inputs", d.index(), profile_->name, profile_->inputs);
                // The inputs of 2.x pixel programs are the two colours by register number, so
                // their dcl leaves nothing to record, and write_float_register names them without
                // a semantic.
                if (vertex() || profile_->major >= 3) {
                    if (!declare_semantic(inputs_[d.index()], usage_token, "v", d.index())) return false;
                    const Semantic& s = inputs_[d.index()];
                    // One bit for each usage index, 0 to 15, tells at once whether another input
                    // has this semantic. The registers are searched only then, to name the other
                    // one. Two equal semantics would give two GLSL inputs the same name.
                    const uint16_t bit = static_cast<uint16_t>(1u << (s.index & 15));
                    if (input_semantics_[s.usage] & bit) {
                        for (uint32_t i = 0; i < 16; ++i) {
                            if (i != d.index() && inputs_[i].declared && inputs_[i].usage == s.usage &&
                                inputs_[i].index == s.index)
                                return fail("v%u and v%u have the same usage", i, d.index());
                        }
                    }
                    input_semantics_[s.usage] |= bit;
                    inputs_declared_ |= 1u << d.index();
                    name_input(d.index());
                }
                return true;
            case kRegAddress:
                // break leads to the failure after the switch: t# can be declared in 2.x pixel
                // programs alone.
                if (vertex() || profile_->major >= 3) break;
                if (d.index() >= 8)
                    return fail("t%u is beyond %s's 8 texture coordinates", d.index(), profile_->name);
                return true;
            case kRegOutput:
                if (!vertex() || profile_->major < 3) break;
                if (d.index() >= profile_->outputs)
                    return fail("o%u is beyond %s's %u outputs", d.index(), profile_->name,
                                profile_->outputs);
                return declare_semantic(outputs_[d.index()], usage_token, "o", d.index());
            case kRegMisc:
                if (vertex() || profile_->major < 3) break;
                // Nothing to record: vpos and vface are declared in the GLSL when the body reads
                // them, whether or not they had a dcl.
                if (d.index() > 1) return fail("misc register %u is neither vPos nor vFace", d.index());
                return true;
            default:
                break;
        }
        return fail("dcl at token %zu declares a register %s does not declare", ins.at, profile_->name);
    }

    // ---- Operands.

    const char* register_letter(uint32_t type) const {
        // Serves the messages. The names used in the GLSL come from write_float_register,
        // write_destination and the two put_ methods, and may differ from these.
        switch (type) {
            case kRegTemp:
                return "r";
            case kRegInput:
                return "v";
            case kRegConst:
                return "c";
            case kRegAddress:
                return vertex() ? "a" : "t";
            case kRegConstInt:
                return "i";
            case kRegConstBool:
                return "b";
            case kRegSampler:
                return "s";
            case kRegLoop:
                return "aL";
            case kRegPredicate:
                return "p";
            default:
                return "register type ";
        }
    }

    bool beyond(const ShaderOperand& op, uint32_t limit, const char* what) {
        return fail("%s%u is beyond %s's %u %s", register_letter(op.type()), op.index(), profile_->name,
                    limit, what);
    }

    char* write_stage_prefix(char* p) const {
        std::memcpy(p, stage_prefix(), 3);  // "vs_" or "ps_"
        return p + 3;
    }

    // The name of a float register read as a source; row offsets the register
    // (the rows of a matrix instruction). Null, failed, for a register that
    // can't be read. Inlined into the source writer.
    __attribute__((always_inline)) char* write_float_register(char* p, const ShaderOperand& op,
                                                              uint32_t row) {
        // The limits below are tested with the row added, so a matrix that runs past the constants
        // is refused: in vs_2_0 an m4x4 starting at c254 fails at row 2, which would be c256.
        const uint32_t index = op.index() + row;
        if (op.relative() && op.type() != kRegConst) {
            fail("relative addressing of %s registers is not supported", register_letter(op.type()));
            return nullptr;
        }
        switch (op.type()) {
            case kRegTemp:
                if (index >= profile_->temps) {
                    beyond(op, profile_->temps, "temporary registers");
                    return nullptr;
                }
                // The bit makes assemble() declare the register. temps is 32 at most, so the shift
                // stays within the word.
                temps_used_ |= 1u << index;
                *p = 'r';
                return write_uint(p + 1, index);
            case kRegInput:
                if (index >= profile_->inputs) {
                    beyond(op, profile_->inputs, "inputs");
                    return nullptr;
                }
                if (vertex() || profile_->major >= 3) {
                    if (!inputs_[index].declared) {
                        fail("v%u is read but not declared", index);
                        return nullptr;
                    }
                    return write_input_name(p, index);
                }
                // v0 and v1 of a 2.x pixel program are v_color0 and v_color1, which a vertex
                // program's main function here sets even if the program itself does not.
                return write_varying(p, kUsageColor, index);
            case kRegConst:
                if (index >= profile_->float_constants) {
                    beyond(op, profile_->float_constants, "float constants");
                    return nullptr;
                }
                // A relative read goes through a function, as in vs_c_at(12 + a0.x), since the
                // index is known only at run time: it may fall outside the array, or on a constant
                // the program defines. The flags make assemble() declare the function and the
                // register it counts by.
                if (op.relative()) {
                    relative_constants_ = true;
                    p = write_uint(write_text(write_stage_prefix(p), "c_at("), index);
                    if (op.relative_type() == kRegLoop) {
                        loop_used_ = true;
                        return write_text(p, " + aL)");
                    }
                    address_used_ = true;
                    p = write_text(p, " + a0.");
                    p[0] = kComponents[op.relative_component()];
                    p[1] = ')';
                    return p + 2;
                }
                // A constant the program defines is the GLSL constant C5 in place of the uniform
                // vs_c[5], so a uniform value set for that register has no effect on the read.
                if (float_defined_.test(index)) {
                    *p = 'C';
                    return write_uint(p + 1, index);
                }
                p = write_uint(write_text(write_stage_prefix(p), "c["), index);
                *p = ']';
                return p + 1;
            case kRegAddress:
                if (vertex() || profile_->major >= 3) break;
                if (index >= 8) {
                    beyond(op, 8, "texture coordinates");
                    return nullptr;
                }
                return write_varying(p, kUsageTexCoord, index);
            case kRegMisc:
                if (vertex() || profile_->major < 3 || index > 1) break;
                if (index == 0) {
                    vpos_used_ = true;
                    return write_text(p, "vpos");
                }
                // vface and vpos are globals that main() fills before shader_main() runs; the
                // flags make assemble() write both the declaration and the filling.
                vface_used_ = true;
                return write_text(p, "vface");
            default:
                break;
        }
        fail("%s%u can't be read as a float source in %s", register_letter(op.type()), op.index(),
             profile_->name);
        return nullptr;
    }

    // Room for the longest source: a modifier's prefix (13) and suffix (7),
    // a relative constant (19), a swizzle (5), and a short piece's padding.
    static constexpr size_t kLongestSource = 64;

    // A source with its swizzle and modifier; `select` names the components
    // wanted of the swizzled value ("xyzw", "xyz", "w"...). Null, failed, for
    // a source that can't be read. Out of line: the values of every
    // instruction share this one copy.
    __attribute__((noinline)) char* write_source(char* p, const ShaderOperand& op, Select select,
                                                 uint32_t row) {
        // Most sources have no modifier: they skip its texts.
        const uint32_t modifier = op.modifier();
        if (modifier != kSrcNone) {
            // These have no text to write: 9 and 10 are empty entries, and 13 and above lie past
            // the end of the tables.
            if (modifier > kSrcAbsNeg || modifier == kSrcDz || modifier == kSrcDw) {
                fail("source modifier %u does not apply to a float source", modifier);
                return nullptr;
            }
            p = write_piece(p, kSourcePrefixes[modifier]);
        }
        p = write_float_register(p, op, row);
        if (!p) return nullptr;
        // The swizzle is left out when it would read .xyzw. Otherwise four characters from the
        // selection's start are copied and p moves past those wanted: with swizzle .yzxw,
        // selecting xyz gives .yzx and selecting w gives .w.
        if (!(select.count == 4 && op.swizzle() == kSwizzleIdentity)) {
            *p = '.';
            std::memcpy(p + 1, kSwizzleTexts.rows[op.swizzle()] + select.start, 4);
            p += 1 + select.count;
        }
        return modifier == kSrcNone ? p : write_piece(p, kSourceSuffixes[modifier]);
    }

    // Empty when the source can't be read.
    std::string src(const ShaderOperand& op, Select select = "xyzw", uint32_t row = 0) {
        // kLongestSource already counts the padding of write_source's fixed-size copies, so the
        // buffer needs nothing beyond it.
        char text[kLongestSource];
        const char* end = write_source(text, op, select, row);
        return end ? std::string(text, static_cast<size_t>(end - text)) : std::string();
    }

    // Pieces of an instruction's value: texts, and sources by their index.
    struct S {
        // Must be below the instruction's source_count: a blank operand has token 0, which would
        // be written as register r0.
        uint32_t index;
        Select select = "xyzw";
    };
    template <size_t N>
    static constexpr size_t room_for(const char (&)[N]) {
        return N - 1;
    }
    static size_t room_for(std::string_view text) { return text.size(); }
    // A source's text isn't known until it is written, so the most it can take is counted.
    static constexpr size_t room_for(S) { return kLongestSource; }

    template <size_t N>
    char* write(char* p, const ShaderInstruction&, const char (&text)[N]) {
        return write_text(p, text);
    }
    char* write(char* p, const ShaderInstruction&, std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    char* write(char* p, const ShaderInstruction& ins, S source) {
        return write_source(p, ins.sources[source.index], source.select, 0);
    }

    // The value, written in room made once for all its pieces; empty, failed,
    // when a source can't be read.
    template <typename... Pieces>
    const Text& expr(const ShaderInstruction& ins, const Pieces&... pieces) {
        // The pieces are written left to right, and a null from one stops the rest. In a vertex
        // program mul r0, r1, c2 has the pieces a, " * " and b: 64 + 3 + 64 characters of room,
        // and the text r1 * vs_c[2]. The reference returned is value_ itself, so the next value
        // written replaces it.
        value_.clear();
        char* p = value_.room((room_for(pieces) + ...));
        ((p = p ? write(p, ins, pieces) : nullptr), ...);
        // On failure value_ stays empty. assign() may still write a line from it, but failed_ is
        // set by then, so emit_body stops and the text is not used.
        if (p) value_.commit(p);
        return value_;
    }

    // A declared input's name, "a_normal0" (vertex) or "v_texcoord3" (pixel),
    // written when it is declared: at most 18 characters, with 24 of room.
    struct InputName {
        char text[24];
        uint8_t size;
    };

    void name_input(uint32_t reg) {
        const Semantic& semantic = inputs_[reg];
        InputName& name = input_names_[reg];
        // The usage name's 16-byte copy starts at 2 and ends at 18 of the 24, and the index, from
        // a 4-bit field, has two digits at most.
        char* p = name.text;
        p[0] = vertex() ? 'a' : 'v';
        p[1] = '_';
        p = write_uint(write_piece(p + 2, kUsageNames[semantic.usage]), semantic.index);
        name.size = static_cast<uint8_t>(p - name.text);
    }

    char* write_input_name(char* p, uint32_t reg) const {
        const InputName& name = input_names_[reg];
        // Copies all 24 bytes, padding included, so the target needs that much room after p even
        // for a short name.
        std::memcpy(p, name.text, sizeof(name.text));
        return p + name.size;
    }

    std::string input_name(uint32_t reg) const {
        char text[32];
        return std::string(text, write_input_name(text, reg));
    }

    char* write_varying(char* p, uint32_t usage, uint32_t index) {
        // v1 sets bit 1 and t3 sets bit 5; assemble_pixel_interface declares a 2.x program's
        // inputs from these bits.
        varyings_read_ |= 1ull << (usage == kUsageColor ? index : 2 + index);
        p = usage == kUsageColor ? write_text(p, "v_color") : write_text(p, "v_texcoord");
        return write_uint(p, index);
    }

    // A boolean condition: b#, or p0 with its replicate swizzle and not.
    template <typename Out>
    bool put_condition(Out& s, const ShaderOperand& op) {
        if (op.type() == kRegConstBool) {
            if (op.index() >= kShaderBoolConstants)
                return beyond(op, kShaderBoolConstants, "boolean constants");
            // A boolean the program defines is written as a literal, and the others as an element
            // of the stage's uniform array, such as vs_b[2].
            if (bool_defined_[op.index()]) {
                s += bool_values_[op.index()] ? "true" : "false";
            } else {
                s.append(stage_prefix(), 3);  // "vs_" or "ps_"
                s += "b[";
                append_uint(s, op.index());
                s += ']';
            }
            return true;
        }
        if (op.type() == kRegPredicate) {
            if (!profile_->dynamic) return fail("%s has no predicate register", profile_->name);
            if (op.index() != 0) return fail("p%u is not a predicate register", op.index());
            predicate_used_ = true;
            if (op.modifier() == kSrcNot) s += '!';
            s += "p0.";
            // A condition is a single component, so the first one of the swizzle is taken: !p0.y
            // for a negated predicate with swizzle .yyyy.
            s += kComponents[op.swizzle() & 3];
            return true;
        }
        return fail("%s%u is no condition", register_letter(op.type()), op.index());
    }

    template <typename Out>
    bool put_int_register(Out& s, const ShaderOperand& op) {
        if (op.type() != kRegConstInt)
            return fail("%s%u is no integer constant", register_letter(op.type()), op.index());
        if (op.index() >= kShaderIntConstants) return beyond(op, kShaderIntConstants, "integer constants");
        // Written without a component: rep and loop add .x, .y or .z themselves, as in I3.x for a
        // defined constant and ps_i[3].x for a uniform one.
        if (int_defined_[op.index()]) {
            s += 'I';
            append_uint(s, op.index());
        } else {
            s.append(stage_prefix(), 3);  // "vs_" or "ps_"
            s += "i[";
            append_uint(s, op.index());
            s += ']';
        }
        return true;
    }

    // ---- Destinations.

    enum class Kind { floating, integer, boolean };

    // The destination's register, at most 18 characters with a short piece's
    // padding. Null, failed, for a register that can't be written.
    char* write_destination(char* p, const ShaderOperand& op, Kind& kind) {
        // kind tells assign() whether the register takes integers, as a0 does, or booleans, as p0
        // does. Naming a register also records that it is written, which assemble() turns into
        // declarations and into the flags of the result.
        kind = Kind::floating;
        const uint32_t i = op.index();
        switch (op.type()) {
            case kRegTemp:
                if (i >= profile_->temps) {
                    beyond(op, profile_->temps, "temporary registers");
                    return nullptr;
                }
                temps_used_ |= 1u << i;
                *p = 'r';
                return write_uint(p + 1, i);
            case kRegRastOut:
                // Index 0 is the position, 1 the fog and 2 the point size. A 3.0 vertex program
                // has its outputs under kRegOutput instead, named by their dcl.
                if (!vertex() || profile_->major >= 3 || i > 2) break;
                if (i == 0) return write_text(p, "o_pos");
                if (i == 1) return write_text(p, "v_fog0");
                writes_point_size_ = true;
                return write_text(p, "o_psize");
            case kRegAttrOut:
                if (!vertex() || profile_->major >= 3) break;
                if (i >= 2) {
                    fail("oD%u is beyond %s's 2 colour outputs", i, profile_->name);
                    return nullptr;
                }
                return write_uint(write_text(p, "v_color"), i);
            case kRegOutput:
                if (!vertex()) break;
                if (i >= profile_->outputs) {
                    beyond(op, profile_->outputs, "outputs");
                    return nullptr;
                }
                // In 2.x the register number decides the name, so oT3 is v_texcoord3. In 3.0 the
                // register's dcl decides it, so an output without one can't be named.
                if (profile_->major < 3) return write_uint(write_text(p, "v_texcoord"), i);
                if (!outputs_[i].declared) {
                    fail("o%u is written but not declared", i);
                    return nullptr;
                }
                return write_output_name(p, i);
            case kRegColorOut:
                if (vertex()) break;
                if (i >= 4) {
                    fail("oC%u is beyond %s's 4 colour outputs", i, profile_->name);
                    return nullptr;
                }
                // One bit for each colour output written; the pixel interface declares just these,
                // and the result reports the same mask.
                color_outputs_ |= 1u << i;
                return write_uint(write_text(p, "o_color"), i);
            case kRegDepthOut:
                if (vertex() || i != 0) break;
                writes_depth_ = true;
                return write_text(p, "o_depth");
            case kRegAddress:
                if (!vertex() || i != 0) break;
                address_used_ = true;
                kind = Kind::integer;
                return write_text(p, "a0");
            case kRegPredicate:
                if (!profile_->dynamic || i != 0) break;
                predicate_used_ = true;
                kind = Kind::boolean;
                return write_text(p, "p0");
            default:
                break;
        }
        fail("%s%u can't be written in %s", register_letter(op.type()), i, profile_->name);
        return nullptr;
    }

    char* write_output_name(char* p, uint32_t reg) {
        const Semantic& semantic = outputs_[reg];
        // Position and point size go to plain globals, which main() copies into gl_Position and
        // gl_PointSize. The other semantics become varyings, named by the same rule as the pixel
        // program's inputs.
        if (semantic.usage == kUsagePosition && semantic.index == 0) return write_text(p, "o_pos");
        if (semantic.usage == kUsagePSize) {
            writes_point_size_ = true;
            return write_text(p, "o_psize");
        }
        p[0] = 'v';
        p[1] = '_';
        return write_uint(write_piece(p + 2, kUsageNames[semantic.usage]), semantic.index);
    }

    static uint32_t mask_count(uint32_t mask) { return kMaskTexts.masks[mask & 0xF].size - 1u; }

    // At most 5 characters, with 8 of room.
    static char* write_mask(char* p, uint32_t mask) {
        const MaskText& text = kMaskTexts.masks[mask & 0xF];
        std::memcpy(p, text.text, sizeof(text.text));
        return p + text.size;
    }

    // Writes `value` (a vec4 expression, or a float one when scalar) into the
    // instruction's destination under its mask, shift, saturation and
    // predicate.
    bool assign(const ShaderInstruction& ins, std::string_view value, bool scalar) {
        const ShaderOperand& d = ins.destination;
        // A mask without components writes nothing. A source that failed in the value is still
        // noticed, because emit_body tests failed_ after each instruction.
        if (d.mask() == 0) return true;
        // The short path takes a temporary with no predicate, shift or saturation. An index beyond
        // the profile's limit is left to the general path, where write_destination words the
        // failure.
        if (d.type() == kRegTemp && !ins.predicated && !(d.token & kDestShiftMask) &&
            !(d.result_mod() & kResultSaturate) && d.index() < profile_->temps)
            return assign_temp(d, value, scalar);
        Kind kind;
        // Copied whole below: set from the start.
        char target[32] = {};
        char* target_end = write_destination(target, d, kind);
        if (!target_end) return false;
        const uint32_t count = mask_count(d.mask());
        if (d.mask() != 0xF) target_end = write_mask(target_end, d.mask());
        const size_t target_size = static_cast<size_t>(target_end - target);
        const ShortPiece& shift = kShifts[d.shift()];
        // The field values 1 to 3 and 13 to 15 have a text in kShifts; the other nonzero ones are
        // refused here, before any of the line is written.
        if (d.shift() && shift.size == 0)
            return fail("destination shift %u at token %zu is invalid", d.shift(), ins.at);
        if (ins.predicated && kind != Kind::floating)
            return fail("a predicated write of a0 or p0 at token %zu", ins.at);
        const bool saturate = (d.result_mod() & kResultSaturate) != 0;
        const size_t indent = 4 * (blocks_.size() + 1);
        // Besides the value and the target's two copies, the line takes fewer
        // than 100 characters, with the padding of the fixed-size copies.
        char* p = body_->room(indent + 2 * target_size + value.size() + 128);
        p = write_indent(p, indent);
        std::memcpy(p, target, sizeof(target));
        p = write_text(p + target_size, " = ");
        // The wrappers open from the outermost in, and close in turn.
        if (ins.predicated) {
            // A predicated write keeps the old value where p0 is false, so the target appears a
            // second time. add_sat r0.xy, r1, r2 under p0 becomes r0.xy = mix(r0.xy, clamp((r1 +
            // r2).xy, 0.0, 1.0), p0.xy); with the saturation inside the mix.
            p = write_text(p, "mix(");
            std::memcpy(p, target, sizeof(target));
            p = write_text(p + target_size, ", ");
        }
        // A write to a0 is rounded to the nearest integer by adding 0.5 and taking the floor, so
        // 2.5 gives 3 and -1.2 gives -1. mova a0.x, r1 becomes a0.x = int(floor((r1).x + 0.5));
        if (kind == Kind::integer) {
            p = count == 1 ? write_text(p, "int") : write_uint(write_text(p, "ivec"), count);
            p = write_text(p, "(floor(");
        }
        if (saturate) p = write_text(p, "clamp(");
        if (d.shift()) *p++ = '(';
        p = write_masked_value(p, value, scalar, d.mask());
        if (d.shift()) {
            p = write_piece(p, shift);
            *p++ = ')';
        }
        if (saturate) p = write_text(p, ", 0.0, 1.0)");
        if (kind == Kind::integer) p = write_text(p, " + 0.5))");
        if (ins.predicated) {
            // The predicate is read through its own swizzle, one component for each one written:
            // mask .xz with swizzle .yyyy gives p0.yy. A single boolean is negated by !, a vector
            // by not(), since GLSL's ! takes no vectors.
            const bool negated = ins.predicate.modifier() == kSrcNot;
            p = write_text(p, ", ");
            if (negated) p = count == 1 ? write_text(p, "!") : write_text(p, "not(");
            p = write_text(p, "p0.");
            for (uint32_t c = 0; c < 4; ++c) {
                if (d.mask() & (1u << c)) *p++ = kComponents[(ins.predicate.swizzle() >> (2 * c)) & 3];
            }
            if (negated && count > 1) *p++ = ')';
            *p++ = ')';
            predicate_used_ = true;
        }
        p = write_text(p, ";\n");
        body_->commit(p);
        // The value may come from an expr() that failed and left it empty, so the result follows
        // failed_ and not the line just written.
        return !failed_;
    }

    // The usual assignment: a temporary register under its mask alone.
    bool assign_temp(const ShaderOperand& d, std::string_view value, bool scalar) {
        const uint32_t index = d.index();
        const uint32_t mask = d.mask();
        temps_used_ |= 1u << index;
        const size_t indent = 4 * (blocks_.size() + 1);
        // Besides the value, the line takes fewer than 100 characters, with
        // the padding of the fixed-size copies.
        char* p = body_->room(indent + value.size() + 128);
        // Writes the general path's line without its wrappers: add r0.xz, r1, r2 becomes r0.xz =
        // (r1 + r2).xz; and a full mask leaves out both the mask and the parentheses, as in r0 =
        // r1 + r2;
        p = write_indent(p, indent);
        *p = 'r';
        p = write_uint(p + 1, index);
        if (mask != 0xF) p = write_mask(p, mask);
        p = write_text(p, " = ");
        p = write_text(write_masked_value(p, value, scalar, mask), ";\n");
        body_->commit(p);
        return !failed_;
    }

    // The value under the destination's mask: a scalar one widened to the
    // components written ("vec3(value)"), a vector one cut to them
    // ("(value).xyz").
    char* write_masked_value(char* p, std::string_view value, bool scalar, uint32_t mask) const {
        // The parentheses around a cut vector matter: in r1 + r2.xz the mask would apply to r2
        // alone. A dp3 into .xyz gives vec3(dot(...)), while a scalar written to one component
        // needs neither form and is copied as it stands.
        const uint32_t count = mask_count(mask);
        if (scalar && count > 1) {
            p = write_uint(write_text(p, "vec"), count);
            *p++ = '(';
        } else if (!scalar && mask != 0xF) {
            *p++ = '(';
        }
        p = copy_value(p, value);
        if (scalar && count > 1) {
            *p++ = ')';
        } else if (!scalar && mask != 0xF) {
            *p++ = ')';
            p = write_mask(p, mask);
        }
        return p;
    }

    // A short value written at the start of the value's room is moved in one
    // fixed-size copy: the line's room has 64 characters to spare.
    char* copy_value(char* p, std::string_view value) const {
        // Copying 64 bytes is allowed only if the value begins at the start of value_ and that
        // buffer holds at least 64, so the read stays inside the allocation. A text from elsewhere
        // is copied by its length.
        if (value.size() <= 64 && value.data() == value_.data() && value_.capacity() >= 64) {
            std::memcpy(p, value.data(), 64);
        } else {
            std::memcpy(p, value.data(), value.size());
        }
        return p + value.size();
    }

    // ---- The body.

    // Starts a line of the body at the current depth; the caller ends it.
    Text& begin_line() {
        const size_t indent = 4 * (blocks_.size() + 1);
        // The extra 32 characters are for write_indent, which writes 32 spaces at the smaller
        // depths and lets the pointer it returns mark the ones that count.
        body_->commit(write_indent(body_->room(indent + 32), indent));
        return *body_;
    }

    void line(std::string_view text) {
        Text& b = begin_line();
        b += text;
        b += '\n';
    }

    std::string comparison(uint32_t control, const std::string& a, const std::string& b) {
        static const char* const kOperators[8] = {
            nullptr, " > ", " == ", " >= ", " < ", " != ", " <= ", nullptr};
        // The low three bits of the control field select the operator; 0 and 7 name no comparison.
        // The empty text returned then can't be told from a real one, so callers test failed_.
        const char* op = kOperators[control & 7];
        if (!op) {
            fail("comparison %u is none of gt, eq, ge, lt, ne, le", control);
            return "";
        }
        return a + op + b;
    }

    bool open_block(Block block, const ShaderInstruction& ins) {
        // Loops and ifs have separate limits, so they are counted apart, an else branch as the if
        // it belongs to. Callers write the opening line before they call this, because the push
        // deepens the indentation of what follows.
        uint32_t loops = 0;
        uint32_t ifs = 0;
        for (Block b : blocks_) {
            if (b == Block::rep || b == Block::loop)
                ++loops;
            else
                ++ifs;
        }
        if (block == Block::rep || block == Block::loop) {
            if (loops + 1 > profile_->loop_depth) {
                if (!profile_->loop_depth) return fail("%s has no loops", profile_->name);
                return fail("loops nest %u deep at token %zu; %s allows %u", loops + 1, ins.at,
                            profile_->name, profile_->loop_depth);
            }
        } else if (ifs + 1 > profile_->if_depth) {
            if (!profile_->if_depth) return fail("%s has no if", profile_->name);
            return fail("if blocks nest %u deep at token %zu; %s allows %u", ifs + 1, ins.at, profile_->name,
                        profile_->if_depth);
        }
        blocks_.push_back(block);
        return true;
    }

    bool in_loop() const {
        // Searches the whole stack and not just its top, since a break may sit in an if inside the
        // loop.
        for (Block b : blocks_) {
            if (b == Block::rep || b == Block::loop) return true;
        }
        return false;
    }

    bool need_dynamic(const ShaderInstruction& ins) {
        if (profile_->dynamic) return true;
        return fail("%s at token %zu needs dynamic flow control, which %s lacks",
                    shader_opcode_info(ins.opcode)->name, ins.at, profile_->name);
    }

    bool defined(uint32_t label) const { return label_set_[label]; }

    bool label_number(const ShaderOperand& op, uint32_t& label) {
        if (op.type() != kRegLabel) return fail("%s%u is no label", register_letter(op.type()), op.index());
        if (op.index() >= kMaxLabels)
            return fail("label l%u is beyond the %u labels", op.index(), kMaxLabels);
        label = op.index();
        return true;
    }

    bool flow(const ShaderInstruction& ins) {
        const uint32_t op = ins.opcode;
        // Of the profiles in the table, ps_2_0 has none of the three and is refused here for every
        // flow instruction. The cases below still test the limit that concerns them.
        const bool any_flow = profile_->loop_depth || profile_->if_depth || profile_->calls;
        if (!any_flow)
            return fail("%s has no flow control (%s at token %zu)", profile_->name,
                        shader_opcode_info(op)->name, ins.at);
        std::string s;
        switch (op) {
            case kOpIf: {
                // An if on a boolean constant is open to vs_2_0, which has no dynamic flow
                // control; an if on p0 is not.
                if (ins.sources[0].type() == kRegPredicate && !need_dynamic(ins)) return false;
                // The condition is built apart from the body, so a bad operand fails before half a
                // line stands there.
                if (!put_condition(s, ins.sources[0])) return false;
                Text& b = begin_line();
                b += "if (";
                b += s;
                b += ") {\n";
                return open_block(Block::if_block, ins);
            }
            case kOpIfc: {
                if (!need_dynamic(ins)) return false;
                // Both sides are cut to the first component of their swizzle, since the GLSL
                // operators compare two floats here and the if needs one boolean.
                const std::string c =
                    comparison(ins.control, src(ins.sources[0], "x"), src(ins.sources[1], "x"));
                if (failed_) return false;
                Text& b = begin_line();
                b += "if (";
                b += c;
                b += ") {\n";
                return open_block(Block::if_block, ins);
            }
            case kOpElse:
                if (blocks_.empty() || blocks_.back() != Block::if_block)
                    return fail("else at token %zu is outside an if", ins.at);
                // Changing the entry in place keeps the nesting depth as it is, and makes a second
                // else for the same if fail the test above.
                blocks_.back() = Block::else_block;
                // One level less than begin_line would give, because the if is still on the stack;
                // the brace so lines up with its opening line.
                body_->append(4 * blocks_.size(), ' ');
                *body_ += "} else {\n";
                return true;
            case kOpEndIf:
                if (blocks_.empty() ||
                    (blocks_.back() != Block::if_block && blocks_.back() != Block::else_block))
                    return fail("endif at token %zu closes no if", ins.at);
                // Popped before the line is written, so that the closing brace gets the
                // indentation of the opening line.
                blocks_.pop_back();
                line("}");
                return true;
            case kOpRep: {
                if (!put_int_register(s, ins.sources[0])) return false;
                const uint32_t n = serial_++;
                Text& b = begin_line();
                append_counted_for(b, "rep", n, s);
                b += ") {\n";
                return open_block(Block::rep, ins);
            }
            case kOpLoop: {
                if (ins.sources[0].type() != kRegLoop)
                    return fail("loop at token %zu does not count with aL", ins.at);
                if (!put_int_register(s, ins.sources[1])) return false;
                const uint32_t n = serial_++;
                loop_used_ = true;
                loop_saves_.push_back(n);
                // With i0 defined by the program the text is { int aL_saved0 = aL; aL = I0.y; for
                // (int loop0 = 0; loop0 < min(I0.x, 255); ++loop0, aL += I0.z) { and the body
                // follows. So x is the count, y the start and z the step. Saving aL lets an
                // enclosing loop go on with its own value.
                line("{");
                Text& b = begin_line();
                b += "int aL_saved";
                append_uint(b, n);
                b += " = aL;\n";
                // begin_line returns the same body each time, so b can still be appended to.
                begin_line();
                b += "aL = ";
                b += s;
                b += ".y;\n";
                begin_line();
                append_counted_for(b, "loop", n, s);
                b += ", aL += ";
                b += s;
                b += ".z) {\n";
                return open_block(Block::loop, ins);
            }
            case kOpEndRep:
                if (blocks_.empty() || blocks_.back() != Block::rep)
                    return fail("endrep at token %zu closes no rep", ins.at);
                blocks_.pop_back();
                line("}");
                return true;
            case kOpEndLoop: {
                if (blocks_.empty() || blocks_.back() != Block::loop)
                    return fail("endloop at token %zu closes no loop", ins.at);
                blocks_.pop_back();
                // Closes the for, restores aL, then closes the outer brace. The restoring line
                // stands outside the for, so it also runs after a break.
                line("}");
                Text& b = begin_line();
                b += "aL = aL_saved";
                append_uint(b, loop_saves_.back());
                b += ";\n";
                loop_saves_.pop_back();
                line("}");
                return true;
            }
            case kOpBreak:
                if (!need_dynamic(ins)) return false;
                if (!in_loop()) return fail("break at token %zu is outside a loop", ins.at);
                line("break;");
                return true;
            case kOpBreakC: {
                if (!need_dynamic(ins)) return false;
                if (!in_loop()) return fail("breakc at token %zu is outside a loop", ins.at);
                const std::string c =
                    comparison(ins.control, src(ins.sources[0], "x"), src(ins.sources[1], "x"));
                if (failed_) return false;
                Text& b = begin_line();
                b += "if (";
                b += c;
                b += ") break;\n";
                return true;
            }
            case kOpBreakP: {
                if (!need_dynamic(ins)) return false;
                if (!in_loop()) return fail("breakp at token %zu is outside a loop", ins.at);
                if (!put_condition(s, ins.sources[0])) return false;
                Text& b = begin_line();
                b += "if (";
                b += s;
                b += ") break;\n";
                return true;
            }
            case kOpCall:
            case kOpCallNz: {
                if (!profile_->calls) return fail("%s has no subroutines", profile_->name);
                uint32_t label = 0;
                if (!label_number(ins.sources[0], label)) return false;
                // Notes the call with its caller, -1 for the main function. The label may be
                // defined further on in the stream, so check_calls looks at it once the whole body
                // has been written.
                calls_.push_back({current_label_, label});
                if (op == kOpCallNz) {
                    if (ins.sources[1].type() == kRegPredicate && !need_dynamic(ins)) return false;
                    if (!put_condition(s, ins.sources[1])) return false;
                }
                Text& b = begin_line();
                if (op == kOpCallNz) {
                    b += "if (";
                    b += s;
                    b += ") ";
                }
                b += 'l';
                append_uint(b, label);
                b += "();\n";
                return true;
            }
            case kOpLabel: {
                if (!profile_->calls) return fail("%s has no subroutines", profile_->name);
                uint32_t label = 0;
                if (!label_number(ins.sources[0], label)) return false;
                // A label starts a new GLSL function, and GLSL has no function definitions inside
                // a block.
                if (!blocks_.empty()) return fail("label l%u at token %zu is inside a block", label, ins.at);
                if (defined(label)) return fail("label l%u is defined twice", label);
                // Ends the function before this one if no ret has done so. From here on the body
                // goes to functions_, which assemble() puts after the main body.
                close_function();
                labels_.push_back(label);
                label_set_[label] = true;
                current_label_ = static_cast<int>(label);
                function_open_ = true;
                functions_ += "void l";
                append_uint(functions_, label);
                functions_ += "() {\n";
                body_ = &functions_;
                return true;
            }
            case kOpRet:
                if (!function_open_) return fail("ret at token %zu is outside a function", ins.at);
                // Outside any block a ret ends the function, and emit_body refuses further code
                // until the next label. Inside a block it is an early return, and the function
                // stays open.
                if (blocks_.empty()) {
                    close_function();
                } else {
                    line("return;");
                }
                return true;
            default:
                return fail("opcode %u at token %zu is no flow control", op, ins.at);
        }
    }

    void close_function() {
        // A ret may have closed the function before the next label or the end of the stream calls
        // this again; the flag makes that second call do nothing, so there is one closing brace.
        if (!function_open_) return;
        *body_ += "}\n";
        function_open_ = false;
        if (current_label_ >= 0) *body_ += '\n';
    }

    bool texture(const ShaderInstruction& ins) {
        const uint32_t op = ins.opcode;
        const bool lod = op == kOpTexLdl;
        if (vertex() && !(lod && profile_->major >= 3))
            return fail("%s reads no textures but with texldl in vs_3_0", profile_->name);
        const ShaderOperand& sampler = ins.sources[1];
        if (sampler.type() != kRegSampler) return fail("texture lookup at token %zu has no sampler", ins.at);
        if (sampler.index() >= profile_->samplers) return beyond(sampler, profile_->samplers, "samplers");
        const uint8_t type = sampler_types_[sampler.index()];
        if (!type) return fail("s%u is sampled but not declared", sampler.index());
        // A sampler without a texture reads what GL gives for a texture it
        // cannot sample, with no fetch, so its coordinates go unused.
        const bool empty = !vertex() && (empty_samplers_ >> sampler.index()) & 1;
        // An empty sampler gets no bit, so it has neither a uniform in the GLSL nor an entry in
        // the result's list of samplers.
        if (!empty) samplers_used_ |= 1u << sampler.index();
        char coordinates[kLongestSource];
        const char* coordinates_end = write_source(coordinates, ins.sources[0], "xyzw", 0);
        if (!coordinates_end) return false;
        const std::string_view c(coordinates, static_cast<size_t>(coordinates_end - coordinates));
        const bool planar = type == kSampler2d;
        // A depth texture's compare: the coordinates' z (divided by w for a
        // projected read) against the texels, filtered as the sampler says;
        // the one value read in every component.
        const bool compare = planar && !vertex() && !empty && (shadow_samplers_ >> sampler.index()) & 1;
        // The coordinates appear at most twice, and the gradients once each.
        value_.clear();
        // The value is written by hand instead of by expr(), so the room must cover the longest
        // form: coordinates and two gradients, or the coordinates twice for a projected cube,
        // together with the function's fixed text.
        char* p = value_.room(64 + 4 * kLongestSource);
        const auto put = [&p](std::string_view text) {
            std::memcpy(p, text.data(), text.size());
            p += text.size();
        };
        // The sampler uniform, "vs_s#" or "ps_s#", after the function's name.
        const auto put_sampler = [&] {
            p = write_uint(write_text(write_stage_prefix(p), "s"), sampler.index());
            put(", ");
        };
        const auto put_coordinates = [&] {
            // A planar lookup takes two coordinates. Cube and volume lookups take three, and so
            // does a depth compare, whose third is the value compared. The parentheses make the
            // cut apply to the whole source text, modifier included.
            put("(");
            put(c);
            put(planar && !compare ? ").xy" : ").xyz");
        };
        // A lookup through a shadow sampler returns one float, and vec4() spreads it over the four
        // components that assign() expects.
        if (compare) put("vec4(");
        if (empty) {
            // The gradients are not needed for a fixed value, but they still pass through src(),
            // so that a source that can't be read fails here as it does with a texture present.
            if (op == kOpTexLdd && (src(ins.sources[2]).empty() || src(ins.sources[3]).empty())) return false;
            put("vec4(0.0, 0.0, 0.0, 1.0)");
        } else if (op == kOpTexLdd) {
            // On a 2D sampler this gives textureGrad(ps_s0, (r0).xy, r1.xy, r2.xy). The gradients
            // have as many components as the texture has dimensions, three for cubes and volumes.
            put("textureGrad(");
            put_sampler();
            put_coordinates();
            put(", ");
            p = write_source(p, ins.sources[2], planar ? "xy" : "xyz", 0);
            if (!p) return false;
            put(", ");
            p = write_source(p, ins.sources[3], planar ? "xy" : "xyz", 0);
            if (!p) return false;
            put(")");
        } else if (lod) {
            // The coordinates' w is the level to read: textureLod(ps_s0, (r0).xy, (r0).w) on a 2D
            // sampler.
            put("textureLod(");
            put_sampler();
            put_coordinates();
            put(", (");
            put(c);
            put(").w)");
        } else if (ins.control & (kTexLdProject >> kOpcodeControlShift)) {
            // The decoder moved the control bits 16 to 23 down to 0, hence the shifted flag, which
            // is 1 for a projected lookup. For a shadow sampler textureProj takes the whole vector
            // and divides x, y and the compared z by w.
            if (compare) {
                put("textureProj(");
                put_sampler();
                put(c);
                put(")");
            } else if (type == kSampler2d) {
                // textureProj divides by the last component it is given, so the 2D form passes x,
                // y and w and leaves z out.
                put("textureProj(");
                put_sampler();
                put("(");
                put(c);
                put(").xyw)");
            } else if (type == kSamplerVolume) {
                put("textureProj(");
                put_sampler();
                put(c);
                put(")");
            } else {
                // GLSL has no textureProj for cube maps, so the division by w is written out,
                // which is why the coordinates appear twice.
                put("texture(");
                put_sampler();
                put("(");
                put(c);
                put(").xyz / (");
                put(c);
                put(").w)");
            }
        } else if (ins.control & (kTexLdBias >> kOpcodeControlShift)) {
            // The flag here is 2. The coordinates' w is passed as the optional bias argument of
            // texture(), added to the level GL would choose.
            put("texture(");
            put_sampler();
            put_coordinates();
            put(", (");
            put(c);
            put(").w)");
        } else {
            put("texture(");
            put_sampler();
            put_coordinates();
            put(")");
        }
        if (compare) put(")");
        // The sampler operand's swizzle reorders the value that was read. It comes after the
        // vec4() of a depth compare is closed, as a float alone can't take it.
        if (sampler.swizzle() != kSwizzleIdentity) {
            *p++ = '.';
            for (uint32_t i = 0; i < 4; ++i) *p++ = kComponents[(sampler.swizzle() >> (2 * i)) & 3];
        }
        value_.commit(p);
        return assign(ins, value_, false);
    }

    bool matrix(const ShaderInstruction& ins, uint32_t rows, bool four) {
        // A row is the dot product of source 0 with one of the registers that follow each other
        // from source 1: m4x3 with c4 reads c4, c5 and c6 for x, y and z. Components past the last
        // row are 0.0, and the destination's mask picks what is stored.
        const Select select = four ? Select("xyzw") : Select("xyz");
        value_.clear();
        // With four rows the fixed text has 5 + 4 * 7 + 3 * 2 + 1 = 40 characters, which 8 + 4 * 8
        // covers exactly; the rest is for two sources in each row.
        char* p = write_text(value_.room(8 + 4 * (8 + 2 * kLongestSource)), "vec4(");
        for (uint32_t row = 0; row < 4; ++row) {
            if (row) p = write_text(p, ", ");
            if (row >= rows) {
                p = write_text(p, "0.0");
                continue;
            }
            p = write_source(write_text(p, "dot("), ins.sources[0], select, 0);
            if (!p) return false;
            p = write_source(write_text(p, ", "), ins.sources[1], select, row);
            if (!p) return false;
            *p++ = ')';
        }
        *p++ = ')';
        value_.commit(p);
        return assign(ins, value_, false);
    }

    bool texkill(const ShaderInstruction& ins) {
        if (vertex()) return fail("texkill belongs to pixel programs");
        // The destination's register is read as it stands (a destination is
        // never relative).
        const ShaderOperand& d = ins.destination;
        char text[kLongestSource];
        char* end = write_float_register(text, d, 0);
        if (!end) return false;
        const uint32_t count = mask_count(d.mask());
        // Without components there is nothing to test, so no line is written and the pixel stays.
        if (count == 0) return true;
        if (d.mask() != 0xF) end = write_mask(end, d.mask());
        const std::string_view name(text, static_cast<size_t>(end - text));
        Text& b = begin_line();
        // lessThan takes vectors alone, so a single component is compared directly. Otherwise the
        // text is like if (any(lessThan(r0.xyz, vec3(0.0)))) discard; where one negative component
        // is enough.
        if (count == 1) {
            b += "if (";
            b += name;
            b += " < 0.0) discard;\n";
        } else {
            b += "if (any(lessThan(";
            b += name;
            b += ", vec";
            append_uint(b, count);
            b += "(0.0)))) discard;\n";
        }
        return true;
    }

    bool instruction(const ShaderInstruction& ins) {
        // Stand for the first three sources with all their components. The last argument of
        // assign() below says whether the text is a float, to be widened to the mask, or a vector,
        // to be cut to it, and it must match the type of the expression.
        const S a{0}, b{1}, c{2};
        switch (ins.opcode) {
            // Declarations and definitions took effect in decode(), so they write no text here.
            case kOpNop:
            case kOpDcl:
            case kOpDef:
            case kOpDefI:
            case kOpDefB:
                return true;
            case kOpMov:
                return assign(ins, expr(ins, a), false);
            case kOpAdd:
                return assign(ins, expr(ins, a, " + ", b), false);
            case kOpSub:
                return assign(ins, expr(ins, a, " - ", b), false);
            case kOpMad:
                return assign(ins, expr(ins, a, " * ", b, " + ", c), false);
            case kOpMul:
                return assign(ins, expr(ins, a, " * ", b), false);
            case kOpRcp:
                // The scalar opcodes read the w of the swizzled source: x with a swizzle of .xxxx,
                // and w itself with none. The helper bit must be set along with the call, or the
                // GLSL would name a function that assemble() leaves out.
                helpers_ |= kHelperRcp;
                return assign(ins, expr(ins, "device_rcp(", S{0, "w"}, ")"), true);
            case kOpRsq:
                helpers_ |= kHelperRsq;
                return assign(ins, expr(ins, "device_rsq(", S{0, "w"}, ")"), true);
            case kOpDp3:
                return assign(ins, expr(ins, "dot(", S{0, "xyz"}, ", ", S{1, "xyz"}, ")"), true);
            case kOpDp4:
                return assign(ins, expr(ins, "dot(", a, ", ", b, ")"), true);
            case kOpMin:
                return assign(ins, expr(ins, "min(", a, ", ", b, ")"), false);
            case kOpMax:
                return assign(ins, expr(ins, "max(", a, ", ", b, ")"), false);
            case kOpSlt:
                // The comparison gives booleans, which vec4() turns into 1.0 and 0.0.
                return assign(ins, expr(ins, "vec4(lessThan(", a, ", ", b, "))"), false);
            case kOpSge:
                return assign(ins, expr(ins, "vec4(greaterThanEqual(", a, ", ", b, "))"), false);
            case kOpExp:
            // expp gets the same text as exp, and logp below the same as log.
            case kOpExpp:
                return assign(ins, expr(ins, "exp2(", S{0, "w"}, ")"), true);
            case kOpLog:
            case kOpLogp:
                helpers_ |= kHelperLog;
                return assign(ins, expr(ins, "device_log(", S{0, "w"}, ")"), true);
            case kOpLit:
                helpers_ |= kHelperLit;
                return assign(ins, expr(ins, "device_lit(", a, ")"), false);
            case kOpDst:
                return assign(ins,
                              expr(ins, "vec4(1.0, ", S{0, "y"}, " * ", S{1, "y"}, ", ", S{0, "z"}, ", ",
                                   S{1, "w"}, ")"),
                              false);
            case kOpLrp:
                // mix(c, b, a) is c * (1 - a) + b * a, so the sources go in backwards: with a =
                // 0.25 the result is a quarter of b and three quarters of c.
                return assign(ins, expr(ins, "mix(", c, ", ", b, ", ", a, ")"), false);
            case kOpFrc:
                return assign(ins, expr(ins, "fract(", a, ")"), false);
            case kOpM4x4:
                return matrix(ins, 4, true);
            case kOpM4x3:
                return matrix(ins, 3, true);
            case kOpM3x4:
                // The number of rows comes first, then whether the dot products take four
                // components: m3x4 has four rows of three.
                return matrix(ins, 4, false);
            case kOpM3x3:
                return matrix(ins, 3, false);
            case kOpM3x2:
                return matrix(ins, 2, false);
            case kOpPow:
                helpers_ |= kHelperPow;
                return assign(ins, expr(ins, "device_pow(", S{0, "w"}, ", ", S{1, "w"}, ")"), true);
            case kOpCrs:
                return assign(ins, expr(ins, "vec4(cross(", S{0, "xyz"}, ", ", S{1, "xyz"}, "), 0.0)"),
                              false);
            case kOpSgn:
                // Only the first source is read; the other two, where the stream has them, are
                // passed over.
                return assign(ins, expr(ins, "sign(", a, ")"), false);
            case kOpAbs:
                return assign(ins, expr(ins, "abs(", a, ")"), false);
            case kOpNrm:
                helpers_ |= kHelperRsq | kHelperNrm;
                return assign(ins, expr(ins, "device_nrm(", a, ")"), false);
            case kOpSinCos:
                // The cosine goes to x and the sine to y, and the mask picks between them. As with
                // sgn, a second and third source are not read.
                return assign(ins, expr(ins, "vec4(cos(", S{0, "w"}, "), sin(", S{0, "w"}, "), 0.0, 0.0)"),
                              false);
            case kOpMova:
                if (!vertex()) return fail("mova belongs to vertex programs");
                if (ins.destination.type() != kRegAddress)
                    return fail("mova at token %zu does not write a0", ins.at);
                return assign(ins, expr(ins, a), false);
            case kOpCnd:
                // With booleans as its last argument mix() picks instead of blending: in each
                // component b where a is above 0.5, else c.
                return assign(ins, expr(ins, "mix(", c, ", ", b, ", greaterThan(", a, ", vec4(0.5)))"),
                              false);
            case kOpCmp:
                // The same choice with its limit at 0.0, and a value of exactly 0.0 picks b.
                return assign(ins, expr(ins, "mix(", c, ", ", b, ", greaterThanEqual(", a, ", vec4(0.0)))"),
                              false);
            case kOpDp2Add:
                return assign(ins, expr(ins, "dot(", S{0, "xy"}, ", ", S{1, "xy"}, ") + ", S{2, "x"}), true);
            case kOpDsx:
            case kOpDsy:
                if (vertex()) return fail("dsx and dsy belong to pixel programs");
                return assign(ins, expr(ins, ins.opcode == kOpDsx ? "dFdx(" : "dFdy(", a, ")"), false);
            case kOpTex:
            case kOpTexLdl:
            case kOpTexLdd:
                return texture(ins);
            case kOpTexKill:
                return texkill(ins);
            case kOpSetP: {
                if (!need_dynamic(ins)) return false;
                if (ins.destination.type() != kRegPredicate)
                    return fail("setp at token %zu does not write p0", ins.at);
                static const char* const kFunctions[8] = {
                    nullptr,    "greaterThan", "equal",         "greaterThanEqual",
                    "lessThan", "notEqual",    "lessThanEqual", nullptr};
                const char* function = kFunctions[ins.control & 7];
                if (!function) return fail("setp at token %zu has comparison %u", ins.at, ins.control);
                // The comparison gives four booleans, which assign() stores under the mask:
                // control value 4 on r0 and r1 with mask .x gives p0.x = (lessThan(r0, r1)).x;
                return assign(ins, expr(ins, function, "(", a, ", ", b, ")"), false);
            }
            case kOpIf:
            case kOpIfc:
            case kOpElse:
            case kOpEndIf:
            case kOpRep:
            case kOpEndRep:
            case kOpLoop:
            case kOpEndLoop:
            case kOpBreak:
            case kOpBreakC:
            case kOpBreakP:
            case kOpCall:
            case kOpCallNz:
            case kOpLabel:
            case kOpRet:
                return flow(ins);
            default:
                return fail("opcode %u at token %zu is not supported", ins.opcode, ins.at);
        }
    }

    bool emit_body() {
        body_ = &main_;
        // A guess of 64 characters for each instruction, made to avoid growing in small steps; a
        // longer body still grows.
        main_.reserve(64 * instructions_.size());
        // The stream starts inside its main function without a label. The heading for it is
        // written by assemble(), not here.
        function_open_ = true;
        for (const ShaderInstruction& ins : instructions_) {
            const bool flow_op = ins.opcode == kOpLabel;
            // After a ret no function is open, so text written now would land between functions.
            // Only a label may follow, or instructions that write no text.
            if (!function_open_ && !flow_op && ins.opcode != kOpDcl && ins.opcode != kOpDef &&
                ins.opcode != kOpDefI && ins.opcode != kOpDefB && ins.opcode != kOpNop)
                return fail("%s at token %zu lies outside any function", shader_opcode_info(ins.opcode)->name,
                            ins.at);
            if (ins.predicated && (ins.opcode == kOpIf || ins.opcode == kOpLoop || ins.opcode == kOpRep))
                return fail("%s at token %zu can't be predicated", shader_opcode_info(ins.opcode)->name,
                            ins.at);
            // Some paths return true after a failure, such as a mask without components over a
            // source that can't be read, so failed_ is tested as well.
            if (!instruction(ins) || failed_) return false;
        }
        // Blocks still open here would leave their braces unclosed in the GLSL.
        if (!blocks_.empty()) return fail("the stream ends inside an if or a loop");
        close_function();
        return true;
    }

    bool check_calls() {
        if (calls_.empty()) return true;
        // One list of callees for each label number, so that a call becomes an edge found by
        // index. A call from the main function needs its label to exist but adds no edge: a stream
        // can't call its main function, so that can't be part of a cycle.
        std::vector<std::vector<uint32_t>> callees(kMaxLabels);
        for (const auto& call : calls_) {
            if (!defined(call.second)) return fail("call of l%u, a label the program lacks", call.second);
            if (call.first >= 0) callees[call.first].push_back(call.second);
        }
        // GLSL has no recursion, not even in a function never called: refuse
        // any cycle of calls.
        std::vector<uint8_t> state(kMaxLabels, 0);
        for (uint32_t label : labels_) {
            if (!visit(label, callees, state)) return false;
        }
        return true;
    }

    bool visit(uint32_t label, const std::vector<std::vector<uint32_t>>& callees,
               std::vector<uint8_t>& state) {
        // A depth-first search with three states: 0 not seen, 1 on the current path, 2 finished.
        // If l1 calls l2 and l2 calls l1, l1 is met again in state 1, which is a cycle. Meeting a
        // label in state 2 just means that two callers share it.
        if (state[label] == 2) return true;
        if (state[label] == 1) return fail("subroutine l%u calls itself", label);
        state[label] = 1;
        for (uint32_t callee : callees[label]) {
            if (!visit(callee, callees, state)) return false;
        }
        state[label] = 2;
        return true;
    }

    // ---- The program around the body.

    enum : uint32_t {
        // Bits of helpers_, set while the body is written. A helper that calls another needs both
        // bits, which is why nrm sets the one for rsq too.
        kHelperRcp = 1,
        kHelperRsq = 2,
        kHelperLog = 4,
        kHelperPow = 8,
        kHelperLit = 16,
        kHelperNrm = 32,
    };

    void assign_attributes() {
        // Two passes, the fixed locations first, so that an input without one can't take a place
        // that a later input is bound to. With position0 at 0 and texcoord9, which has no fixed
        // place, the second pass gives texcoord9 location 1, provided blendweight0 is not
        // declared.
        uint32_t taken = 0;
        for (uint32_t bits = inputs_declared_; bits != 0; bits &= bits - 1) {
            const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(bits));
            const int fixed = shader_fixed_attribute_location(inputs_[reg].usage, inputs_[reg].index);
            if (fixed >= 0) {
                locations_[reg] = fixed;
                taken |= 1u << fixed;
            } else {
                locations_[reg] = -1;
            }
        }
        for (uint32_t bits = inputs_declared_; bits != 0; bits &= bits - 1) {
            const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(bits));
            if (locations_[reg] >= 0) continue;
            // The search ends below 16: there are at most 16 inputs, each taking one place, and no
            // two share a fixed one because declare_register refuses equal semantics.
            int free = 0;
            while (taken & (1u << free)) ++free;
            locations_[reg] = free;
            taken |= 1u << free;
        }
    }

    void assemble() {
        // The declarations before the body and the main function after it are
        // written in the value's room, which the body no longer needs; the
        // source is then joined once.
        Text& g = value_;
        g.clear();
        g.reserve(3072);
        const char* p = stage_prefix();
        if (vertex()) {
            // The names must match those that shader_float_constants_name and its two siblings
            // return. The arrays are declared in full, whatever part of them the program reads.
            g +=
                "#version 330 core\nuniform vec4 vs_c[256];\nuniform ivec4 vs_i[16];\nuniform bool vs_b[16];\n"
                "uniform vec2 vs_half_pixel;\n";
        } else {
            g +=
                "#version 330 core\nuniform vec4 ps_c[224];\nuniform ivec4 ps_i[16];\nuniform bool ps_b[16];\n";
        }
        out_.samplers.reserve(static_cast<size_t>(__builtin_popcount(samplers_used_)));
        for (uint32_t bits = samplers_used_; bits != 0; bits &= bits - 1) {
            // The bits are walked upwards, so the result lists samplers by register number.
            // sampler_types_ is 2, 3 or 4 for these, since texture() refuses a sampler without a
            // dcl, so the table below is read within its five entries.
            const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(bits));
            static const char* const kSamplerTypes[5] = {"", "", "sampler2D", "samplerCube", "sampler3D"};
            ShaderSamplerUse& use = out_.samplers.emplace_back();
            use.reg = static_cast<uint8_t>(reg);
            use.type = static_cast<ShaderSamplerType>(sampler_types_[reg]);
            char name[8];
            use.name.assign(name, write_uint(write_text(write_stage_prefix(name), "s"), reg));
            g += "uniform ";
            // The condition must agree with compare in texture(): GLSL's lookups through a
            // sampler2DShadow return a float and take a third coordinate, so the declaration and
            // the calls have to change together. Empty samplers don't come here at all.
            g += use.type == kSampler2d && !vertex() && (shadow_samplers_ >> reg) & 1
                     ? "sampler2DShadow"
                     : kSamplerTypes[use.type];
            g += ' ';
            g += use.name;
            g += ";\n";
        }
        if (vertex()) {
            assemble_vertex_interface(g);
        } else {
            assemble_pixel_interface(g);
        }
        // Written before the helpers because c_at names these constants, and at global scope so
        // that the subroutines can read them as well as the main body.
        float_defined_.each([&](uint32_t i) {
            g += "const vec4 C";
            append_uint(g, i);
            g += " = vec4(";
            for (uint32_t c = 0; c < 4; ++c) {
                if (c) g += ", ";
                append_float(g, float_values_[i][c]);
            }
            g += ");\n";
        });
        for (uint32_t i = 0; i < kShaderIntConstants; ++i) {
            if (!int_defined_[i]) continue;
            g += "const ivec4 I";
            append_uint(g, i);
            g += " = ivec4(";
            for (uint32_t c = 0; c < 4; ++c) {
                if (c) g += ", ";
                // The cast brings back negative values from the raw tokens, so a loop step stored
                // as 0xFFFFFFFF is written as -1.
                append_int(g, static_cast<int32_t>(int_values_[i][c]));
            }
            g += ");\n";
        }
        // The temporaries are globals because the main body and the subroutines share them. They
        // start at zero, as a GLSL variable without an initial value is undefined and a program
        // may read a component it has not written.
        if (temps_used_) {
            // "vec4 r31 = vec4(0.0);\n" and the padding of the fixed-size copies.
            char* t = g.room(32 * static_cast<size_t>(__builtin_popcount(temps_used_)) + 32);
            for (uint32_t bits = temps_used_; bits != 0; bits &= bits - 1) {
                t = write_uint(write_text(t, "vec4 r"), static_cast<uint32_t>(__builtin_ctz(bits)));
                t = write_text(t, " = vec4(0.0);\n");
            }
            g.commit(t);
        }
        // These three are global for the same reason, and are declared when the body has named
        // them, so the flags must be set wherever their names are written.
        if (address_used_) g += "ivec4 a0 = ivec4(0);\n";
        if (loop_used_) g += "int aL = 0;\n";
        if (predicate_used_) g += "bvec4 p0 = bvec4(false);\n";
        assemble_helpers(g);
        // c_at answers a run-time index in three steps: outside the array it gives zero, on a
        // constant the program defines it gives C#, and otherwise it reads the uniform. The range
        // test comes first because GLSL leaves an index outside an array undefined.
        if (relative_constants_) {
            // Every defined constant lies below the stage's count.
            const uint32_t count = vertex() ? kVertexFloatConstants : kPixelFloatConstants;
            g += "vec4 ";
            g += p;
            g += "c_at(int i) {\n    if (i < 0 || i >= ";
            append_uint(g, count);
            g += ") return vec4(0.0);\n";
            float_defined_.each([&](uint32_t i) {
                g += "    if (i == ";
                append_uint(g, i);
                g += ") return C";
                append_uint(g, i);
                g += ";\n";
            });
            g += "    return ";
            g += p;
            g += "c[i];\n}\n";
        }
        // Prototypes, needed because the main body stands before the subroutines in the source and
        // one subroutine may call another that is defined later.
        for (uint32_t label : labels_) {
            g += "void l";
            append_uint(g, label);
            g += "();\n";
        }
        // The brace that closes this function was written into main_ by close_function.
        g += "\nvoid shader_main() {\n";
        // Marks where the body goes in. The text up to this size is put before it; what is added
        // to g from here on, GLSL's own main(), follows the subroutines.
        const size_t declarations = g.size();
        if (vertex()) {
            g += kVertexMainStart;
            // The further outputs of a 3.0 program start from the same value as the fixed
            // varyings, so one the program leaves unwritten is still defined. The list was filled
            // by assemble_vertex_interface, which must have run by now.
            for (const ShaderVarying& v : out_.varyings) {
                g += "    ";
                g += v.name;
                g += " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            }
            if (writes_point_size_) g += "    o_psize = vec4(1.0);\n";
            if (profile_->major < 3) {
                g += kVertexMainEnd2;
            } else {
                g += kVertexMainEnd3;
            }
            if (writes_point_size_) g += "    gl_PointSize = o_psize.x;\n";
        } else {
            g += "void main() {\n";
            // gl_FragCoord gives pixel centres, 10.5 for column 10, so taking off 0.5 leaves the
            // whole number 10.0.
            if (vpos_used_) g += "    vpos = vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0);\n";
            if (vface_used_) g += "    vface = vec4(gl_FrontFacing ? 1.0 : -1.0);\n";
            // GL leaves the depth undefined if a program assigns gl_FragDepth on some paths and
            // not on others. Starting o_depth at the fragment's own depth and copying it once at
            // the end covers the paths without a write.
            if (writes_depth_) g += "    o_depth = vec4(gl_FragCoord.z);\n";
            g += "    shader_main();\n";
            if (writes_depth_) g += "    gl_FragDepth = o_depth.x;\n";
        }
        g += "}\n";
        out_.stage = profile_->stage;
        out_.major = profile_->major;
        out_.minor = profile_->minor;
        out_.color_outputs = static_cast<uint8_t>(color_outputs_);
        out_.writes_depth = writes_depth_;
        out_.writes_point_size = writes_point_size_;
        std::string& glsl = out_.glsl;
        // The exact length, with 1 for the newline between the main body and the subroutines, so
        // the string is allocated once for the four appends.
        glsl.reserve(g.size() + main_.size() + 1 + functions_.size());
        glsl.append(g.data(), declarations);
        glsl.append(main_.data(), main_.size());
        glsl += '\n';
        glsl.append(functions_.data(), functions_.size());
        glsl.append(g.data() + declarations, g.size() - declarations);
    }

    void assemble_vertex_interface(Text& g) {
        // Must come first, as the loop below reads locations_.
        assign_attributes();
        const size_t inputs = static_cast<size_t>(__builtin_popcount(inputs_declared_));
        out_.attributes.reserve(inputs);
        // "layout(location = 15) in vec4 a_blendindices15;\n" with the padding
        // of the name's fixed-size copy.
        char* t = g.room(80 * inputs);
        for (uint32_t bits = inputs_declared_; bits != 0; bits &= bits - 1) {
            const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(bits));
            ShaderAttribute a;
            a.usage = inputs_[reg].usage;
            a.usage_index = inputs_[reg].index;
            a.location = static_cast<uint8_t>(locations_[reg]);
            out_.attributes.push_back(a);
            t = write_uint(write_text(t, "layout(location = "), a.location);
            t = write_input_name(write_text(t, ") in vec4 "), reg);
            t = write_text(t, ";\n");
        }
        g.commit(t);
        // Declared whether or not the program writes them, to match the values kVertexMainStart
        // assigns and to give a pixel program reading one of them an output to link with.
        g += kVaryingOutputs;
        // Adds the 3.0 outputs that kVaryingOutputs lacks. texcoord3 is skipped, since it would be
        // declared twice, while normal0 gives out vec4 v_normal0. Position and point size are left
        // out because they are globals, not varyings. The list made here also drives the starting
        // values in assemble().
        for (uint32_t reg = 0; reg < 12 && profile_->major >= 3; ++reg) {
            const Semantic& s = outputs_[reg];
            if (!s.declared || s.usage == kUsagePSize || (s.usage == kUsagePosition && s.index == 0))
                continue;
            const bool always = (s.usage == kUsageColor && s.index < 2) ||
                                (s.usage == kUsageTexCoord && s.index < 8) ||
                                (s.usage == kUsageFog && s.index == 0);
            if (always) continue;
            ShaderVarying& v = out_.varyings.emplace_back();
            v.usage = s.usage;
            v.usage_index = s.index;
            v.name = varying_name(s.usage, s.index);
            g += "out vec4 ";
            g += v.name;
            g += ";\n";
        }
        if (writes_point_size_) g += "vec4 o_psize;\n";
    }

    void assemble_pixel_interface(Text& g) {
        // A 2.x input is declared if the body reads it, found from the bits write_varying set. A
        // 3.0 input is declared if it had a dcl, read or not, under the name stored at that time.
        if (profile_->major < 3) {
            out_.varyings.reserve(static_cast<size_t>(__builtin_popcountll(varyings_read_)));
            for (uint32_t bit = 0; bit < 10; ++bit) {
                if (!(varyings_read_ & (1ull << bit))) continue;
                ShaderVarying& v = out_.varyings.emplace_back();
                // Undoes the numbering of write_varying: bit 1 is colour 1, and bit 5 is texture
                // coordinate 5 - 2 = 3.
                v.usage = bit < 2 ? kUsageColor : kUsageTexCoord;
                v.usage_index = static_cast<uint8_t>(bit < 2 ? bit : bit - 2);
                v.name = varying_name(v.usage, v.usage_index);
                g += "in vec4 ";
                g += v.name;
                g += ";\n";
            }
        } else {
            for (uint32_t bits = inputs_declared_; bits != 0; bits &= bits - 1) {
                const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(bits));
                ShaderVarying& v = out_.varyings.emplace_back();
                v.usage = inputs_[reg].usage;
                v.usage_index = inputs_[reg].index;
                v.name = input_name(reg);
                g += "in vec4 ";
                g += v.name;
                g += ";\n";
            }
        }
        for (uint32_t i = 0; i < 4; ++i) {
            // The register number is also the location, so a program writing oC0 and oC2 gets
            // locations 0 and 2 with a gap between them.
            if (!(color_outputs_ & (1u << i))) continue;
            g += "layout(location = ";
            append_uint(g, i);
            g += ") out vec4 o_color";
            append_uint(g, i);
            g += ";\n";
        }
        // A vec4 like the other registers, so that assign() can write it under its usual masks;
        // main() takes the x of it for gl_FragDepth.
        if (writes_depth_) g += "vec4 o_depth;\n";
        if (vpos_used_) g += "vec4 vpos;\n";
        if (vface_used_) g += "vec4 vface;\n";
    }

    void assemble_helpers(Text& g) {
        // The device's edge results: rcp and rsq of 0 give +inf, rsq and log
        // take |x|, log of 0 gives -inf, pow takes |x| for its base.
        if (helpers_ & (kHelperRcp | kHelperRsq | kHelperLog | kHelperPow))
            g += "float device_inf() { return uintBitsToFloat(0x7F800000u); }\n";
        if (helpers_ & kHelperRcp)
            g += "float device_rcp(float x) { return x == 0.0 ? device_inf() : 1.0 / x; }\n";
        // Must stand before device_nrm in the text, as that one calls it and GLSL needs a function
        // declared before its use.
        if (helpers_ & kHelperRsq)
            g +=
                "float device_rsq(float x) { float a = abs(x); return a == 0.0 ? device_inf() : inversesqrt(a); }\n";
        if (helpers_ & kHelperLog)
            g +=
                "float device_log(float x) { float a = abs(x); return a == 0.0 ? -device_inf() : log2(a); }\n";
        // GLSL's pow is undefined for a base of 0 with an exponent of 0 or less, so a zero base is
        // answered by hand: 0 for a positive y, infinity for a negative one and 1 for y = 0.
        if (helpers_ & kHelperPow) {
            g += "float device_pow(float x, float y) {\n"
                 "    float a = abs(x);\n"
                 "    if (a == 0.0) return y > 0.0 ? 0.0 : (y < 0.0 ? device_inf() : 1.0);\n"
                 "    return pow(a, y);\n"
                 "}\n";
        }
        // For s = (0.5, 0.8, 0.0, 16.0) the result is (1.0, 0.5, pow(0.8, 16.0), 1.0). If x is not
        // above 0, y and z stay 0; if only y is not, z does, which also keeps pow away from bases
        // it does not define.
        if (helpers_ & kHelperLit) {
            g += "vec4 device_lit(vec4 s) {\n"
                 "    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
                 "    if (s.x > 0.0) {\n"
                 "        d.y = s.x;\n"
                 "        if (s.y > 0.0) d.z = pow(s.y, clamp(s.w, -128.0, 128.0));\n"
                 "    }\n"
                 "    return d;\n"
                 "}\n";
        }
        // The length of xyz alone scales all four components: (3, 0, 4, 10) has length 5 and
        // becomes (0.6, 0, 0.8, 2).
        if (helpers_ & kHelperNrm)
            g += "vec4 device_nrm(vec4 s) { return s * device_rsq(dot(s.xyz, s.xyz)); }\n";
    }

    const uint8_t* bytes_;
    size_t token_count_;
    ShaderTranslation& out_;
    // Null until decode_version finds the profile; points into kProfiles from then on.
    const Profile* profile_ = nullptr;
    std::string error_;
    // Set with the first message. It carries a failure past methods whose own result can't show
    // it.
    bool failed_ = false;

    std::vector<ShaderInstruction>& instructions_;
    Semantic inputs_[16];
    uint16_t input_semantics_[kUsageCount] = {};  // usage indices declared by inputs, by usage
    uint32_t inputs_declared_ = 0;                // bit n for a declared vn
    InputName input_names_[16];                   // of the declared inputs
    Semantic outputs_[12];
    // The attribute locations by input register, filled in assign_attributes for the declared
    // ones; the others stay 0 and are not read.
    int locations_[16] = {};
    // The ShaderSamplerType by register, 0 where there was no dcl.
    uint8_t sampler_types_[16] = {};
    DefinedConstants float_defined_;
    // Left uninitialised, so an entry may be read only if its bit in float_defined_ is set.
    // int_values_ depends on int_defined_ in the same way.
    uint32_t float_values_[256][4];
    bool int_defined_[16] = {};
    uint32_t int_values_[16][4];
    bool bool_defined_[16] = {};
    bool bool_values_[16] = {};

    Text& main_;
    Text& functions_;
    Text& value_;  // the value of the instruction being written
    // Where lines are written: main_ until the first label, functions_ after it.
    Text* body_ = nullptr;
    // The open blocks, outermost first; their number gives the indentation of a line.
    std::vector<Block> blocks_;
    // The serials of the open loop blocks, innermost last, so that endloop restores aL from the
    // variable its own loop saved.
    std::vector<uint32_t> loop_saves_;
    std::vector<std::pair<int, uint32_t>> calls_;  // caller (-1: main), callee
    std::vector<uint32_t> labels_;                 // defined, in order
    std::bitset<kMaxLabels> label_set_;
    // The subroutine being written, or -1 in the main function.
    int current_label_ = -1;
    bool function_open_ = false;
    // Counts through the whole program, so no two loops share a counter's name.
    uint32_t serial_ = 0;

    // This mask and the flags below are collected while the body is written and read in
    // assemble(), so a writer that names a register or helper has to record it here.
    uint32_t temps_used_ = 0;
    uint32_t samplers_used_ = 0;
    uint32_t color_outputs_ = 0;
    uint64_t varyings_read_ = 0;  // 2.x pixel programs: colours 0..1, texture coordinates 2..9
    uint32_t helpers_ = 0;
    bool address_used_ = false;
    bool loop_used_ = false;
    bool predicate_used_ = false;
    bool relative_constants_ = false;
    bool writes_depth_ = false;
    bool writes_point_size_ = false;
    bool vpos_used_ = false;
    bool vface_used_ = false;
    const uint32_t shadow_samplers_;  // pixel samplers that compare depth textures
    const uint32_t empty_samplers_;   // pixel samplers without a texture
};

}  // namespace

// Gives the name under which assemble() declares the uniform array, so a caller can look it up in
// the linked program.
const char* shader_float_constants_name(ShaderStage stage) {
    return stage == ShaderStage::vertex ? "vs_c" : "ps_c";
}

const char* shader_int_constants_name(ShaderStage stage) {
    return stage == ShaderStage::vertex ? "vs_i" : "ps_i";
}

const char* shader_bool_constants_name(ShaderStage stage) {
    return stage == ShaderStage::vertex ? "vs_b" : "ps_b";
}

// Shares out the locations 0 to 15 among fixed semantics: colours get 4 and 5, texture coordinates
// 6 to 13, so texcoord3 is at 9. -1 means no fixed place, and assign_attributes then picks a free
// one. The numbers must stay distinct and below 16, as that method marks them in a bit mask.
int shader_fixed_attribute_location(uint32_t usage, uint32_t usage_index) {
    switch (usage) {
        case kUsagePosition:
            return usage_index == 0 ? 0 : -1;
        case kUsageBlendWeight:
            return usage_index == 0 ? 1 : -1;
        case kUsageBlendIndices:
            return usage_index == 0 ? 2 : -1;
        case kUsageNormal:
            return usage_index == 0 ? 3 : -1;
        case kUsageColor:
            return usage_index < 2 ? 4 + static_cast<int>(usage_index) : -1;
        case kUsageTexCoord:
            return usage_index < 8 ? 6 + static_cast<int>(usage_index) : -1;
        case kUsageTangent:
            return usage_index == 0 ? 14 : -1;
        case kUsageBinormal:
            return usage_index == 0 ? 15 : -1;
        default:
            return -1;
    }
}

// out is replaced in either case, so nothing a caller left in it survives. error is written on
// failure alone and keeps its old text on success.
bool translate_shader(const uint8_t* tokens, size_t size, ShaderTranslation& out, std::string& error,
                      uint32_t shadow_samplers, uint32_t empty_samplers) {
    out = ShaderTranslation();
    // A null pointer counts as an empty stream, which decode_version then refuses with a message.
    if (!tokens) size = 0;
    thread_local TranslationRoom room;
    room.clear();
    Translator translator(tokens, size, out, room, shadow_samplers, empty_samplers);
    const bool done = translator.run();
    // The translator still refers to the room here, but from now on it is asked only for its error
    // text, which is its own string.
    room.trim();
    if (done) return true;
    error = translator.error();
    out = ShaderTranslation();
    return false;
}

}  // namespace platform
