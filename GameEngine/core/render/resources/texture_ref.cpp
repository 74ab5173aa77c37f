/*
 * Turns a texture name into counted handlers and sets them on sampler stages. A reference is
 * described by set or read, gets its handlers from the texture manager through allocate, is put on
 * stages by bind, and must be released before it is destroyed. An animated texture keeps its first
 * frame in handler and the later ones in frames, with current_frame choosing between them. The
 * lookup uses base_name, from which release also restores name.
 */
#include "core/render/resources/texture_ref.h"

#include <cstdio>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/movie_player.h"
#include "core/render/resources/texture_settings.h"
#include "platform/gfx/gfx_resources.h"

namespace {

// Lookup-name suffixes by quality: low, normal, high.
const char* const kQualitySuffix[] = {"-low", "", "-high"};

}  // namespace

TextureRef::TextureRef() = default;

// Last resort for an owner that did not call release: the error names the texture, and the handler
// is still given back.
TextureRef::~TextureRef() {
    if (handler) {
        log_error("Unreleased texture handler to [%s]. re-Call release from destructor", base_name.c_str());
        release(false);
    }
}

// Changes only the description. Handlers, frames and current_frame stay as they are, so a
// reference that holds a texture should be released first.
void TextureRef::set(int32_t kind_value, const char* text, int32_t u, int32_t v, uint8_t option_value) {
    in_use = 1;
    name.assign(text);
    base_name.assign(text);
    address_u = u;
    address_v = v;
    option = option_value;
    kind = kind_value;
}

// An unused reference is stored as its in_use mark alone; read relies on this and looks for a body
// only when the mark is set. Writing stops at the first field that fails.
int32_t TextureRef::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, in_use))) return total;
    if (in_use && !add_count(total, write_body(stream))) return total;
    return total;
}

int32_t TextureRef::write_body(DataStream& stream) const {
    // Counts the terminator too, so "loading" is stored with length 8. The order of the fields
    // here must match read_body.
    const uint32_t length = static_cast<uint32_t>(name.length()) + 1;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kind))) return total;
    if (!add_count(total, write_value(stream, address_u))) return total;
    if (!add_count(total, write_value(stream, address_v))) return total;
    if (!add_count(total, write_value(stream, option))) return total;
    if (!add_count(total, write_value(stream, length))) return total;
    add_count(total, stream.write(name.c_str(), static_cast<int32_t>(length)));
    return total;
}

int32_t TextureRef::read(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, in_use))) return total;
    if (in_use) {
        if (!add_count(total, read_body(stream))) return total;
        return total;
    }
    base_name = name;
    return total;
}

int32_t TextureRef::read_body(DataStream& stream) {
    int32_t total = 0;
    // Read into a local first, so that an out-of-range value does not reach kind.
    int32_t stored_kind = 0;
    if (!add_count(total, read_value(stream, stored_kind))) return total;
    if (stored_kind < 0 || stored_kind > kMaxKind) {
        log_error("Texture handler format broken");
        return -1;
    }
    kind = stored_kind;
    if (!add_count(total, read_value(stream, address_u))) return total;
    if (!add_count(total, read_value(stream, address_v))) return total;
    if (!add_count(total, read_value(stream, option))) return total;
    uint32_t length = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    // The name field holds 128 bytes with the terminator; a longer name, or
    // one longer than the data left, is a damaged record.
    if (length > Name128::kCapacity || static_cast<int64_t>(length) > stream.remaining()) {
        log_error("Texture handler format broken");
        return -1;
    }
    // One byte more than the longest accepted name, zero filled, so the text is terminated even
    // when the stored bytes hold no terminator.
    char text[Name128::kCapacity + 1] = {};
    if (length > 0) {
        const int32_t got = stream.read(text, static_cast<int32_t>(length));
        // Fewer bytes than the stored length means a cut-off record, which is refused rather than
        // taken as a shorter name.
        if (got >= 0 && got != static_cast<int32_t>(length)) return -1;
        if (!add_count(total, got)) return total;
    }
    name.assign(text);
    if (name.empty()) {
        log_error(" Found empty texture handler!!!");
        return kEmptyName;
    }
    base_name = name;
    return total;
}

// Tries the wanted variant first, then ever more general ones. An unused reference succeeds with
// nothing loaded, since there is nothing to find. With quiet set, only the final not-found message
// is left out.
bool TextureRef::allocate(int32_t quality, int32_t mip_level, uint32_t flags, bool quiet) {
    if (!in_use) return true;
    if (handler) log_error(" Try to allocate texture [%s] twice", base_name.c_str());
    if (quality < 0 || quality > 2) return log_error("Invalid texture quality value");

    struct Attempt {
        int32_t quality;
        int32_t mip_level;
    };
    // Four is the most there can be: quality 2 with mip level 3 gives (2, 3), (1, 3), (2, 0), (1,
    // 0). Quality 1 with mip level 0 gives a single attempt.
    Attempt attempts[4];
    int32_t attempt_count = 0;
    attempts[attempt_count++] = {quality, mip_level};
    if (quality != 1) attempts[attempt_count++] = {1, mip_level};
    if (mip_level != 0) {
        attempts[attempt_count++] = {quality, 0};
        if (quality != 1) attempts[attempt_count++] = {1, 0};
    }

    const bool animated = (flags & kAnimated) != 0;
    // A still texture returns after the first hit. An animated one goes on until a frame number is
    // found in no variant, so the frames must be numbered from 0 without gaps. Each frame starts
    // again from the wanted quality, so one animation may mix variants.
    for (int32_t frame = 0;; ++frame) {
        bool found = false;
        for (int32_t i = 0; i < attempt_count && !found; ++i) {
            found = try_allocate(frame, attempts[i].quality, attempts[i].mip_level, flags);
        }
        if (!found) break;
        if (!animated) return true;
    }
    // Reached by an animated texture after its last frame; a held handler means that at least the
    // first frame was found.
    if (handler) return true;
    if (!quiet)
        log_error(" Cannot allocate %s texture [%s]: Not found", animated ? "animated" : "", name.c_str());
    return false;
}

// Builds the name as base, frame, mip level, quality. Base "Fire" with frame 3, mip level 2 and
// quality 0 becomes "fire0003-m02-low"; normal quality and mip level 0 add nothing. The quality
// indexes the suffix table, so it must be 0 to 2, which allocate has checked.
bool TextureRef::try_allocate(int32_t frame, int32_t quality, int32_t mip_level, uint32_t flags) {
    const bool animated = (flags & kAnimated) != 0;
    std::string lookup = base_name.str();
    char number[32];
    if (animated) {
        std::snprintf(number, sizeof(number), "%04i", frame);
        lookup += number;
    }
    if (mip_level != 0) {
        std::snprintf(number, sizeof(number), "-m%02i", mip_level);
        lookup += number;
    }
    lookup += kQualitySuffix[quality];
    Text512 lookup_name(lookup);
    // Handlers are registered under lower-case names, whatever case the
    // reference was given.
    lower_ascii_in_place(lookup_name.data());

    DXTextureManager* manager = DXTextureManager::instance();
    if (!manager) return false;
    // This call only decides whether to go on, and its handler is not kept. The second call asks
    // for the kind the flags want, and its result is the one attached.
    if (!manager->get_handler(lookup_name.c_str(), DXTextureManager::kKindAnyFile, true)) return false;
    const int32_t kind_asked =
        (flags & kCompressedPair) ? DXTextureManager::kKindCompressedPair : DXTextureManager::kKindAnyFile;
    DXTextureHandler* found = manager->get_handler(lookup_name.c_str(), kind_asked, false);
    if (!found) return false;
    return manager->attach(*this, flags, found, animated ? frame : 0);
}

// Takes the manager's current quality at mip level 0. Without a manager the quality 0 is just a
// placeholder, as try_allocate then fails anyway.
bool TextureRef::allocate_default(uint32_t flags) {
    DXTextureManager* manager = DXTextureManager::instance();
    const int32_t quality = manager ? manager->texture_quality() : 0;
    return allocate(quality, 0, flags, false);
}

// Gives back the first frame as index 0 and frames[i] as index i + 1, the numbering try_allocate
// used to attach them. A failed detach is logged, but the pointer is dropped all the same, so the
// reference ends up empty and can be allocated again.
void TextureRef::release(bool unload) {
    if (!handler) return;
    // A clip must not go on writing into a texture being given back.
    if (handler->is_movie_playing()) {
        if (MoviePlayer* player = MoviePlayer::instance()) player->stop();
    }
    DXTextureManager* manager = DXTextureManager::instance();
    if (!manager || !manager->detach(*this, handler, 0, unload)) {
        log_error(" Can't release texture [%s]", name.c_str());
    }
    handler = nullptr;
    for (int32_t i = 0; i < frames.count() && frames[i]; ++i) {
        if (!manager || !manager->detach(*this, frames[i], i + 1, unload)) {
            log_error(" Can't release texture [%s]", name.c_str());
        }
    }
    frames.free();
    // Done after the detach loop, so that its error messages still show the name used while the
    // texture was held.
    name = base_name;
    current_frame = 0;
}

// Makes this reference share the other's handlers instead of looking them up again. The self check
// matters because release would otherwise give back the very handlers about to be copied.
void TextureRef::assign(const TextureRef& other) {
    if (&other == this) return;
    // What this reference held is given back before it takes the other's.
    release(false);
    in_use = other.in_use;
    kind = other.kind;
    address_u = other.address_u;
    address_v = other.address_v;
    option = other.option;
    name = other.name;
    base_name = other.base_name;
    // Each handler held is counted once more, so each reference gives back its own.
    handler = other.handler;
    if (handler) ++handler->reference_count;
    frames.free();
    if (frames.resize_exact(other.frames.count())) {
        for (int32_t i = 0; i < other.frames.count(); ++i) {
            frames[i] = other.frames[i];
            if (frames[i]) ++frames[i]->reference_count;
        }
    }
    // Copied after release, which sets the frame back to 0.
    current_frame = other.current_frame;
}

// Frame 0 is handler and frame n is frames[n - 1]. With two entries in frames, current_frame 2
// gives frames[1] and 3 gives null, which bind treats as nothing to bind.
DXTextureHandler* TextureRef::current_handler() const {
    if (current_frame < 1) return handler;
    if (current_frame - 1 < frames.count()) return frames[current_frame - 1];
    return nullptr;
}

// All refusals come before the first call on the cache, so a refused bind leaves the stage as it
// was. Past them, the result tells whether the stage got a real texture.
bool TextureRef::bind(int32_t filter_kind, int32_t stage, bool high_quality,
                      const TextureBindContext& context) {
    if (!in_use) return false;
    DXTextureHandler* selected = current_handler();
    if (!selected) return false;
    if (!context.cache) return log_error("Can't bind texture [%s]: no render state cache", name.c_str());
    if (filter_kind < 0 || filter_kind >= context.filter_count) {
        return log_error("Can't bind texture [%s]: no filter class %d", name.c_str(), filter_kind);
    }

    if (texture_settings().enable_texture_caching) {
        // A failed load keeps the mark, so it is not retried at every draw.
        if (!(selected->state_flags & DXTextureHandler::kStateLoadingOnDemand) && !selected->texture()) {
            // Set before the load and cleared only on success.
            selected->state_flags |= DXTextureHandler::kStateLoadingOnDemand;
            if (selected->allocate()) selected->state_flags &= ~DXTextureHandler::kStateLoadingOnDemand;
        }
        // Stamped only while a texture is held, so the time is that of its latest bind.
        if (selected->texture()) selected->last_use_time = CurrentTime().real.time;
    }

    SamplerStageCache& cache = *context.cache;
    platform::BaseTexture* texture = selected->texture();
    // Also done with a null texture, so the stage does not keep the one bound before.
    cache.set_stage_texture(stage, texture);

    // Cube maps ignore the reference's own address selectors and wrap on all three axes.
    if (kind == kKindCube) {
        cache.set_sampler_state(stage, platform::kSampAddressU, platform::kTaddressWrap);
        cache.set_sampler_state(stage, platform::kSampAddressV, platform::kTaddressWrap);
        cache.set_sampler_state(stage, platform::kSampAddressW, platform::kTaddressWrap);
    } else if (address_u < 0 || address_u >= context.address_mode_count || address_v < 0 ||
               address_v >= context.address_mode_count) {
        // A selector outside the table leaves the stage's address states unchanged, and the
        // filters below are still set.
        log_error("Texture [%s] has no address mode %d, %d", name.c_str(), address_u, address_v);
    } else {
        cache.set_sampler_state(stage, platform::kSampAddressU, context.address_modes[address_u]);
        cache.set_sampler_state(stage, platform::kSampAddressV, context.address_modes[address_v]);
    }

    const SamplerFilterClass& filter_class = context.filters[filter_kind];
    // high_quality takes the class's best filters and, further down, the highest anisotropy,
    // whatever the current settings are.
    const SamplerFilters& filters = high_quality ? filter_class.best : filter_class.current;
    cache.set_sampler_state(stage, platform::kSampMagFilter, filters.mag);
    cache.set_sampler_state(stage, platform::kSampMinFilter, filters.min);
    cache.set_sampler_state(stage, platform::kSampMipFilter, filters.mip);
    cache.set_sampler_state(stage, platform::kSampMaxAnisotropy,
                            high_quality ? context.max_anisotropy : context.anisotropy);
    // Counts for border addressing, where samples outside 0..1 take this colour.
    cache.set_sampler_state(stage, platform::kSampBorderColor, 0);
    return texture != nullptr;
}

// The list ends at the first negative stage or at kMaxStages. The result is that of the last stage
// bound, and false for an empty list.
bool TextureRef::bind_stages(const TextureStageList& stages, int32_t filter_kind, bool high_quality,
                             const TextureBindContext& context) {
    bool result = false;
    for (int32_t i = 0; i < TextureStageList::kMaxStages && stages.stages[i] >= 0; ++i) {
        result = bind(filter_kind, stages.stages[i], high_quality, context);
    }
    return result;
}

void TextureRef::bind_default(const TextureStageList& stages, const TextureBindContext& context) {
    for (int32_t i = 0; i < TextureStageList::kMaxStages && stages.stages[i] >= 0; ++i) {
        // Loads on first use. Once handler is set, the remaining stages and later calls skip the
        // lookup. An empty stage list loads nothing.
        if (in_use && !handler) allocate_default(kLoadOption);
        // Uses filter class 0 with the current, not the best, filters, so the context must have at
        // least one class.
        bind(0, stages.stages[i], false, context);
    }
}
