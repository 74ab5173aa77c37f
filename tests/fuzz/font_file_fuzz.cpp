// Fonts: a ".font4" body read as a font record's header is, then a text with
// every kind of word laid out in it. Whatever the file claims, a loaded font
// has glyphs and every lookup lands on one of them.

#include <string>
#include <vector>

#include "core/render/resources/font_text.h"
#include "core/render/resources/x4_font_data.h"
#include "font_package/font_package.h"
#include "fuzz_target.h"

namespace {

void lay_out(const X4FontData& font) {
    FontText text;
    text.use_font(&font);
    text.set_text_size(1.0f);
    TextElementList quads;
    float height = 0.0f;
    float width = 0.0f;
    text.set_text("Ab \\n c\td\xE9\n", &height, &width, 2.0f, quads);
    text.set_text(u"x\\t y\u0416", &height, &width, 0.0f, quads);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<X4FontData> font;
    const int32_t result = load_font_data(input.stream(), font);
    if (result < 0) {
        if (font) fuzz_fault("a failed read kept its font");
        return 0;
    }
    if (!font || font->glyphs.empty()) fuzz_fault("a font was read without glyphs");
    if (result > input.size()) fuzz_fault("the reader counted more bytes than it was given");
    for (int32_t code : {-128, -1, 0, 32, 65, 126, 127, 0x416, 0xFFFF}) {
        const int32_t index = font->glyph_index(code);
        if (index < 0 || index >= static_cast<int32_t>(font->glyphs.size()))
            fuzz_fault("a lookup left the glyphs");
    }
    lay_out(*font);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    seeds.push_back(font_file_bytes(console_font()));

    FontFile two_ranges = console_font();
    two_ranges.glyphs.resize(4);
    two_ranges.ranges = {{65, 66, 1, 0}, {-128, -1, 3, 0}};
    seeds.push_back(font_file_bytes(two_ranges));

    FontFile past_the_glyphs = console_font();
    past_the_glyphs.ranges.push_back({0, 0x7FFFFFFF, 500, 0});
    seeds.push_back(font_file_bytes(past_the_glyphs));
    return seeds;
}
