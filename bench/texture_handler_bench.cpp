// The uncompressed upload of a ".jpg" colour and ".png" alpha pair
// (DXCompressedPackedTextureHandler with use flag 0x100: map both entries,
// decode, merge the alpha, create the texture, copy row by row) against
// decoding the same two entries with bare libjpeg and libpng calls, each
// mapped from the package, decoded into new pixels and unmapped. Both pictures
// are 1024 x 1024, stored plain in a package of a temporary folder generated
// once per run; the handler runs on the in-memory device. The upload's
// "decode_ratio" counter is its time over that of the bare decode of the same
// run; the target is at most about 1.3. Both loops make one untimed pass first.
//
// The heap is set up as the game sets it at start-up
// (platform::configure_game_heap): with the C library's default thresholds
// every pass hands its large blocks (the decoders' pixels, the texture) back
// to the system and pays the page faults again.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/containers.h"
#include "core/foundation/data_file_map.h"
#include "core/foundation/file_package_db_data.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/image_buffer.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/dx_file_texture_handler.h"
#include "package_writer/package_writer.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/heap.h"
#include "platform/system/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 1024;

// Smooth colour with some detail, as a painted texture has.
uint8_t colour_sample(int x, int y, int channel) {
    const int wave = ((x * 7 + y * 3) >> 2) ^ ((x * y) >> 9);
    return static_cast<uint8_t>((x >> 2) * (channel + 1) + (y >> 3) + (wave & 0x1F));
}

uint8_t alpha_sample(int x, int y) {
    const int dx = x - kSide / 2;
    const int dy = y - kSide / 2;
    return static_cast<uint8_t>(dx * dx + dy * dy < (kSide * kSide) / 5 ? 255 : (x ^ y) & 0xFF);
}

std::string encode_jpeg_file() {
    ImageBuffer image;
    if (!image.set_size(false, kSide, kSide)) return {};
    for (int y = 0; y < kSide; ++y) {
        uint8_t* row = image.pixels() + static_cast<size_t>(image.row_size()) * y;
        for (int x = 0; x < kSide; ++x) {
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = colour_sample(x, y, c);
        }
    }
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    if (!image.encode_jpeg(jpeg, 90)) return {};
    std::string file(reinterpret_cast<const char*>(jpeg.data), static_cast<size_t>(jpeg.count));
    byte_buffer_free(jpeg);
    return file;
}

void append_png(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// An RGBA PNG whose alpha the handler takes.
std::string encode_png_file() {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &file, append_png, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(kSide) * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = colour_sample(x, y, 2 - c);
            row[x * 4 + 3] = alpha_sample(x, y);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The content folder, the engine objects the handler reaches and the device.
class Content {
public:
    Content() {
        if (!platform::configure_game_heap())
            std::fprintf(stderr, "texture_handler_bench: the heap settings were refused\n");
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = (fs::temp_directory_path() / ("texture-handler-bench-" + std::to_string(stamp))).string();
        jpeg_ = encode_jpeg_file();
        png_ = encode_png_file();
        if (jpeg_.empty() || png_.empty()) {
            std::fprintf(stderr, "texture_handler_bench: the pictures were not encoded\n");
            return;
        }
        PackageWriter writer;
        PackageWriter::Package& package = writer.package("[bench_#.bin]").mask("x.bin >> x");
        writer.add(package, 0, ".jpg", "sign", jpeg_, PackageWriter::Storage::Plain);
        writer.add(package, 0, ".png", "sign", png_, PackageWriter::Storage::Plain);
        if (!writer.write(folder_)) {
            std::fprintf(stderr, "texture_handler_bench: %s\n", writer.error().c_str());
            return;
        }
        open();
    }
    ~Content() {
        handler_.reset();
        RenderDevice::set_instance(nullptr);
        device_.reset();
        FileResources::set_instance(nullptr);
        GamePaths::set_instance(nullptr);
        IniFile::set_instance(nullptr);
        Logger::set_instance(nullptr);
        std::error_code code;
        fs::remove_all(folder_, code);
    }

    bool ready() const { return ready_; }
    DXCompressedPackedTextureHandler& handler() { return *handler_; }

private:
    void open() {
        logger_ = std::make_unique<Logger>();
        Logger::set_instance(logger_.get());
        store_ = std::make_unique<IniFile>();
        IniFile::set_instance(store_.get());
        paths_ = std::make_unique<GamePaths>();
        GamePaths::set_instance(paths_.get());
        resources_ = std::make_unique<FileResources>();
        FileResources::set_instance(resources_.get());
        const std::string engine_folder = platform::to_engine_path(folder_);
        paths_->set(GamePaths::kExecutableName, "texture_handler_bench");
        for (int32_t slot : {1, 2, 29, 30, 31}) paths_->set(slot, engine_folder.c_str());
        for (int32_t slot : {22, 23, 28}) paths_->set(slot, "en");
        paths_->set(GamePaths::kPlatformName, "pc");
        if (!resources_->initialize()) {
            std::fprintf(stderr, "texture_handler_bench: the content folder does not load\n");
            return;
        }
        device_ = std::make_unique<RenderDevice>();
        device_->set_create_retry_ms(0);
        RenderDevice::set_instance(device_.get());
        if (!device_->initialize() || !device_->create_device()) {
            std::fprintf(stderr, "texture_handler_bench: no device\n");
            return;
        }
        // The recorder would keep every call of the run.
        platform::gfx_environment().recorder().set_enabled(false);
        handler_ = std::make_unique<DXCompressedPackedTextureHandler>("sign");
        handler_->texture_type = DXTextureHandler::kType2D;
        handler_->use_flags = DXTextureHandler::kUseUncompressedFirst;
        ready_ = handler_->allocate() && handler_->texture();
        if (!ready_) {
            std::fprintf(stderr, "texture_handler_bench: the texture does not load\n");
            for (int32_t i = 0; i < logger_->entry_count(); ++i) {
                if (logger_->entry(i).text) std::fprintf(stderr, "  %s\n", logger_->entry(i).text);
            }
        }
    }

    std::string folder_;
    std::string jpeg_;
    std::string png_;
    bool ready_ = false;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<IniFile> store_;
    std::unique_ptr<GamePaths> paths_;
    std::unique_ptr<FileResources> resources_;
    std::unique_ptr<RenderDevice> device_;
    std::unique_ptr<DXCompressedPackedTextureHandler> handler_;
};

Content& content() {
    static Content instance;
    return instance;
}

// Seconds per pass of the bare decode, kept for the upload's ratio.
double g_decode_seconds = 0;

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool decode_jpeg(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
    out.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decode_png(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    const bool done = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return done;
}

// Maps the entry, decodes it into new pixels and unmaps it, as a load reads it.
using Decode = bool (*)(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out);
bool decode_entry(const char* extension, Decode decode) {
    FilePackageDBData& database = FileResources::instance()->database();
    const uint32_t handle = database.find(extension, "sign", nullptr);
    DataFileMap* map = handle ? database.map_view(handle) : nullptr;
    if (!map) return false;
    std::vector<uint8_t> pixels;
    const bool decoded = decode(map->data(), static_cast<size_t>(map->size()), pixels);
    benchmark::DoNotOptimize(pixels.data());
    database.unmap_view(handle);
    return decoded;
}

void BM_BareDecode(benchmark::State& state) {
    Content& bench = content();
    if (!bench.ready()) return state.SkipWithError("content not ready");
    decode_entry(".jpg", decode_jpeg);
    decode_entry(".png", decode_png);
    double seconds = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!decode_entry(".jpg", decode_jpeg) || !decode_entry(".png", decode_png))
            return state.SkipWithError("a picture does not decode");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    if (passes > 0) g_decode_seconds = seconds / static_cast<double>(passes);
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

void BM_UncompressedUpload(benchmark::State& state) {
    Content& bench = content();
    if (!bench.ready()) return state.SkipWithError("content not ready");
    DXCompressedPackedTextureHandler& handler = bench.handler();
    handler.deallocate();
    handler.allocate();
    double seconds = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        handler.deallocate();
        const auto start = std::chrono::steady_clock::now();
        if (!handler.allocate()) return state.SkipWithError("the upload failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    if (passes > 0 && g_decode_seconds > 0)
        state.counters["decode_ratio"] = (seconds / static_cast<double>(passes)) / g_decode_seconds;
}
BENCHMARK(BM_UncompressedUpload)->Unit(benchmark::kMillisecond);

}  // namespace
