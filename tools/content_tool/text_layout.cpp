/*
 * Lays out one text in a named font and prints the font's measures, then the layout's size, lines
 * and quads. The layout gets its font through a local repository, so everything is printed before
 * that repository releases its records.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "content_tool/content_tool.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/font_text.h"
#include "core/render/resources/x4_font_data.h"

// "text": a text laid out in one of the content's fonts.

namespace content_tool {

bool text(const std::vector<std::string>& arguments) {
    // Declared before the layout, so that it is destroyed after the layout that was set up with
    // it.
    FontData repository;
    FontText layout;
    layout.setup(repository, arguments[2].c_str(), 0.0f, 1.0f, nullptr, 1);
    TextElementList quads;
    float height = 0.0f;
    float width = 0.0f;
    const bool done = layout.set_text(arguments[3].c_str(), &height, &width, 0.0f, quads);
    const X4FontData* font = layout.font();
    // The font is printed whether or not the layout succeeded, so a failed text can be told apart
    // from a font that wasn't found.
    if (font) {
        std::printf("font: cell %g x %g, line gap %g, %i glyphs, %i ranges, alignment %i\n", font->cell_width,
                    font->cell_height, font->line_gap, static_cast<int>(font->glyphs.size()),
                    static_cast<int>(font->ranges.size()), layout.alignment());
    }
    if (done) {
        std::printf("layout: width %.5g, height %.5g, scale %.5g\n", width, height,
                    layout.horizontal_scale());
        const std::vector<FontText::Line>& lines = layout.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::printf("line %i: %i words, width %.5g\n", static_cast<int>(i), lines[i].word_count,
                        lines[i].width);
        }
        // Each quad shows its two corners first, then its four texture values.
        for (size_t i = 0; i < quads.size(); ++i) {
            const StillFrameDataItemTextElement& q = quads[i];
            std::printf("quad %i: %.5g %.5g %.5g %.5g  texture %.5g %.5g %.5g %.5g\n", static_cast<int>(i),
                        q.x0, q.y0, q.x1, q.y1, q.texture[0], q.texture[1], q.texture[2], q.texture[3]);
        }
    }
    // The records release what they loaded before the repository goes.
    repository.release_all();
    return done;
}

}  // namespace content_tool
