/*
 * Turns shader text into a stream of 32-bit tokens and writes it out as bytes, low byte first. The
 * text is taken line by line: the first statement picks the profile, and each later one is parsed
 * into a body of operand tokens that is appended behind its opcode token. Lines that start with
 * "//" and "$" either add a raw comment block in place or gather constants, whose table is built
 * last and put in right behind the version token. A parsing step that fails records its reason
 * once and returns false, which stops the run, and the caller then gets no tokens.
 */
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/gfx/shader_tokens.h"
#include "shader_asm/shader_asm.h"
#include "shader_asm/shader_syntax.h"

namespace {

using shader_syntax::Profile;
using shader_syntax::TableConstant;

// A carriage return counts as blank here because the text is split at line feeds only, so lines
// that end in CR LF come out the same as those that end in LF. Text of blanks alone gives an empty
// string.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for a negative char, which
    // a byte above 127 is where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. The result
// therefore has at least one element, which lets instruction() read parts[0] unchecked, and a
// trailing comma shows up there as an empty operand.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Unlike split(), runs of blanks count as one separator and no empty word is returned, so callers
// may look at a word's first character. A blank text gives an empty list.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) return found;
        const size_t end = text.find_first_of(" \t\r", at);
        found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return found;
        at = end;
    }
}

bool starts_with(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match at the start only, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

// Guards the std::stol and std::stoul calls, which throw on text that holds no number. Signs and
// the empty string are refused.
bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

int component(char c) {
    switch (c) {
        case 'x':
        case 'r':
            return 0;
        case 'y':
        case 'g':
            return 1;
        case 'z':
        case 'b':
            return 2;
        case 'w':
        case 'a':
            return 3;
        default:
            return -1;
    }
}

// Components of xyzw or of rgba, not mixed.
bool components(const std::string& text, std::vector<int>& found) {
    // The empty text has to be refused here, since parse_swizzle repeats the last component found
    // and needs at least one.
    if (text.empty() || text.size() > 4) return false;
    // The first letter decides between the two alphabets and each further letter must come from
    // the same one, so "xy" and "rg" pass while "xg" fails.
    const bool colour = std::strchr("rgba", text[0]) != nullptr;
    for (char c : text) {
        const int index = component(c);
        if (index < 0 || (std::strchr("rgba", c) != nullptr) != colour) return false;
        found.push_back(index);
    }
    return true;
}

bool parse_swizzle(const std::string& text, uint32_t& swizzle) {
    std::vector<int> found;
    if (!components(text, found)) return false;
    while (found.size() < 4) found.push_back(found.back());
    swizzle = 0;
    // Two bits per component, the first one lowest. For ".xy" the list has been padded to 0, 1, 1,
    // 1, which gives 4 + 16 + 64 = 0x54.
    for (size_t i = 0; i < 4; ++i) swizzle |= static_cast<uint32_t>(found[i]) << (2 * i);
    return true;
}

// A write mask sets one bit per component, and unlike a swizzle its letters must strictly rise:
// "xz" gives 1 + 4 = 5, while "zx" and "xx" are refused.
bool parse_mask(const std::string& text, uint32_t& mask) {
    std::vector<int> found;
    if (!components(text, found)) return false;
    mask = 0;
    int last = -1;
    for (int index : found) {
        if (index <= last) return false;
        mask |= 1u << index;
        last = index;
    }
    return true;
}

// A register type has five bits that a parameter token holds in two places. The upper two are
// masked but not moved down first, so the high shift counts from where they already stand, at bits
// 3 and 4.
uint32_t type_bits(uint32_t type) {
    return ((type & 7u) << platform::kRegTypeLowShift) | ((type & 0x18u) << platform::kRegTypeHighShift);
}

// One row of a table that maps the text after an underscore in a mnemonic to the bits it stands
// for. The texts are lower case because the mnemonic is lowered before the lookup.
struct Suffix {
    const char* text;
    uint32_t value;
};

const Suffix kComparisons[] = {{"gt", platform::kCmpGt}, {"eq", platform::kCmpEq}, {"ge", platform::kCmpGe},
                               {"lt", platform::kCmpLt}, {"ne", platform::kCmpNe}, {"le", platform::kCmpLe}};
// The value is the power of two of the scale, as a four-bit two's complement number: x4 is 2, and
// d4 is -2, stored as 14. No entry is 0, so a shift of 0 can mean that no scale was given.
const Suffix kShifts[] = {{"x2", 1}, {"x4", 2}, {"x8", 3}, {"d8", 13}, {"d4", 14}, {"d2", 15}};
// These are flags that instruction() combines with "or", so "_sat_pp" sets both, whereas a second
// scale from kShifts is an error.
const Suffix kResultModifiers[] = {{"sat", platform::kResultSaturate},
                                   {"pp", platform::kResultPartialPrecision},
                                   {"centroid", platform::kResultCentroid}};
const Suffix kSamplerTypes[] = {
    {"2d", platform::kSampler2d}, {"cube", platform::kSamplerCube}, {"volume", platform::kSamplerVolume}};

// Returns a pointer into the table itself, or null when no entry matches the whole text.
const Suffix* find_suffix(const Suffix* begin, const Suffix* end, const std::string& text) {
    for (const Suffix* suffix = begin; suffix != end; ++suffix) {
        if (text == suffix->text) return suffix;
    }
    return nullptr;
}

template <size_t N>
const Suffix* find_suffix(const Suffix (&table)[N], const std::string& text) {
    return find_suffix(table, table + N, text);
}

// What each definition writes: its register file and how many values it takes.
struct Definition {
    uint32_t opcode;
    const char* name;
    uint32_t register_type;
    // Used only to word the error when the operand names a register of another file.
    const char* letter;
    size_t values;
};

// Assembler::definition() searches this table without an end check, so an opcode that
// instruction() passes to it must have a row here.
const Definition kDefinitions[] = {
    {platform::kOpDef, "def", platform::kRegConst, "c", 4},
    {platform::kOpDefI, "defi", platform::kRegConstInt, "i", 4},
    {platform::kOpDefB, "defb", platform::kRegConstBool, "b", 1},
};

// A register as an operand names it: its number and, when relatively
// addressed, the address token.
struct Reference {
    uint32_t type = 0;
    uint32_t number = 0;
    bool relative = false;
    // Has a meaning only when `relative` is set. The callers push it directly behind the
    // register's own token.
    uint32_t address_token = 0;
};

// Holds the state of one assembly. Nothing is reset between runs and finish() moves the tokens
// out, so each text needs a new object.
class Assembler {
public:
    bool run(const std::string& text, std::vector<uint32_t>& tokens, std::string& error);

private:
    // Returns false in every case, so that a parsing method can report and leave in one statement.
    // The message takes the current line_, which is why finish() changes line_ before it reports
    // something that belongs to another line.
    bool fail(const std::string& reason) {
        error_ = "line " + std::to_string(line_) + ": " + reason;
        return false;
    }
    bool statement(const std::string& text);
    bool directive(const std::string& body);
    bool constant(const std::vector<std::string>& parts);
    bool raw_comment(const std::string& body, bool more);
    bool instruction(std::string text);
    bool declaration(const std::vector<std::string>& operands, int usage, int usage_index, int sampler_type,
                     uint32_t result_modifier, uint32_t shift, std::vector<uint32_t>& body);
    bool definition(uint32_t opcode, const std::vector<std::string>& operands, std::vector<uint32_t>& body);
    bool reference(const std::string& text, Reference& found, std::string& rest);
    bool destination(const std::string& text, uint32_t result_modifier, uint32_t shift,
                     std::vector<uint32_t>& body, uint32_t* type = nullptr);
    bool source(const std::string& text, std::vector<uint32_t>& body, uint32_t* type = nullptr);
    bool finish(std::vector<uint32_t>& tokens);

    // Null until the version line has been read. statement() uses that to tell the first statement
    // from the later ones, and the code that parses registers may dereference it because it runs
    // only afterwards.
    const Profile* profile_ = nullptr;
    int line_ = 0;
    // The version token is at index 0, which finish() relies on when it inserts the table at index
    // 1.
    std::vector<uint32_t> tokens_;
    std::string error_;
    std::string creator_ = shader_syntax::kDefaultCreator;
    int table_line_ = 0;  // the first directive that shapes the table
    // The line of "$table: none", with 0 for none. Lines count from 1, so the number also serves
    // as a flag, as table_line_ does.
    int no_table_line_ = 0;
    std::vector<TableConstant> constants_;
    size_t open_comment_ = std::string::npos;  // the raw comment block "$comment+:" extends
};

bool Assembler::run(const std::string& text, std::vector<uint32_t>& tokens, std::string& error) {
    for (const std::string& line : split(text, '\n')) {
        ++line_;
        const std::string stripped = trim(line);
        // Only a line that begins with "//" can hold a directive. A "$" in a comment behind code,
        // or after ";", is dropped with the comment.
        if (starts_with(stripped, "//")) {
            const std::string comment = trim(stripped.substr(2));
            if (!comment.empty() && comment[0] == '$' && !directive(comment.substr(1))) break;
            continue;
        }
        std::string code = stripped;
        // npos is the largest size_t, so the minimum is the first comment mark that exists, and
        // npos only when there is neither.
        const size_t comment = std::min(code.find("//"), code.find(';'));
        if (comment != std::string::npos) code = trim(code.substr(0, comment));
        if (code.empty()) continue;
        if (!statement(code)) break;
    }
    // finish() can fail as well, so the error is tested again below instead of in an else branch.
    if (error_.empty()) finish(tokens);
    if (!error_.empty()) {
        error = error_;
        tokens.clear();
        return false;
    }
    return true;
}

bool Assembler::statement(const std::string& text) {
    if (!profile_) {
        profile_ = shader_syntax::profile_by_name(text);
        if (!profile_) {
            return fail("missing version line: the program starts with '" + text +
                        "' instead of vs_2_0, vs_2_a, vs_3_0, ps_2_0, ps_2_a, ps_2_b or ps_3_0");
        }
        tokens_.push_back(profile_->version);
        return true;
    }
    // An instruction ends the raw comment block. Were the block still open, a later "$comment+:"
    // would count the instruction's tokens into the comment's length. Blank lines, plain comments
    // and table directives don't get here and leave the block open.
    open_comment_ = std::string::npos;
    return instruction(text);
}

bool Assembler::finish(std::vector<uint32_t>& tokens) {
    if (!profile_) {
        // The loop has left line_ at the last line of the text, but a missing version line is
        // reported at the top.
        line_ = 1;
        return fail("missing version line: the text holds no program");
    }
    tokens_.push_back(platform::kOpEnd);
    // The table is built even when no constant was declared, with the creator and target alone.
    // Only "$table: none" leaves it out.
    if (!no_table_line_) {
        const std::vector<uint32_t> block =
            shader_syntax::constant_table_block(creator_, profile_->name, profile_->version, constants_);
        // The block's first token is the comment token itself, which its length field doesn't
        // count, hence the size less one.
        if (block.size() - 1 > (platform::kCommentLengthMask >> platform::kCommentLengthShift)) {
            line_ = table_line_;
            return fail("the constant table takes more tokens than a comment block holds");
        }
        // This has to wait for the end of the text because a table directive may stand on any
        // line. It moves the later tokens up, so an index taken into tokens_ before, such as
        // open_comment_, is no longer valid.
        tokens_.insert(tokens_.begin() + 1, block.begin(), block.end());
    }
    tokens = std::move(tokens_);
    return true;
}

bool Assembler::directive(const std::string& body) {
    if (starts_with(body, "creator:")) {
        // "$table: none" and the directives that shape the table exclude each other in either
        // order: each side checks whether the other's line has been recorded. Raw comments touch
        // neither field and go with both.
        if (no_table_line_) return fail("a creator for the table that '$table: none' left out");
        if (!table_line_) table_line_ = line_;
        creator_ = trim(body.substr(8));
        return true;
    }
    if (starts_with(body, "table:")) {
        if (trim(body.substr(6)) != "none") return fail("'$table:' takes only 'none'");
        if (table_line_) return fail("'$table: none' after the table's directives");
        no_table_line_ = line_;
        return true;
    }
    if (starts_with(body, "comment:")) return raw_comment(body.substr(8), false);
    if (starts_with(body, "comment+:")) return raw_comment(body.substr(9), true);
    if (no_table_line_) return fail("a constant for the table that '$table: none' left out");
    // Keeps the first such line only. It is the one finish() names when the finished table is too
    // long.
    if (!table_line_) table_line_ = line_;
    return constant(words(body));
}

bool Assembler::constant(const std::vector<std::string>& parts) {
    if (parts.size() < 3) return fail("a constant needs a name, a type and a register");
    TableConstant found;
    found.name = parts[0];
    // A colon in the name means a misspelt or unknown directive that fell through to here: "$note:
    // two words" is reported as unknown directive '$note:' instead of as a constant with a bad
    // type.
    if (found.name.find(':') != std::string::npos) return fail("unknown directive '$" + found.name + "'");
    for (const TableConstant& other : constants_) {
        if (other.name == found.name) return fail("constant " + found.name + " is declared twice");
    }
    size_t register_at = parts.size() - 1;
    // -1 stands for a count that wasn't given, so that a written 0 is kept as a count of its own.
    long count = -1;
    // A register starts with a letter, so a last word of digits alone must be the count. In
    // "mBones float4x3[24] c10 72" the count is 72 and the register is word 2; without the 72, the
    // register is the last word, again word 2.
    if (all_digits(parts.back())) {
        if (parts.size() < 4) return fail("a constant needs a name, a type and a register");
        // The length is tested before the conversion, so std::stol sees five digits at most and
        // can't overflow. The upper limit is that of the 16-bit count field.
        if (parts.back().size() > 5 || (count = std::stol(parts.back())) > 0xFFFF) {
            return fail("constant " + found.name + " has too many registers");
        }
        register_at = parts.size() - 2;
    }
    // The type is whatever stands between name and register, one word or more, as in "row_major
    // float4x4". The checks on the word count above keep this range from being empty.
    const std::vector<std::string> type_words(parts.begin() + 1, parts.begin() + register_at);
    std::string reason;
    if (!shader_syntax::parse_constant_type(type_words, found, reason)) return fail(reason);

    const std::string& reg = parts[register_at];
    const std::string digits = reg.substr(1);
    // The order of the tests matters: std::stol runs only on one to five digits. For a register of
    // a single character, substr(1) is valid and gives an empty string.
    if (reg.size() < 2 || !all_digits(digits) || digits.size() > 5 || std::stol(digits) > 0xFFFF) {
        return fail("bad register '" + reg + "' for constant " + found.name);
    }
    switch (reg[0]) {
        case 'c':
            found.register_set = platform::RegisterSet::float4;
            break;
        case 'i':
            found.register_set = platform::RegisterSet::int4;
            break;
        case 'b':
            found.register_set = platform::RegisterSet::boolean;
            break;
        case 's':
            found.register_set = platform::RegisterSet::sampler;
            break;
        default:
            return fail("bad register '" + reg + "' for constant " + found.name + ": c, i, b or s");
    }
    const bool sampler = found.parameter_class == platform::ParameterClass::object;
    // Both sides must agree, so this refuses a sampler in c0 as well as a float4 in s0. It reads
    // the class that parse_constant_type has filled in.
    if (sampler != (found.register_set == platform::RegisterSet::sampler)) {
        return fail("constant " + found.name + ": samplers live in s registers, numbers in c, i and b");
    }
    found.register_index = static_cast<uint16_t>(std::stol(digits));
    const uint32_t registers =
        count >= 0 ? static_cast<uint32_t>(count) : shader_syntax::default_register_count(found);
    // A default count can be large for a long array, so it is checked before it is narrowed to 16
    // bits.
    if (registers > 0xFFFF) return fail("constant " + found.name + " has too many registers");
    found.register_count = static_cast<uint16_t>(registers);
    constants_.push_back(found);
    return true;
}

bool Assembler::raw_comment(const std::string& body, bool more) {
    // The block goes into the stream where it is written, and index 0 is reserved for the version
    // token.
    if (!profile_) return fail("a comment block before the version line");
    if (more && open_comment_ == std::string::npos)
        return fail("'$comment+:' without a '$comment:' before it");
    if (!more) {
        open_comment_ = tokens_.size();
        // Holds the place of the comment token. Its length field is filled in at the end of this
        // call, and again by each "$comment+:" that extends the block.
        tokens_.push_back(platform::kOpComment);
    }
    for (const std::string& word : words(body)) {
        char* end = nullptr;
        // strtoul sets errno on overflow but doesn't clear it, so an older ERANGE would otherwise
        // be taken for this word's.
        errno = 0;
        const unsigned long value = std::strtoul(word.c_str(), &end, 16);
        // strtoul would also accept "ff" and "-0x1", which the prefix test refuses. A lone "0x"
        // stops at the "x" and fails the end test. Values beyond 32 bits show up as ERANGE or as a
        // larger number, depending on the width of unsigned long.
        if (!starts_with(lower(word), "0x") || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFul) {
            return fail("bad comment token '" + word + "'");
        }
        tokens_.push_back(static_cast<uint32_t>(value));
    }
    // Measured over the whole block and not just this line: two tokens followed by a "$comment+:"
    // with three give 2 first, then 5.
    const size_t length = tokens_.size() - open_comment_ - 1;
    if (length > (platform::kCommentLengthMask >> platform::kCommentLengthShift)) {
        return fail("the comment block takes more tokens than a comment holds");
    }
    tokens_[open_comment_] = platform::kOpComment | static_cast<uint32_t>(length)
                                                        << platform::kCommentLengthShift;
    return true;
}

// Assembles one statement that is not empty: an optional predicate in parentheses, a mnemonic with
// suffixes, and operands between commas. The operand tokens are collected in a local body first,
// because the opcode token in front of them needs their number, and a failed statement thus adds
// nothing to tokens_.
bool Assembler::instruction(std::string text) {
    std::vector<uint32_t> predicate;
    if (text[0] == '(') {
        const size_t close = text.find(')');
        if (close == std::string::npos) return fail("the predicate's '(' is not closed");
        uint32_t type = 0;
        // The predicate is parsed as an ordinary source, which handles "!" and the swizzle, and
        // its register type is checked afterwards. Its token is kept aside because it belongs
        // behind the destination.
        if (!source(trim(text.substr(1, close - 1)), predicate, &type)) return false;
        if (type != platform::kRegPredicate) return fail("only p0 predicates an instruction");
        text = trim(text.substr(close + 1));
        if (text.empty()) return fail("a predicate without an instruction");
    }
    const size_t space = text.find_first_of(" \t");
    // Only the mnemonic is lowered. Operands keep their case, as names like vPos and aL have
    // capitals.
    const std::string mnemonic = lower(text.substr(0, space));
    const std::string rest = space == std::string::npos ? std::string() : trim(text.substr(space));
    const std::vector<std::string> parts = split(mnemonic, '_');

    std::string base = parts[0];
    uint32_t control = 0;
    if (base == "texldp" || base == "texldb") {
        // Both forms share texld's opcode and differ in the control bits. The constants are
        // already in token position, so they are moved down here and back up when the opcode token
        // is put together.
        control = (base == "texldp" ? platform::kTexLdProject : platform::kTexLdBias) >>
                  platform::kOpcodeControlShift;
        base = "texld";
    }
    const platform::ShaderOpcodeInfo* info = platform::shader_opcode_by_name(base.c_str());
    if (!info) return fail("unknown instruction '" + mnemonic + "'");
    const uint32_t opcode = info->opcode;
    const bool compares =
        opcode == platform::kOpIfc || opcode == platform::kOpBreakC || opcode == platform::kOpSetP;

    uint32_t result_modifier = 0;
    uint32_t shift = 0;
    int usage = -1;
    int usage_index = 0;
    int sampler_type = -1;
    // For "dcl_texcoord1_centroid" the parts are dcl, texcoord1 and centroid: the first suffix
    // gives usage texcoord with index 1, the second a result modifier. A first dcl suffix that is
    // neither sampler type nor usage still gets a try as a modifier below.
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (opcode == platform::kOpDcl && i == 1) {
            if (const Suffix* found = find_suffix(kSamplerTypes, part)) {
                sampler_type = static_cast<int>(found->value);
                continue;
            }
            // Finds where the trailing digits begin: 8 for "texcoord1". If the part is all digits,
            // npos + 1 wraps to 0 and the usage name is empty.
            const size_t digits = part.find_last_not_of("0123456789") + 1;
            const int named = shader_syntax::usage_by_name(part.substr(0, digits));
            // At most two digits reach std::stoi, so it can't overflow. Indices 16 to 99 get the
            // message about the limit, longer ones count as an unknown usage.
            if (named >= 0 && part.size() - digits <= 2) {
                usage = named;
                usage_index = digits < part.size() ? std::stoi(part.substr(digits)) : 0;
                if (usage_index > 15) return fail("usage index " + part.substr(digits) + " is beyond 15");
                continue;
            }
        }
        if (const Suffix* found = find_suffix(kResultModifiers, part)) {
            result_modifier |= found->value;
        } else if (const Suffix* found_shift = find_suffix(kShifts, part)) {
            if (shift) return fail("two result scales on '" + mnemonic + "'");
            shift = found_shift->value;
        } else if (const Suffix* comparison = find_suffix(kComparisons, part); comparison && compares) {
            // A control of 0 means no comparison so far, here and in the check after the loop, so
            // no entry of kComparisons may have the value 0.
            if (control) return fail("two comparisons on '" + mnemonic + "'");
            control = comparison->value;
        } else if (opcode == platform::kOpDcl && i == 1) {
            return fail("unknown usage or sampler type '" + part + "' of dcl");
        } else {
            return fail("unknown instruction '" + mnemonic + "'");
        }
    }
    if (compares && !control) return fail(base + " needs a comparison: _gt, _eq, _ge, _lt, _ne or _le");
    if ((result_modifier || shift) && info->destinations == 0) {
        return fail(base + " has no destination for '" + mnemonic.substr(base.size()) + "'");
    }

    std::vector<std::string> operands;
    if (!rest.empty()) {
        for (const std::string& operand : split(rest, ',')) {
            operands.push_back(trim(operand));
            // Catches both a doubled comma and one at the end of the line, for which split()
            // returns an empty part.
            if (operands.back().empty()) return fail("an empty operand of " + base);
        }
    }

    std::vector<uint32_t> body;
    const bool special = opcode == platform::kOpDcl || opcode == platform::kOpDef ||
                         opcode == platform::kOpDefI || opcode == platform::kOpDefB;
    if (special && !predicate.empty()) return fail(base + " can't be predicated");
    if (opcode == platform::kOpDcl) {
        if (!declaration(operands, usage, usage_index, sampler_type, result_modifier, shift, body)) {
            return false;
        }
    } else if (special) {
        if (result_modifier || shift) return fail(base + " takes no modifiers");
        if (!definition(opcode, operands, body)) return false;
    } else {
        // From major version 3 on sincos is written with a single source, whatever number the
        // opcode table gives.
        const uint32_t sources = opcode == platform::kOpSinCos && profile_->major >= 3 ? 1u : info->sources;
        const size_t expected = info->destinations + sources;
        if (operands.size() != expected) {
            return fail(base + " takes " + std::to_string(expected) + " operands, not " +
                        std::to_string(operands.size()));
        }
        size_t at = 0;
        for (; at < info->destinations; ++at) {
            // Modifiers and scale come from the mnemonic, not from an operand, so each destination
            // gets the same ones.
            if (!destination(operands[at], result_modifier, shift, body)) return false;
        }
        // The order of the body is destinations, predicate, sources: "(!p0.y) mov r0, c0" gives
        // the tokens of r0, p0 and c0, and a length of 3.
        body.insert(body.end(), predicate.begin(), predicate.end());
        for (; at < expected; ++at) {
            if (!source(operands[at], body)) return false;
        }
    }
    const uint32_t length_limit = platform::kInstructionLengthMask >> platform::kInstructionLengthShift;
    if (body.size() > length_limit) return fail(base + " takes more tokens than its length field holds");
    // The length counts the body without this token. The predicated bit tells a reader of the
    // stream that one of the body's tokens is the predicate.
    tokens_.push_back(opcode | control << platform::kOpcodeControlShift |
                      static_cast<uint32_t>(body.size()) << platform::kInstructionLengthShift |
                      (predicate.empty() ? 0u : platform::kInstructionPredicated));
    tokens_.insert(tokens_.end(), body.begin(), body.end());
    return true;
}

bool Assembler::declaration(const std::vector<std::string>& operands, int usage, int usage_index,
                            int sampler_type, uint32_t result_modifier, uint32_t shift,
                            std::vector<uint32_t>& body) {
    if (operands.size() != 1) return fail("dcl takes 1 operand, not " + std::to_string(operands.size()));
    // The usage token precedes the register's token, but its form depends on the register's type,
    // which is known only once destination() has parsed it. So its place is reserved here and
    // filled in below.
    body.push_back(0);
    uint32_t type = 0;
    if (!destination(operands[0], result_modifier, shift, body, &type)) return false;
    if (type == platform::kRegSampler) {
        if (sampler_type < 0) return fail("a sampler's dcl needs _2d, _cube or _volume");
        body[0] = platform::kParamTokenBit | static_cast<uint32_t>(sampler_type)
                                                 << platform::kDclTextureTypeShift;
    } else {
        if (sampler_type >= 0) return fail("_2d, _cube and _volume declare samplers only");
        // A plain "dcl t0.xy" has no usage, which arrives as -1 and is written as usage 0 with
        // index 0.
        body[0] = platform::kParamTokenBit | static_cast<uint32_t>(usage < 0 ? 0 : usage) |
                  static_cast<uint32_t>(usage_index) << platform::kDclUsageIndexShift;
    }
    return true;
}

bool Assembler::definition(uint32_t opcode, const std::vector<std::string>& operands,
                           std::vector<uint32_t>& body) {
    const Definition* definition = kDefinitions;
    while (definition->opcode != opcode) ++definition;
    const std::string name = definition->name;
    const size_t values = definition->values;
    if (operands.size() != values + 1) {
        return fail(name + " takes " + std::to_string(values + 1) + " operands, not " +
                    std::to_string(operands.size()));
    }
    uint32_t type = 0;
    // Modifiers and scale are zero because instruction() has already refused them for definitions.
    if (!destination(operands[0], 0, 0, body, &type)) return false;
    if (type != definition->register_type) {
        return fail(name + " defines a " + definition->letter + " register");
    }
    for (size_t i = 1; i <= values; ++i) {
        const std::string& text = operands[i];
        char* end = nullptr;
        errno = 0;
        uint32_t value = 0;
        // Must come before the strtof branch, which reads hexadecimal as a number: "0x3F800000"
        // stands for the bits of 1.0 here, but strtof would make it 1065353216. Bits also let a
        // def carry a NaN unchanged.
        if (opcode == platform::kOpDef && starts_with(lower(text), "0x")) {
            const unsigned long bits = std::strtoul(text.c_str(), &end, 16);
            if (*end || errno == ERANGE || bits > 0xFFFFFFFFul) return fail("bad float bits '" + text + "'");
            value = static_cast<uint32_t>(bits);
        } else if (opcode == platform::kOpDef) {
            const float number = std::strtof(text.c_str(), &end);
            // The two tests cover different input: text left over after the number, as in "1.0f",
            // and text with no number at all.
            if (*end || end == text.c_str()) return fail("bad number '" + text + "'");
            std::memcpy(&value, &number, sizeof(value));
        } else if (opcode == platform::kOpDefB && (text == "true" || text == "false")) {
            value = text == "true" ? 1 : 0;
        } else {
            const long long number = std::strtoll(text.c_str(), &end, 10);
            // The number is read as long long so that both ranges can be compared without
            // wrapping. A defi value is signed and -2 becomes the token 0xFFFFFFFE; a defb value
            // may be any unsigned 32-bit number besides true and false.
            const bool fits = opcode == platform::kOpDefI ? number >= std::numeric_limits<int32_t>::min() &&
                                                                number <= std::numeric_limits<int32_t>::max()
                                                          : number >= 0 && number <= 0xFFFFFFFFll;
            if (*end || end == text.c_str() || errno == ERANGE || !fits) {
                return fail(std::string("bad ") + (opcode == platform::kOpDefI ? "integer" : "boolean") +
                            " '" + text + "'");
            }
            value = static_cast<uint32_t>(number);
        }
        body.push_back(value);
    }
    return true;
}

// Parses the register at the start of an operand, with its relative address if there is one, and
// hands back the unread text in `rest`. What follows, a mask or a swizzle and modifier, differs
// between destination() and source(), so each reads it on its own.
bool Assembler::reference(const std::string& text, Reference& found, std::string& rest) {
    size_t at = 0;
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
    const std::string letters = text.substr(0, at);
    const size_t digits_start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    std::string digits = text.substr(digits_start, at - digits_start);
    std::string reason;
    if (letters.empty()) return fail("bad register '" + text + "'");
    if (at < text.size() && text[at] == '[') {
        const size_t close = text.find(']', at);
        if (close == std::string::npos) return fail("the '[' of '" + text + "' is not closed");
        // A number before the bracket and the numbers inside add up: "c5[a0.x + 2]" starts at 5
        // and ends at 7. At most six digits of each are converted, which keeps std::stoul from
        // overflowing and throwing.
        unsigned long offset = digits.empty() ? 0 : std::stoul(digits.substr(0, 6));
        bool have_address = false;
        // The terms may come in any order, but exactly one must be a register. There is no
        // subtraction: in "a0.x - 5" everything after the "." is taken as a swizzle and refused.
        for (const std::string& term_text : split(text.substr(at + 1, close - at - 1), '+')) {
            const std::string term = trim(term_text);
            if (all_digits(term)) {
                offset += std::stoul(term.substr(0, 6));
                continue;
            }
            size_t end = 0;
            while (end < term.size() && std::isalpha(static_cast<unsigned char>(term[end]))) ++end;
            size_t number_end = end;
            while (number_end < term.size() && std::isdigit(static_cast<unsigned char>(term[number_end]))) {
                ++number_end;
            }
            uint32_t type = 0;
            uint32_t number = 0;
            if (have_address || end == 0 ||
                !shader_syntax::parse_register(*profile_, term.substr(0, end),
                                               term.substr(end, number_end - end), type, number, reason)) {
                return fail("bad relative address '" + text + "'");
            }
            // The address register is accepted in vertex profiles only, while the loop register
            // depends just on whether parse_register knows it for the profile.
            const bool vertex_address = type == platform::kRegAddress && !profile_->pixel;
            if (!vertex_address && type != platform::kRegLoop) {
                return fail("relative addressing takes a0 or aL, not '" + term + "'");
            }
            // The swizzle when none is written: aL takes the identity, and a0 takes 0, which
            // selects x four times and so makes a0 the same as a0.x.
            uint32_t swizzle = type == platform::kRegLoop ? platform::kSwizzleIdentity : 0u;
            if (number_end < term.size()) {
                if (term[number_end] != '.' || !parse_swizzle(term.substr(number_end + 1), swizzle)) {
                    return fail("bad swizzle '" + term.substr(number_end) + "' of the relative address");
                }
            }
            found.address_token =
                platform::kParamTokenBit | type_bits(type) | number | swizzle << platform::kSwizzleShift;
            have_address = true;
        }
        if (!have_address) return fail("relative address '" + text + "' without a0 or aL");
        found.relative = true;
        // The sum is turned back into text so that a relative register passes through the same
        // parse_register check as a direct one: "c[a0.x + 5]" continues as "c" and "5".
        digits = std::to_string(offset);
        at = close + 1;
    }
    if (!shader_syntax::parse_register(*profile_, letters, digits, found.type, found.number, reason)) {
        return fail(reason);
    }
    rest = text.substr(at);
    return true;
}

// Appends the register's token and, if it is relatively addressed, the address token right behind
// it. `type` is optional and lets dcl and the definitions check which register file was named.
bool Assembler::destination(const std::string& text, uint32_t result_modifier, uint32_t shift,
                            std::vector<uint32_t>& body, uint32_t* type) {
    Reference found;
    std::string rest;
    if (!reference(text, found, rest)) return false;
    // Without a mask all four components are written.
    uint32_t mask = 0xF;
    if (!rest.empty() && (rest[0] != '.' || !parse_mask(rest.substr(1), mask))) {
        return fail("bad write mask '" + rest + "'");
    }
    body.push_back(platform::kParamTokenBit | type_bits(found.type) | found.number |
                   mask << platform::kWriteMaskShift | result_modifier << platform::kResultModShift |
                   shift << platform::kDestShiftShift | (found.relative ? platform::kParamRelative : 0u));
    if (found.relative) body.push_back(found.address_token);
    if (type) *type = found.type;
    return true;
}

// Appends one source operand: a prefix ("-", "!" or "1-"), a register, then a modifier suffix and
// a swizzle. Prefix and suffix together choose a single modifier code, so it can be settled only
// after the whole operand has been read.
bool Assembler::source(const std::string& text, std::vector<uint32_t>& body, uint32_t* type) {
    std::string rest = text;
    char prefix = 0;
    if (starts_with(rest, "1-")) {
        prefix = '1';
        rest = trim(rest.substr(2));
    } else if (!rest.empty() && (rest[0] == '-' || rest[0] == '!')) {
        prefix = rest[0];
        rest = trim(rest.substr(1));
    }
    Reference found;
    std::string after;
    if (!reference(rest, found, after)) return false;
    std::string suffix;
    std::string swizzle_text;
    bool have_suffix = false;
    bool have_swizzle = false;
    // Takes suffix and swizzle in either order, each at most once: "_abs.x" splits into "_abs" and
    // ".x". The search starts at 1 to skip the mark that opens the piece. Anything else behind the
    // register, such as the "x" of "r0x", is refused.
    while (!after.empty()) {
        const size_t end = after.find_first_of("._", 1);
        const std::string piece = after.substr(0, end);
        if (piece[0] == '_' && !have_suffix) {
            suffix = piece.substr(1);
            have_suffix = true;
        } else if (piece[0] == '.' && !have_swizzle) {
            swizzle_text = piece.substr(1);
            have_swizzle = true;
        } else {
            return fail("bad source '" + text + "'");
        }
        after = end == std::string::npos ? std::string() : after.substr(end);
    }
    uint32_t swizzle = platform::kSwizzleIdentity;
    if (have_swizzle && !parse_swizzle(swizzle_text, swizzle))
        return fail("bad swizzle '." + swizzle_text + "'");

    uint32_t modifier = platform::kSrcNone;
    const bool negate = prefix == '-';
    if (!have_suffix) {
        modifier = negate          ? platform::kSrcNeg
                   : prefix == '1' ? platform::kSrcComp
                   : prefix == '!' ? platform::kSrcNot
                                   : platform::kSrcNone;
    } else if (prefix == '1' || prefix == '!') {
        // The complement and the logical not have no codes that combine with a suffix, so
        // "1-r0_abs" is an error, and so is a negated _dz or _dw further down.
        return fail("bad source modifier in '" + text + "'");
    } else if (suffix == "abs") {
        modifier = negate ? platform::kSrcAbsNeg : platform::kSrcAbs;
    } else if (suffix == "bias") {
        modifier = negate ? platform::kSrcBiasNeg : platform::kSrcBias;
    } else if (suffix == "bx2") {
        modifier = negate ? platform::kSrcSignNeg : platform::kSrcSign;
    } else if (suffix == "x2") {
        modifier = negate ? platform::kSrcX2Neg : platform::kSrcX2;
    } else if ((suffix == "dz" || suffix == "dw") && !negate) {
        modifier = suffix == "dz" ? platform::kSrcDz : platform::kSrcDw;
    } else {
        return fail("bad source modifier '_" + suffix + "' in '" + text + "'");
    }
    body.push_back(platform::kParamTokenBit | type_bits(found.type) | found.number |
                   swizzle << platform::kSwizzleShift | modifier << platform::kSourceModShift |
                   (found.relative ? platform::kParamRelative : 0u));
    if (found.relative) body.push_back(found.address_token);
    if (type) *type = found.type;
    return true;
}

}  // namespace

bool assemble_shader(const std::string& text, std::vector<uint8_t>& tokens, std::string& error) {
    std::vector<uint32_t> words;
    // Cleared before the run, so that a failure leaves the caller's vector empty and not with its
    // former content.
    tokens.clear();
    Assembler assembler;
    if (!assembler.run(text, words, error)) return false;
    tokens.reserve(words.size() * 4);
    for (uint32_t word : words) {
        // Shifting writes the low byte first whatever the byte order of the machine: 0x11223344
        // becomes 44 33 22 11.
        for (int shift = 0; shift < 32; shift += 8) tokens.push_back(static_cast<uint8_t>(word >> shift));
    }
    // Removes a message left from an earlier call, so that an empty `error` goes with success.
    error.clear();
    return true;
}
