/*
 * Loads textures through four handlers, for colour and alpha pairs, packed .dds files, loose files
 * and movie clips, and checks the texture, the log lines and the recorded loader calls. The order
 * is fixed: add_texture, then build, which makes the package, then make_device, then allocate on a
 * handler. Most pictures are generated at 8x8 with known pixel values, so a texel can be checked
 * by its position. Queries on the alpha mask read the .png directly and need no allocate before
 * them.
 */
#include "core/render/resources/dx_file_texture_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/containers.h"
#include "core/foundation/image_buffer.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/texture_files.h"
#include "support/image_fixtures.h"
#include "support/texture_handler_fixture.h"
#include "texture_package/texture_package.h"

namespace dx_file_texture_handler_test {

namespace {

// A multiple of four, so the pictures fill whole 4x4 blocks in the DXT formats, and small enough
// for mask_alpha to give each pixel a byte of its own.
constexpr int kSide = 8;
// The colour of the ".jpg" fixture, B, G, R in the low three bytes.
constexpr uint32_t kJpegColour = 0x00306090;

// A flat-coloured JPEG of the fixture's size.
std::string flat_jpeg(uint32_t colour) {
    ImageBuffer image;
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value and so only work in
    // a void function.
    EXPECT_TRUE(image.set_size(false, kSide, kSide));
    image.fill(colour);
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    EXPECT_TRUE(image.encode_jpeg(jpeg, 95));
    // The string holds its own copy of the bytes, so the buffer can be freed before the return.
    std::string file(reinterpret_cast<const char*>(jpeg.data), static_cast<size_t>(jpeg.count));
    byte_buffer_free(jpeg);
    return file;
}

// The alpha of pixel (x, y) in the ".png" fixture: every pixel differs.
uint8_t mask_alpha(int x, int y) {
    // Runs from 7 at (0, 0) to 3 * 63 + 7 = 196 at (7, 7), so nothing wraps, and no pixel has the
    // 0 or 255 that a missing mask might produce. Swapped rows and columns are noticed too: (2, 5)
    // is 133 and (5, 2) is 70. With a kSide of 10 the last pixel would reach 304 and wrap.
    return static_cast<uint8_t>(3 * (y * kSide + x) + 7);
}

// An RGBA PNG of the fixture's size carrying mask_alpha; the colour bytes are
// arbitrary and must not reach the texture.
std::string alpha_png(int side = kSide) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // mask_alpha steps by kSide for each row, whatever the side is. In a 16-pixel picture
            // (8, 0) and (0, 1) therefore share the value 31, so the larger picture suits a test
            // of sizes but not of positions.
            samples.insert(samples.end(), {0x11, 0x22, 0x33, mask_alpha(x, y)});
        }
    }
    return encode_png(side, side, kPngRgba, samples);
}

platform::Texture* texture_of(DXTextureHandler& handler) {
    // A null texture stays null through the cast, so the result can be compared with nullptr.
    return static_cast<platform::Texture*>(handler.texture());
}

bool near(uint32_t a, uint32_t b) {
    // JPEG is lossy, so one colour channel may be off by up to 3. The casts to int are needed:
    // 0x2F - 0x30 in uint32_t would wrap to a huge number instead of giving -1.
    return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= 3;
}

// Fixture for handlers that make one texture out of separate colour and alpha files. It owns the
// handlers it gives out, so a test holds references only.
class CompressedPackedTextureTest : public TextureHandlerTest {
protected:
    // "pair" has a ".jpg" and a ".png", "alphaonly" a ".png", "colouronly" a
    // ".jpg"; the package is built and the device made.
    void build_signs() {
        add_texture(".jpg", "pair", flat_jpeg(kJpegColour));
        add_texture(".png", "pair", alpha_png());
        add_texture(".png", "alphaonly", alpha_png());
        add_texture(".jpg", "colouronly", flat_jpeg(kJpegColour));
        ASSERT_TRUE(build());
        make_device();
    }

    // A handler of the name, 2D, with the use flags.
    DXCompressedPackedTextureHandler& handler(const char* name, uint32_t use_flags) {
        handlers_.push_back(std::make_unique<DXCompressedPackedTextureHandler>(name));
        handlers_.back()->texture_type = DXTextureHandler::kType2D;
        handlers_.back()->use_flags = use_flags;
        // The vector stores pointers, so this reference stays valid when a later call makes the
        // vector grow.
        return *handlers_.back();
    }

private:
    std::vector<std::unique_ptr<DXCompressedPackedTextureHandler>> handlers_;
};

}  // namespace

// The absent half is filled in: without a .png alpha is 0xFF, without a .jpg the colour is white,
// and has_alpha follows the .png alone. kUseUncompressedFirst keeps block compression away from
// the texels, so alpha is compared exactly, while colour that went through JPEG needs near.
TEST_F(CompressedPackedTextureTest, UncompressedUploadCombinesColourAndAlphaByFile) {
    build_signs();
    struct Case {
        const char* name;
        bool jpg;
        bool png;
    };
    const Case cases[] = {
        {"pair", true, true},
        {"alphaonly", false, true},
        {"colouronly", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DXCompressedPackedTextureHandler& sign = handler(c.name, DXTextureHandler::kUseUncompressedFirst);
        ASSERT_TRUE(sign.allocate());
        EXPECT_EQ(sign.has_alpha(), c.png);
        platform::Texture* texture = texture_of(sign);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format(), platform::kFormatA8R8G8B8);
        EXPECT_EQ(texture->get_level_count(), 1u);
        platform::Surface* top = texture->level(0);
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->width(), static_cast<uint32_t>(kSide));
        ASSERT_EQ(top->height(), static_cast<uint32_t>(kSide));
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // Alpha is the top byte, followed by red, green and blue: pixel (0, 0) of "pair"
                // is about 0x07306090.
                const uint32_t texel = top->read_pixel(x, y);
                EXPECT_EQ(texel >> 24, c.png ? mask_alpha(x, y) : 0xFFu) << x << "," << y;
                if (c.jpg) {
                    EXPECT_TRUE(near(texel & 0xFF, kJpegColour & 0xFF)) << std::hex << texel;
                    EXPECT_TRUE(near((texel >> 8) & 0xFF, (kJpegColour >> 8) & 0xFF)) << std::hex << texel;
                    EXPECT_TRUE(near((texel >> 16) & 0xFF, (kJpegColour >> 16) & 0xFF)) << std::hex << texel;
                } else {
                    // The .png carries 0x11, 0x22, 0x33 as its colour, so white here means that
                    // only its alpha was used.
                    EXPECT_EQ(texel & 0xFFFFFF, 0xFFFFFFu);
                }
            }
        }
    }
}

// Without kUseUncompressedFirst the texture is block compressed. DXT5 stores alpha next to the
// colours at 16 bytes a block, DXT1 takes 8, so an 8x8 picture needs 64 bytes with a mask and 32
// without.
TEST_F(CompressedPackedTextureTest, BelowHighQualityThePairIsCompressedByItsAlpha) {
    build_signs();
    struct Case {
        const char* name;
        platform::Format format;
    };
    const Case cases[] = {
        {"pair", platform::kFormatDXT5},
        {"alphaonly", platform::kFormatDXT5},
        {"colouronly", platform::kFormatDXT1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DXCompressedPackedTextureHandler& sign = handler(c.name, 0);
        ASSERT_TRUE(sign.allocate());
        ASSERT_NE(texture_of(sign), nullptr);
        EXPECT_EQ(texture_of(sign)->format(), c.format);
    }
}

TEST_F(CompressedPackedTextureTest, NeitherFileIsAMissedTexture) {
    build_signs();
    // build_signs adds no file of this name. The line looked for names the .jpg, although a .png
    // alone would have been enough to load.
    DXCompressedPackedTextureHandler& sign = handler("sign", 0);
    EXPECT_FALSE(sign.allocate());
    EXPECT_TRUE(log.contains("Missed texture [sign.jpg]"));
    EXPECT_EQ(sign.texture(), nullptr);
}

TEST_F(CompressedPackedTextureTest, AlphaOfAnotherSizeIsRefusedAndTheColourStillLoads) {
    add_texture(".jpg", "sign", flat_jpeg(kJpegColour));
    // A 16x16 mask for an 8x8 picture. The mask is dropped and the colour file sets the size, so
    // allocate still succeeds.
    add_texture(".png", "sign", alpha_png(kSide * 2));
    ASSERT_TRUE(build());
    make_device();
    DXCompressedPackedTextureHandler& sign = handler("sign", DXTextureHandler::kUseUncompressedFirst);
    EXPECT_TRUE(sign.allocate());
    EXPECT_TRUE(log.contains("Can't load alpha channel data from file sign.png"));
    ASSERT_NE(texture_of(sign), nullptr);
    EXPECT_EQ(texture_of(sign)->level(0)->width(), static_cast<uint32_t>(kSide));
}

// A refused file gives false from allocate, no texture, and the handler's refusal as the last line
// logged. A bad .jpg is named in that refusal, while a bad .png on its own gets the general
// wording.
TEST_F(CompressedPackedTextureTest, DamagedFilesAreLoggedWithoutATexture) {
    const std::string cmyk = "JPEG READER: Image of 8x8 pixels in CMYK colours is not supported";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;  // extension, bytes
        std::string reason;                                      // the reader's line, if any
        std::string refusal;                                     // the handler's line
    };
    // The .png cut to 30 bytes still has its 8-byte signature and the width and height in IHDR,
    // but ends inside that chunk's checksum, which runs to byte 33. "hugepng" claims 23000 * 23000
    // * 4 = 2,116,000,000 bytes of RGBA and is given no samples. "cmykpair" differs from
    // "alphaonly" above in having a .jpg that is present but refused, and a good mask does not
    // make up for that.
    const std::vector<Case> cases = {
        {"cutjpeg",
         {{".jpg", flat_jpeg(kJpegColour).substr(0, 40)}},
         "JPEG READER: Data ends before the image is complete",
         "Can't load texture [cutjpeg]: picture [cutjpeg.jpg] is refused"},
        {"cutpng",
         {{".png", alpha_png().substr(0, 30)}},
         "",
         "Can't load texture [cutpng]: no readable image data"},
        {"hugepng",
         {{".png", encode_png(23000, 23000, kPngRgba, {})}},
         "",
         "Can't load texture [hugepng]: no readable image data"},
        {"noimage",
         {{".jpg", std::string(64, 'x')}},
         "Image data is neither PNG, TGA nor JPEG",
         "Can't load texture [noimage]: picture [noimage.jpg] is refused"},
        {"cmyk",
         {{".jpg", encode_flat_ink_jpeg(kSide, kSide, false)}},
         cmyk,
         "Can't load texture [cmyk]: picture [cmyk.jpg] is refused"},
        // Its mask alone would size the picture and leave its colours black.
        {"cmykpair",
         {{".jpg", encode_flat_ink_jpeg(kSide, kSide, false)}, {".png", alpha_png()}},
         cmyk,
         "Can't load texture [cmykpair]: picture [cmykpair.jpg] is refused"},
    };
    // One package serves all the cases, so every file is added before the single build.
    for (const Case& c : cases) {
        for (const auto& file : c.files) add_texture(file.first, c.name, file.second);
    }
    ASSERT_TRUE(build());
    make_device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows from case to case; with this mark logged_since returns the lines of the
        // current case only.
        const size_t before = log.texts().size();
        DXCompressedPackedTextureHandler& sign = handler(c.name, DXTextureHandler::kUseUncompressedFirst);
        EXPECT_FALSE(sign.allocate());
        EXPECT_EQ(sign.texture(), nullptr);
        const std::vector<std::string> logged = logged_since(before);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), c.refusal);
        if (!c.reason.empty()) {
            // Compares the whole list, so the reader's reason comes first, the refusal second, and
            // nothing else is logged. Where no reason is given, lines before the refusal are left
            // open.
            EXPECT_EQ(logged, (std::vector<std::string>{c.reason, c.refusal}));
        }
    }
}

TEST_F(CompressedPackedTextureTest, UploadCopiesRowByRowIntoAPaddedSurface) {
    build_signs();
    // Set before allocate, which creates the surface. Padding makes a surface row longer than its
    // 8 * 4 = 32 bytes of pixels, so copying the picture as one tight block would misplace each
    // row after the first. The pitch check below makes sure the padding is really there; without
    // it such a copy would pass.
    platform::gfx_environment().set_texture_row_padding(12);
    DXCompressedPackedTextureHandler& sign = handler("alphaonly", DXTextureHandler::kUseUncompressedFirst);
    ASSERT_TRUE(sign.allocate());
    platform::Surface* top = texture_of(sign)->level(0);
    ASSERT_NE(top, nullptr);
    ASSERT_GT(top->pitch(), static_cast<uint32_t>(kSide * 4));
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // White with the mask as alpha: (0, 0) is 0x07FFFFFF and (7, 7) is 0xC4FFFFFF. No JPEG
            // is involved, so the match is exact.
            EXPECT_EQ(top->read_pixel(x, y), (static_cast<uint32_t>(mask_alpha(x, y)) << 24) | 0xFFFFFFu)
                << x << "," << y;
        }
    }
}

TEST_F(CompressedPackedTextureTest, StillDrawingIsRetriedABoundedNumberOfTimes) {
    build_signs();
    struct Case {
        uint32_t busy_answers;
        bool direct_upload;
    };
    // One busy answer fewer than kStillDrawingTries leaves the last try to succeed, and exactly
    // that many uses up all the tries. With 1000 the handler has to stop at its limit and not wait
    // for the answers to run out.
    const Case cases[] = {
        {DXTextureHandler::kStillDrawingTries - 1, true},
        {DXTextureHandler::kStillDrawingTries, false},
        {1000, false},
    };
    const char* const kGaveUp =
        "Failed to allocated compressed texture [alphaonly] in uncompresed mode. try adopt this texture for current hardware";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy_answers);
        const size_t before = log.texts().size();
        // The recorder is not cleared between cases, so the loader calls are counted as a
        // difference: 0 for a direct upload, 1 when the loader takes over.
        const size_t loads_before = recorder().count("create_texture_from_file_in_memory");
        DXCompressedPackedTextureHandler& sign =
            handler("alphaonly", DXTextureHandler::kUseUncompressedFirst);
        platform::gfx_environment().fail_next(platform::GfxFailKind::kSurfaceLevel, c.busy_answers,
                                              platform::kErrWasStillDrawing);
        // A direct upload that gives up falls back to the loader, which still makes the texture.
        EXPECT_TRUE(sign.allocate());
        const std::vector<std::string> logged = logged_since(before);
        EXPECT_EQ(std::count(logged.begin(), logged.end(), kGaveUp), c.direct_upload ? 0 : 1);
        ASSERT_NE(texture_of(sign), nullptr);
        EXPECT_EQ(recorder().count("create_texture_from_file_in_memory") - loads_before,
                  c.direct_upload ? 0u : 1u);
    }
}

TEST_F(CompressedPackedTextureTest, PixelQueriesReadTheAlphaMask) {
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("pair", 0);
    // With true the coordinates are fractions of the size: 0.999 * 8 = 7.992, cut to 7. With false
    // they are pixels and are cut as well, so 2.9 reads column 2.
    EXPECT_EQ(sign.get_pixel(0.999f, 0.999f, true), mask_alpha(kSide - 1, kSide - 1));
    EXPECT_EQ(sign.get_pixel(2.0f, 5.0f, false), mask_alpha(2, 5));
    EXPECT_EQ(sign.get_pixel(2.9f, 5.9f, false), mask_alpha(2, 5));

    const size_t before = log.texts().size();
    // 1.0 * 8 = 8 is one past the last column. The failure value -1 lies outside the 0 to 255 of
    // an alpha, so it cannot be mistaken for a pixel.
    EXPECT_EQ(sign.get_pixel(1.0f, 1.0f, true), -1);
    EXPECT_EQ(logged_since(before),
              std::vector<std::string>{"Can't get texture [pair] pixel (8,8): out of canvas [8x8]"});
    // A negative position has to be refused before it is cut to a whole number, since cutting -0.5
    // towards zero would give the valid column 0.
    EXPECT_EQ(sign.get_pixel(-0.5f, 0.0f, false), -1);
    EXPECT_EQ(sign.get_pixel(0.0f, 8.0f, false), -1);
}

TEST_F(CompressedPackedTextureTest, PixelBlockRepeatsEdgesAtACorner) {
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("pair", 0);
    int32_t out[9] = {};
    // The arguments after out are the centre and the step in x and y, and out is filled row by
    // row. Around (0, 0) with step 1 the columns are -1, 0 and 1; -1 is held at 0, so the edge
    // column appears twice, and the rows follow the same rule.
    ASSERT_TRUE(sign.get_pixel3x3(out, 0.0f, 0.0f, 1.0f, 1.0f, false));
    const int32_t top_left[9] = {mask_alpha(0, 0), mask_alpha(0, 0), mask_alpha(1, 0),
                                 mask_alpha(0, 0), mask_alpha(0, 0), mask_alpha(1, 0),
                                 mask_alpha(0, 1), mask_alpha(0, 1), mask_alpha(1, 1)};
    // Copied into vectors because EXPECT_EQ on two plain arrays would compare their addresses.
    EXPECT_EQ(std::vector<int32_t>(out, out + 9), std::vector<int32_t>(top_left, top_left + 9));

    // The samples fall at 5, 7 and 9 both ways, and 9 is held at 7.
    ASSERT_TRUE(sign.get_pixel3x3(out, 7.0f, 7.0f, 2.0f, 2.0f, false));
    const int32_t bottom_right[9] = {mask_alpha(5, 5), mask_alpha(7, 5), mask_alpha(7, 5),
                                     mask_alpha(5, 7), mask_alpha(7, 7), mask_alpha(7, 7),
                                     mask_alpha(5, 7), mask_alpha(7, 7), mask_alpha(7, 7)};
    EXPECT_EQ(std::vector<int32_t>(out, out + 9), std::vector<int32_t>(bottom_right, bottom_right + 9));

    // Samples round half down: 3.5 stays at 3, 4.1 is 4, 3.6 goes to 4.
    ASSERT_TRUE(sign.get_pixel3x3(out, 3.5f, 3.6f, 0.6f, 0.6f, false));
    // Rounding sets this apart from get_pixel, which cuts: 2.9 gives column 3 here and column 2
    // there.
    EXPECT_EQ(out[4], mask_alpha(3, 4));  // (3.5, 3.6)
    EXPECT_EQ(out[0], mask_alpha(3, 3));  // (2.9, 3.0)
    EXPECT_EQ(out[8], mask_alpha(4, 4));  // (4.1, 4.2)

    // Only the neighbours are held at the edge. A centre outside the picture is refused: 1.0 * 8 =
    // 8 is out, although 0.5 * 8 = 4 is in.
    EXPECT_FALSE(sign.get_pixel3x3(out, 1.0f, 0.5f, 0.1f, 0.1f, true));
    EXPECT_TRUE(log.contains("Can't get texture [pair] pixel3x3 (8,4): out of canvas [8x8]"));
}

// A mask that was not found is not remembered as absent: get_pixel, get_mask_image and
// get_pixel3x3 each look again and each log the line, which makes three.
TEST_F(CompressedPackedTextureTest, AMissingMaskIsLookedForAtEveryQuery) {
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("colouronly", 0);
    EXPECT_EQ(sign.get_pixel(1.0f, 1.0f, false), -1);
    EXPECT_EQ(sign.get_mask_image(), nullptr);
    int32_t out[9];
    EXPECT_FALSE(sign.get_pixel3x3(out, 1.0f, 1.0f, 1.0f, 1.0f, false));
    const std::vector<std::string> logged = log.texts();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Missed mask image texture [colouronly.png]"), 3);
}

TEST_F(CompressedPackedTextureTest, ReadAlphaInfoFollowsThePng) {
    build_signs();
    const std::pair<const char*, bool> cases[] = {{"pair", true}, {"alphaonly", true}, {"colouronly", false}};
    for (const auto& [name, alpha] : cases) {
        DXCompressedPackedTextureHandler& sign = handler(name, 0);
        // Starts from the opposite of the expected answer, so read_alpha_info has to set the flag
        // where there is a .png and clear it where there is none.
        sign.state_flags = alpha ? 0u : static_cast<uint32_t>(DXTextureHandler::kStateHasAlpha);
        sign.read_alpha_info();
        EXPECT_EQ(sign.has_alpha(), alpha) << name;
        // Set for both answers, as having no alpha is a known result too.
        EXPECT_TRUE(sign.state_flags & DXTextureHandler::kStateAlphaKnown) << name;
    }
}

// With kUseNoImageData a true from allocate does not promise a texture, even though both files of
// "pair" exist. Callers still have to check texture() for null.
TEST_F(CompressedPackedTextureTest, NoImageDataSucceedsWithoutATexture) {
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("pair", DXTextureHandler::kUseNoImageData);
    EXPECT_TRUE(sign.allocate());
    EXPECT_EQ(sign.texture(), nullptr);
}

TEST_F(CompressedPackedTextureTest, LoadOptionIsRecordedAtEveryLoad) {
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("pair", DXTextureHandler::kUseLoadOption);
    ASSERT_TRUE(sign.allocate());
    EXPECT_TRUE(sign.loaded_with_option());
    // The second load runs without kUseLoadOption and clears the mark, so loaded_with_option
    // describes the latest load and not whether the option was ever used.
    sign.deallocate();
    sign.use_flags = 0;
    ASSERT_TRUE(sign.allocate());
    EXPECT_FALSE(sign.loaded_with_option());
}

namespace {

class MovieTextureTest : public CompressedPackedTextureTest {
protected:
    RecordingMoviePlayer player;
    // Declared after player on purpose of order: members are destroyed in reverse, so the instance
    // holding the player's address goes before the player does.
    ScopedInstance<MoviePlayer> installed_player{&player};
};

}  // namespace

TEST_F(MovieTextureTest, PlayNeedsAClipOfTheName) {
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("pair", 0);
    // "pair" has its two pictures but no .ogv here, so the call fails before the player is asked
    // for anything.
    EXPECT_FALSE(sign.play_movie());
    EXPECT_TRUE(player.played.empty());
}

TEST_F(MovieTextureTest, PlayAsksThePlayerForADynamicTextureOfTheClipSize) {
    // Has to come before build_signs, which builds the package. The bytes are not a real clip:
    // play_movie needs an entry of this name, and the 64x32 checked below cannot come from them.
    add_texture(".ogv", "pair", "clip bytes");
    build_signs();
    DXCompressedPackedTextureHandler& sign = handler("pair", 0);
    ASSERT_TRUE(sign.allocate());
    EXPECT_FALSE(sign.is_movie_loaded());

    ASSERT_TRUE(sign.play_movie());
    EXPECT_EQ(player.played, std::vector<std::string>{"pair"});
    EXPECT_TRUE(sign.is_movie_playing());
    EXPECT_TRUE(sign.is_movie_loaded());
    ASSERT_NE(texture_of(sign), nullptr);
    EXPECT_EQ(texture_of(sign)->format(), platform::kFormatA8R8G8B8);
    // The picture is 8x8 and the clip 64x32, so the size tells which of the two the handler holds
    // at the moment.
    EXPECT_EQ(texture_of(sign)->level(0)->width(), 64u);
    EXPECT_EQ(texture_of(sign)->level(0)->height(), 32u);

    // Playing already: nothing is asked again.
    EXPECT_TRUE(sign.play_movie());
    EXPECT_EQ(player.played.size(), 1u);

    // While a clip is loaded an allocation reloads the image.
    ASSERT_TRUE(sign.allocate());
    EXPECT_NE(texture_of(sign)->level(0)->width(), 64u);
}

// For a movie handler allocate succeeds without making anything; the texture comes from
// create_dynamic_texture. With no alpha its format is X8R8G8B8, where "pair", which has a .png,
// got A8R8G8B8 in the test above.
TEST_F(MovieTextureTest, DynamicTextureFormatFollowsAlpha) {
    make_device();
    DXMovieTextureHandler movie("intro");
    movie.read_alpha_info();
    EXPECT_FALSE(movie.has_alpha());
    EXPECT_TRUE(movie.allocate());
    EXPECT_EQ(movie.texture(), nullptr);
    ASSERT_TRUE(movie.create_dynamic_texture(32, 16));
    EXPECT_EQ(texture_of(movie)->format(), platform::kFormatX8R8G8B8);
    EXPECT_EQ(texture_of(movie)->level(0)->width(), 32u);
    EXPECT_EQ(texture_of(movie)->pool(), platform::kPoolManaged);
}

TEST_F(MovieTextureTest, AFailedDynamicTextureIsLoggedWithTheHandlerSize) {
    make_device();
    DXMovieTextureHandler movie("intro");
    movie.width = 640;
    movie.height = 480;
    // A hundred failures are queued so that a repeated try inside the handler would fail as well.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                          platform::kErrOutOfVideoMemory);
    EXPECT_FALSE(movie.create_dynamic_texture(640, 480));
    EXPECT_EQ(movie.texture(), nullptr);
    EXPECT_TRUE(log.contains("Can't create movie texture [intro] with 640x480"));
}

namespace {

class LooseAndPackedTextureTest : public TextureHandlerTest {};

}  // namespace

TEST_F(LooseAndPackedTextureTest, LooseFileIsNamedAfterItsLastComponent) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The name starts after the last slash or backslash and ends before the extension. The dot is
    // looked for in that last part only: in "dir.v2/plain" the dot belongs to the folder and must
    // not cut the name to "dir". The path itself is kept unchanged.
    const Case cases[] = {
        {"textures/wall.png", "wall"},
        {"C:\\game\\textures\\splash_screen.dds", "splash_screen"},
        {"noextension", "noextension"},
        {"dir.v2/plain", "plain"},
    };
    for (const Case& c : cases) {
        DXFileTextureHandler handler(c.path);
        EXPECT_STREQ(handler.name(), c.name) << c.path;
        EXPECT_STREQ(handler.path(), c.path);
        EXPECT_EQ(handler.kind(), DXTextureHandler::kKindFile);
    }
}

TEST_F(LooseAndPackedTextureTest, LooseFileLoadsAndAMissingOneFails) {
    // The package is built without a single texture, so the loose file cannot be found through it.
    ASSERT_TRUE(build());
    make_device();
    const std::string path = folder() + "/wall.png";
    {
        // The inner block ends the stream's life, which writes out and closes the file before the
        // handler opens it.
        std::ofstream file(path, std::ios::binary);
        file << alpha_png();
    }
    DXFileTextureHandler handler(path.c_str());
    handler.texture_type = DXTextureHandler::kType2D;
    ASSERT_TRUE(handler.allocate());
    ASSERT_NE(texture_of(handler), nullptr);
    EXPECT_EQ(texture_of(handler)->level(0)->width(), static_cast<uint32_t>(kSide));

    DXFileTextureHandler missing((folder() + "/none.png").c_str());
    missing.texture_type = DXTextureHandler::kType2D;
    EXPECT_FALSE(missing.allocate());
}

// The device takes 32x32 at most, and halving 64 once gives 32. The reduced size is settled before
// loading: the loader is called once and already asked for 32x32, with no attempt at full size
// first.
TEST_F(LooseAndPackedTextureTest, TooBigWallIsLoadedOnceAtTheHalvedSizeWithLinearFilters) {
    add_texture(".dds", "wall", write_dds(RgbaPixels::pattern(64, 64), DdsStorage::kDxt1, 7));
    ASSERT_TRUE(build());
    make_device(32);
    struct Case {
        uint32_t use_flags;
        uint32_t mip_filter;
    };
    const Case cases[] = {
        {0, platform::kImageFilterLinear},
        {DXTextureHandler::kUseNoMipFilter, platform::kImageFilterNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use_flags);
        recorder().clear();
        const size_t before = log.texts().size();
        DXPackedTextureHandler wall("wall");
        wall.texture_type = DXTextureHandler::kType2D;
        wall.use_flags = c.use_flags;
        ASSERT_TRUE(wall.allocate());
        EXPECT_EQ(
            logged_since(before),
            std::vector<std::string>{
                "Texture [wall] too big (64x64), current hardware support only (32x32). Reduce to (32x32)"});
        const std::vector<std::string> loads = recorder().texts("create_texture_from_file_in_memory");
        ASSERT_EQ(loads.size(), 1u);
        const std::string asked = "create_texture_from_file_in_memory(32, 32, 7, 0, 0, 0, " +
                                  std::to_string(platform::kImageFilterLinear) + ", " +
                                  std::to_string(c.mip_filter) + ", texture#";
        // rfind from position 0 is a test of the prefix, which leaves the number after "texture#"
        // open.
        EXPECT_EQ(loads[0].rfind(asked, 0), 0u) << loads[0];
        ASSERT_NE(texture_of(wall), nullptr);
        EXPECT_EQ(texture_of(wall)->level(0)->width(), 32u);
        EXPECT_EQ(texture_of(wall)->format(), platform::kFormatDXT1);
        // The size of the whole .dds file, not of the reduced texture. Writing the same pattern
        // again gives the length to compare with.
        EXPECT_EQ(wall.source_size,
                  static_cast<int32_t>(write_dds(RgbaPixels::pattern(64, 64), DdsStorage::kDxt1, 7).size()));

        // Alpha is claimed by hand first, so the false below means that read_alpha_info cleared it
        // for this DXT1 file.
        wall.state_flags = DXTextureHandler::kStateHasAlpha;
        wall.read_alpha_info();
        EXPECT_FALSE(wall.has_alpha());
    }
}

TEST_F(LooseAndPackedTextureTest, PackedTextureWithoutItsEntryIsMissed) {
    ASSERT_TRUE(build());
    make_device();
    // The package is empty. The handler is given the bare name, and the line it logs carries the
    // .dds ending it looked for.
    DXPackedTextureHandler handler("wall");
    handler.texture_type = DXTextureHandler::kType2D;
    EXPECT_FALSE(handler.allocate());
    EXPECT_TRUE(log.contains("Missed texture [wall.dds]"));
}

}  // namespace dx_file_texture_handler_test
