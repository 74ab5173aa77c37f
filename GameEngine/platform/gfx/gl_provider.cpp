/*
 * Describes the graphics adapter behind the current OpenGL context and wraps that context in a
 * provider that makes rendering backends. An entry point creates a context, with a display or
 * headless, and returns null if that fails. Otherwise describe_gl_adapter starts from the default
 * adapter description and overwrites what GL and SDL can tell, keeping a default or using a fixed
 * fallback where a query yields nothing. The GL queries act on the current context, so one has to
 * be current before they run. The context then passes into shared ownership, held by the provider
 * and handed to make_gl_backend.
 */
#include "platform/gfx/gl_provider.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "platform/gfx/gl_backend.h"
#include "platform/gfx/gl_context.h"
#include "platform/window/video.h"

namespace platform {

namespace {

constexpr int64_t kMegabyte = 1024 * 1024;
// The display-memory query answers in 32 bits and reads all bits set as "does
// not know": larger memories are reported as the most it can say.
constexpr int64_t kMostDisplayMemory = 4095 * kMegabyte;
// A software rasteriser pays anisotropic filtering on the CPU at any level:
// at 2 each sample of a full-screen pass cost five times a plain one.
constexpr uint32_t kSoftwareMaxAnisotropy = 1;

class GlProvider : public BackendProvider {
public:
    explicit GlProvider(std::shared_ptr<GlContext> context) : context_(std::move(context)) {}
    const char* name() const override { return "opengl"; }
    std::shared_ptr<GfxBackend> make_backend(WindowHandle window) override {
        return make_gl_backend(context_, window);
    }

private:
    // Every make_backend call passes on this same context, and the provider's own reference keeps
    // it alive while there is no backend.
    std::shared_ptr<GlContext> context_;
};

std::string gl_text(GLenum name) {
    // glGetString returns null on an error, and a std::string must not be built from null, so that
    // case becomes an empty text.
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::string lower(const std::string& text) {
    std::string result = text;
    // std::tolower takes only unsigned char values and EOF, while a plain char may be negative,
    // hence the cast.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Whether the text holds the word, not as part of a longer one ("ati" is in
// "corporation").
bool has_word(const std::string& text, const std::string& word) {
    // A hit inside a longer word does not end the search: in "corporation ati" the hit at 6
    // follows an r and is passed over, and the one at 12 stands alone and counts.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        size_t end = at + word.size();
        bool ends = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
        if (starts && ends) return true;
    }
    return false;
}

// A positive GL limit, or the fallback when the query fails.
GLint gl_limit(GLenum name, GLint fallback) {
    // A failed glGetIntegerv leaves the variable as it was, so the zero set here is what selects
    // the fallback.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value > 0 ? value : fallback;
}

// The first four numbers of the version text, 16 bits each ("4.5 (Core
// Profile) Mesa 22.3.6" gives 4.5.22.3).
uint64_t driver_version_of(const std::string& version) {
    uint64_t packed = 0;
    int numbers = 0;
    const char* at = version.c_str();
    // Digits are taken wherever they stand; dots, brackets and words only separate one number from
    // the next.
    while (*at && numbers < 4) {
        if (!std::isdigit(static_cast<unsigned char>(*at))) {
            ++at;
            continue;
        }
        char* end = nullptr;
        unsigned long number = std::strtoul(at, &end, 10);
        // The clamp keeps a number above 65535 from spilling into the bits of the one packed
        // before it.
        packed = (packed << 16) | std::min<unsigned long>(number, 0xFFFF);
        ++numbers;
        at = end;
    }
    // Moves the numbers found to the top, so that the first one has the same place however many
    // follow: "3.3" packs to 0x00030003, and its two missing numbers shift it to
    // 0x0003000300000000.
    return packed << (16 * (4 - numbers));
}

// A stable identifier of the adapter: two FNV-1a hashes of its names.
std::array<uint8_t, 16> device_identifier_of(const std::string& vendor, const std::string& renderer) {
    std::array<uint8_t, 16> identifier{};
    // The separator keeps the border between the names in the hash: without it, "ab" with "c" and
    // "a" with "bc" would give the same bytes.
    const std::string names = vendor + '\n' + renderer;
    for (int half = 0; half < 2; ++half) {
        // The second half starts from the same basis with its 32-bit halves swapped, so one text
        // gives two different hashes.
        uint64_t hash = half == 0 ? 0xCBF29CE484222325ull : 0x84222325CBF29CE4ull;
        for (char c : names) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001B3ull;
        }
        // Shifting puts the lowest byte first whatever the byte order of the machine.
        for (int i = 0; i < 8; ++i) identifier[half * 8 + i] = static_cast<uint8_t>(hash >> (8 * i));
    }
    return identifier;
}

void fill_caps(DeviceCaps& caps, const std::string& renderer) {
    // The default caps must already be filled in: their own values are the fallbacks here. One GL
    // limit then serves width, height, repeat and aspect ratio alike.
    const GLint texture_size = gl_limit(GL_MAX_TEXTURE_SIZE, static_cast<GLint>(caps.max_texture_width));
    caps.max_texture_width = static_cast<uint32_t>(texture_size);
    caps.max_texture_height = static_cast<uint32_t>(texture_size);
    caps.max_texture_repeat = static_cast<uint32_t>(texture_size);
    caps.max_texture_aspect_ratio = static_cast<uint32_t>(texture_size);
    caps.max_volume_extent =
        static_cast<uint32_t>(gl_limit(GL_MAX_3D_TEXTURE_SIZE, static_cast<GLint>(caps.max_volume_extent)));
    GLfloat point_sizes[2] = {0.0f, 0.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, point_sizes);
    // If the query fails, the zeros stay and the default point size is kept.
    if (point_sizes[1] >= 1.0f) caps.max_point_size = point_sizes[1];
    caps.max_user_clip_planes =
        std::min<uint32_t>(8, static_cast<uint32_t>(gl_limit(GL_MAX_CLIP_DISTANCES, 8)));
    // A target needs both a draw buffer and an attachment point, so the smaller limit counts: 8
    // and 8 give 8, cut to 4 below, which is also the number of colour slots in a GlResources
    // framebuffer.
    const GLint targets = std::min(gl_limit(GL_MAX_DRAW_BUFFERS, 1), gl_limit(GL_MAX_COLOR_ATTACHMENTS, 1));
    caps.num_simultaneous_rts = std::min<uint32_t>(4, static_cast<uint32_t>(targets));
    const GLint units = gl_limit(GL_MAX_TEXTURE_IMAGE_UNITS, 8);
    caps.max_simultaneous_textures = std::min<uint32_t>(8, static_cast<uint32_t>(units));
    // Stays at 1 without either extension, since the query is valid only with one of them.
    GLfloat anisotropy = 1.0f;
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
    }
    caps.max_anisotropy = gl_anisotropy_limit(renderer, anisotropy);
    // With no level above 1 the anisotropic filter bits go as well, so the caps do not offer a
    // filter that has no levels. A software renderer always ends up here, as its limit is 1.
    if (caps.max_anisotropy <= 1) {
        const uint32_t anisotropic = kPtFilterCapsMinfAnisotropic | kPtFilterCapsMagfAnisotropic;
        caps.texture_filter_caps &= ~anisotropic;
        caps.cube_texture_filter_caps &= ~anisotropic;
    }
}

void drop_formats(std::vector<Format>& formats, const std::vector<Format>& missing) {
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](Format format) {
                                     return std::find(missing.begin(), missing.end(), format) !=
                                            missing.end();
                                 }),
                  formats.end());
}

void fill_formats(DeviceTypeSupport& hal) {
    // Every uncompressed format of the default lists has a GL 3.3 core
    // counterpart; the block formats need S3TC.
    if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        const std::vector<Format> blocks = {kFormatDXT1, kFormatDXT2, kFormatDXT3, kFormatDXT4, kFormatDXT5};
        drop_formats(hal.texture_formats, blocks);
        drop_formats(hal.cube_texture_formats, blocks);
    }
    const GLint samples = gl_limit(GL_MAX_SAMPLES, 1);
    // Types are compared as sample counts, except the non-maskable one, which is not a count: with
    // a limit of 4, an entry of 8 goes while 2, 4 and non-maskable stay.
    hal.multi_samples.erase(std::remove_if(hal.multi_samples.begin(), hal.multi_samples.end(),
                                           [&](const MultiSampleSupport& entry) {
                                               return entry.type != kMultiSampleNonMaskable &&
                                                      static_cast<GLint>(entry.type) > samples;
                                           }),
                            hal.multi_samples.end());
    // Below two samples there is no multisampling, so the non-maskable entry spared above has to
    // go too.
    if (samples < 2) hal.multi_samples.clear();
}

void add_mode(std::vector<DisplayMode>& modes, const DisplayMode& mode) {
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
}

// The display's modes in both display formats (a GL back buffer of either is
// shown on any of them), and the default sizes that fit the desktop at its
// rate, which a window can take whatever modes the display lists.
void fill_display_modes(AdapterDescription& adapter) {
    // Each early return leaves the default modes and the default desktop mode in place.
    if (!video_started() || video_headless()) return;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) return;
    // SDL gives 0 for a rate it does not know; 60 stands in for it.
    auto rate_of = [](const SDL_DisplayMode& mode) { return mode.refresh_rate > 0 ? mode.refresh_rate : 60; };
    const uint32_t desktop_width = static_cast<uint32_t>(desktop.w);
    const uint32_t desktop_height = static_cast<uint32_t>(desktop.h);
    const uint32_t desktop_rate = static_cast<uint32_t>(rate_of(desktop));
    std::vector<DisplayMode> modes;
    for (Format format : {kFormatX8R8G8B8, kFormatR5G6B5}) {
        const int count = SDL_GetNumDisplayModes(0);
        // A failed count is negative, so the loop does not run and just the desktop mode and the
        // known sizes are added.
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
            add_mode(modes, {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                             static_cast<uint32_t>(rate_of(mode)), format});
        }
        add_mode(modes, {desktop_width, desktop_height, desktop_rate, format});
        // The default list is still being read here, so the new one grows beside it and replaces
        // it after both formats are done. On a 1920x1080 desktop at 60, a default 800x600 is added
        // at 60 and a 2560x1440 is left out.
        for (const DisplayMode& known : adapter.display_modes) {
            if (known.format != format || known.width > desktop_width || known.height > desktop_height)
                continue;
            add_mode(modes, {known.width, known.height, desktop_rate, format});
        }
    }
    adapter.display_modes = modes;
    adapter.desktop_mode = {desktop_width, desktop_height, desktop_rate, kFormatX8R8G8B8};
}

std::shared_ptr<BackendProvider> provider_over(std::unique_ptr<GlContext> context,
                                               AdapterDescription& adapter) {
    // Reached only once a context exists, so a failed creation leaves the caller's adapter
    // untouched.
    adapter = describe_gl_adapter();
    return std::make_shared<GlProvider>(std::shared_ptr<GlContext>(std::move(context)));
}

}  // namespace

bool gl_software_renderer(const std::string& renderer) {
    const std::string name = lower(renderer);
    return has_word(name, "llvmpipe") || has_word(name, "softpipe") || has_word(name, "swrast");
}

uint32_t gl_anisotropy_limit(const std::string& renderer, float reported) {
    const uint32_t limit = gl_software_renderer(renderer) ? kSoftwareMaxAnisotropy : 16;
    // The floor of 1 keeps the result from being 0, and the cast drops any fraction: a reported 16
    // gives 16 on hardware and 1 on a software rasteriser.
    return std::min(static_cast<uint32_t>(std::max(reported, 1.0f)), limit);
}

uint32_t gl_vendor_id(const std::string& vendor, const std::string& renderer) {
    // Joined so that a name in either text counts: a vendor of "X.Org" with a renderer of "AMD
    // Radeon" still gives 0x1002.
    const std::string names = lower(vendor) + ' ' + lower(renderer);
    if (has_word(names, "nvidia")) return 0x10DE;
    if (has_word(names, "amd") || has_word(names, "ati") || has_word(names, "radeon")) return 0x1002;
    if (has_word(names, "intel") || names.find("intel(r)") != std::string::npos) return 0x8086;
    return 0;
}

int64_t gl_total_video_memory() {
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kilobytes = 0;
        glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &kilobytes);
        // The driver answers in kilobytes. Widening before the multiplication matters: 8388608 KB
        // is 8 GiB, which does not fit in 32 bits.
        if (kilobytes > 0) return static_cast<int64_t>(kilobytes) * 1024;
    }
    // ATI_meminfo has no total: what is free while nothing is loaded stands
    // for it.
    return gl_free_video_memory();
}

int64_t gl_free_video_memory() {
    // The ATI query writes four numbers, the first being the total free memory, so the array must
    // have room for all of them; the NVX query writes one.
    GLint kilobytes[4] = {0, 0, 0, 0};
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, kilobytes);
    } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, kilobytes);
    }
    return kilobytes[0] > 0 ? static_cast<int64_t>(kilobytes[0]) * 1024 : -1;
}

AdapterDescription describe_gl_adapter() {
    const std::string vendor = gl_text(GL_VENDOR);
    const std::string renderer = gl_text(GL_RENDERER);
    const std::string version = gl_text(GL_VERSION);
    AdapterDescription adapter = default_adapter_description(renderer.empty() ? "OpenGL" : renderer);
    AdapterIdentifier& identifier = adapter.identifier;
    identifier.driver = version;
    identifier.driver_version = driver_version_of(version);
    identifier.vendor_id = gl_vendor_id(vendor, renderer);
    identifier.device_id = 0;
    identifier.device_identifier = device_identifier_of(vendor, renderer);

    const int64_t memory = gl_total_video_memory();
    // An unknown size is -1, and anything under a megabyte would be divided down to 0, so both
    // keep the default size.
    if (memory >= kMegabyte) {
        adapter.video_memory_mb = static_cast<uint32_t>(
            std::min<int64_t>(memory / kMegabyte, std::numeric_limits<uint32_t>::max()));
    }
    const int64_t memory_bytes = static_cast<int64_t>(adapter.video_memory_mb) * kMegabyte;
    // For example, 8192 MB is above the limit and is given as 4095 MB, while 2048 MB gives -1.
    adapter.display_memory_bytes = memory_bytes > kMostDisplayMemory ? kMostDisplayMemory : -1;
    adapter.listed_for_display_memory = true;

    // A reference into the adapter, so the two calls below change its HAL entry in place.
    DeviceTypeSupport& hal = adapter.device_type(kDeviceTypeHal);
    fill_caps(hal.caps, renderer);
    fill_formats(hal);
    fill_display_modes(adapter);
    return adapter;
}

std::shared_ptr<BackendProvider> make_opengl_provider(AdapterDescription& adapter, std::string& error) {
    std::unique_ptr<GlContext> context = create_gl_context(error);
    if (!context) return nullptr;
    return provider_over(std::move(context), adapter);
}

std::shared_ptr<BackendProvider> make_headless_opengl_provider(AdapterDescription& adapter,
                                                               std::string& error) {
    std::unique_ptr<GlContext> context = create_headless_gl_context(error);
    if (!context) return nullptr;
    return provider_over(std::move(context), adapter);
}

}  // namespace platform
