// Texture files: image information and 2D and cube creation from DDS, PNG,
// JPEG and TGA bytes on an in-memory device, as the texture handlers load
// them; whatever the information answers, the creation must agree with it.

#include <array>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/texture_files.h"
#include "support/image_fixtures.h"
#include "texture_package/texture_package.h"

using namespace platform;

namespace {

// Feeds the same bytes to the information reader and to the texture creators, and checks that the
// first two answers fit together. The device is made on the first call and shared by all later
// inputs, so only the textures are made per input. The scaled copy and the cube texture are
// attempted for every input, even one the reader rejected, and their results are not checked.
GfxDevice& fuzz_device() {
    static GfxRef<GfxDevice> device = [] {
        // Switched off before the system is made, since this one device serves the whole run and
        // nothing here reads a recording.
        gfx_environment().recorder().set_enabled(false);
        GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
        PresentParameters params;
        params.back_buffer_width = 64;
        params.back_buffer_height = 64;
        params.back_buffer_format = kFormatX8R8G8B8;
        params.back_buffer_count = 1;
        params.swap_effect = kSwapEffectCopy;
        params.windowed = true;
        GfxRef<GfxDevice> made;
        // The null test comes first, so a missing system is reported without being called.
        if (!system || system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                             params, made) != kOk) {
            fuzz_fault("the in-memory device cannot be made");
        }
        return made;
    }();
    return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    GfxDevice& device = fuzz_device();
    uint32_t length = static_cast<uint32_t>(size);
    ImageInfo info;
    Result read = get_image_info_from_memory(data, length, info);
    GfxRef<Texture> texture;
    ImageInfo source;
    Result made =
        create_texture_from_file_in_memory(device, data, length, TextureFileRequest(), &source, texture);
    // The rule runs one way only: readable information with a failed creation is accepted, as when
    // a header is whole but its pixel data is cut short.
    if (read != kOk && made == kOk)
        fuzz_fault("a texture was made from a file whose information is unreadable");
    // The source size is compared only after a successful creation, because a failed one need not
    // have filled it in. It is the file's size, not the size of the texture made.
    if (made == kOk && (source.width != info.width || source.height != info.height))
        fuzz_fault("the texture's source size differs from the file's information");
    // A smaller converted copy exercises scaling, mip making and block encoding.
    TextureFileRequest small;
    small.width = 8;
    small.height = 8;
    small.format = kFormatDXT5;
    small.filter = kImageFilterBox;
    // Reuses the texture reference from the first creation and passes null for the source
    // information.
    create_texture_from_file_in_memory(device, data, length, small, nullptr, texture);
    GfxRef<CubeTexture> cube;
    create_cube_texture_from_file_in_memory(device, data, length, cube);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    RgbaPixels pattern = RgbaPixels::pattern(8, 4);
    for (DdsStorage storage :
         {DdsStorage::kA8R8G8B8, DdsStorage::kX8R8G8B8, DdsStorage::kR8G8B8, DdsStorage::kL8, DdsStorage::kA8,
          DdsStorage::kDxt1, DdsStorage::kDxt3, DdsStorage::kDxt5}) {
        seeds.push_back(write_dds(pattern, storage, 0));
    }
    std::array<RgbaPixels, 6> faces;
    // Each 4 by 4 face is exactly one DXT1 block, the smallest complete compressed face.
    faces.fill(RgbaPixels::pattern(4, 4));
    seeds.push_back(write_cube_dds(faces, DdsStorage::kDxt1, 0));
    seeds.push_back(write_cube_dds(faces, DdsStorage::kA8R8G8B8));
    // Claims a far larger image than the seed carries: the top level alone would take 16 MiB in
    // DXT5. A full mip chain from 4096 down to 1 has 13 levels, 12 halvings plus the top.
    seeds.push_back(dds_header_bytes(dds_header_fields(DdsStorage::kDxt5, 4096, 4096, 13), 16));
    seeds.push_back(write_tga(pattern, true));
    seeds.push_back(write_tga(pattern, false, false));
    std::vector<uint8_t> rgba(pattern.rgba.begin(), pattern.rgba.end());
    // The size given here has to match the 8 by 4 pattern that the pixels were copied from.
    seeds.push_back(encode_png(8, 4, kPngRgba, rgba));
    seeds.push_back(write_png(pattern, PngChannels::kGrey));
    seeds.push_back(write_jpeg(pattern, 80));
    return seeds;
}
