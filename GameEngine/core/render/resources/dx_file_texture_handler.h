#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/fixed_text.h"
#include "core/render/resources/dx_texture_handler.h"

class ImageBuffer;

// The handlers of textures that come from files: a loose file, a ".dds" entry
// of the package database, a ".jpg" colour and ".png" alpha pair, and a video.

// A loose image file, by its full path; named by the last path component
// without its extension.
class DXFileTextureHandler : public DXTextureHandler {
public:
    // The path is cut to 1023 characters.
    explicit DXFileTextureHandler(const char* path);

    int32_t kind() const override { return kKindFile; }
    void read_alpha_info() override;
    bool allocate() override;

    const char* path() const { return path_.c_str(); }

private:
    PathText path_;
};

// The ".dds" entry of the handler's name in the package database.
class DXPackedTextureHandler : public DXTextureHandler {
public:
    explicit DXPackedTextureHandler(const char* name);

    int32_t kind() const override { return kKindPacked; }
    void read_alpha_info() override;
    bool allocate() override;
};

// The ".jpg" colour and ".png" alpha entries of the handler's name; either may
// be missing. The ".png" doubles as the mask of the pixel queries, and an
// ".ogv" entry of the name can play into the texture.
class DXCompressedPackedTextureHandler : public DXTextureHandler {
public:
    explicit DXCompressedPackedTextureHandler(const char* name);
    ~DXCompressedPackedTextureHandler() override;

    int32_t kind() const override { return kKindCompressedPacked; }
    // Has alpha exactly when the ".png" entry exists.
    void read_alpha_info() override;
    bool allocate() override;
    int32_t get_pixel(float x, float y, bool normalized) override;
    bool get_pixel3x3(int32_t out[9], float x, float y, float step_x, float step_y, bool normalized) override;
    bool create_dynamic_texture(int32_t width, int32_t height) override;
    // Frees the mask image.
    void release_extra() override;
    // False without an ".ogv" entry of the name; otherwise asks the movie
    // player for the clip unless it already plays.
    bool play_movie() override;
    bool is_movie_loaded() override;
    bool is_movie_playing() override { return movie_playing; }
    // Loads the mask on first use; a failed load is tried again at the next call.
    ImageBuffer* get_mask_image() override;

private:
    // The uncompressed direct upload of the decoded image; false when the
    // texture could not be made at the image's size.
    bool upload_uncompressed(ImageBuffer& image);

    std::unique_ptr<ImageBuffer> mask_;
};

// A texture that only the video player fills.
class DXMovieTextureHandler : public DXTextureHandler {
public:
    explicit DXMovieTextureHandler(const char* name);

    int32_t kind() const override { return kKindMovie; }
    // Known: no alpha.
    void read_alpha_info() override;
    // Succeeds at once: the video player makes the texture.
    bool allocate() override { return true; }
    bool create_dynamic_texture(int32_t width, int32_t height) override;
};
