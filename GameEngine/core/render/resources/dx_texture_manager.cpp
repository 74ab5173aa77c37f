/*
 * Keeps the texture handlers in one list sorted by name and decides when their textures are loaded
 * and freed. get_handler finds or makes a handler, and attach and detach tie it to a slot of a
 * TextureRef and count the references. allocate_all sets allocated_; while it is set, attach may
 * load at once and update_cache lets unused textures go. deallocate_all and purge_unreferenced
 * clear it again. The list owns its handlers until destroy, so the pointers handed out are
 * borrowed.
 */
#include "core/render/resources/dx_texture_manager.h"

#include <cstring>
#include <string>

#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/resources/dx_file_texture_handler.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/proc_tex_map.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/texture_settings.h"

namespace {

// Without the file resources the answer is false, so kKindAnyFile then finds nothing to make.
bool package_holds(const char* extension, const char* name) {
    FileResources* resources = FileResources::instance();
    return resources && resources->database().find(extension, name, nullptr) != 0;
}

// Script and console paths stay below the executable's folder: no root, no
// drive and no step up.
bool path_stays_inside(const char* path) {
    // The second-character test catches "C:\x" as well as the drive-relative "C:x".
    if (path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':')) return false;
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Looks at whole path components, so "a/../b" is refused at its second slash while
            // "a..b" and "..." pass. The end of the string closes the last component, which
            // catches a trailing "..".
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
            if (*p == '\0') return true;
            start = p + 1;
        }
    }
}

// What a probe answers for a name that could be made: a handler of no name
// that loads nothing, so an answer used by mistake draws nothing.
class ProbeAnswer final : public DXTextureHandler {
public:
    ProbeAnswer() : DXTextureHandler("") {}
    int32_t kind() const override { return kKindPacked; }
    bool allocate() override { return false; }
};

// One shared object serves all probes. It is not in the list and must not be attached, registered
// or deleted; callers should only test the pointer for null.
DXTextureHandler& probe_answer() {
    static ProbeAnswer answer;
    return answer;
}

// Frame slots grow by doubling from 1 (or from the room already there).
bool grow_frames(DynamicArray<DXTextureHandler*>& frames, int32_t count) {
    if (count <= frames.count()) return true;
    // Counted in 64 bits so that doubling cannot overflow before the INT32_MAX test. Slot 5 on an
    // empty list gives 1, 2, 4, 8: room for 8, of which 5 are in use.
    int64_t capacity = frames.capacity() > 0 ? frames.capacity() : 1;
    while (capacity < count) capacity *= 2;
    if (capacity > INT32_MAX) return false;
    if (!frames.reserve(static_cast<int32_t>(capacity))) return false;
    return frames.resize_exact(count);
}

// The slot's handler; null for an empty slot or one past the frame list.
DXTextureHandler* slot_handler(const TextureRef& reference, int32_t slot) {
    // Slot 0 is the reference's main handler and slot n is frames[n - 1], so frame slots count
    // from 1.
    if (slot == 0) return reference.handler;
    if (slot < 1 || slot > reference.frames.count()) return nullptr;
    return reference.frames[slot - 1];
}

}  // namespace

DXTextureManager::~DXTextureManager() {
    destroy();
}

// Gives the first position whose name is not less than the one asked for, or the count when there
// is none. With "a", "c", "e", asking for "c" gives 1 and "d" gives 2, the place to insert it.
// Names compare byte by byte, so case matters, and a listed handler must not be renamed or the
// order breaks.
int32_t DXTextureManager::lower_bound(const char* name) const {
    int32_t low = 0;
    int32_t high = handlers_.count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (std::strcmp(handlers_[middle]->name(), name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// A registered name is returned whatever kind was asked for; the kind matters only when a handler
// has to be made. A probe makes nothing: it returns the registered handler, the shared answer when
// one could be made, or null.
DXTextureHandler* DXTextureManager::get_handler(const char* name, int32_t kind, bool probe) {
    if (!name) return nullptr;
    const int32_t index = lower_bound(name);
    if (index < handlers_.count() && std::strcmp(handlers_[index]->name(), name) == 0)
        return handlers_[index];

    enum class Make { kNone, kPacked, kCompressedPair, kMovie };
    Make make = Make::kNone;
    switch (kind) {
        // Both kinds use the same class, because whether it is a cube comes from the texture type
        // set in attach.
        case kKindPacked:
        case kKindPackedCube:
            make = Make::kPacked;
            break;
        case kKindCompressedPair:
            make = Make::kCompressedPair;
            break;
        case kKindMovie:
            make = Make::kMovie;
            break;
        case kKindAnyFile:
            // The order decides when a name exists with several extensions: .dds first, then .jpg
            // or .png, then .ogv. Kinds named explicitly skip this lookup.
            if (package_holds(".dds", name)) {
                make = Make::kPacked;
            } else if (package_holds(".jpg", name) || package_holds(".png", name)) {
                make = Make::kCompressedPair;
            } else if (package_holds(".ogv", name)) {
                make = Make::kMovie;
            }
            break;
        default:
            break;
    }
    if (make == Make::kNone) return nullptr;
    if (probe) return &probe_answer();

    std::unique_ptr<DXTextureHandler> created;
    if (make == Make::kPacked) {
        created = std::make_unique<DXPackedTextureHandler>(name);
    } else if (make == Make::kCompressedPair) {
        created = std::make_unique<DXCompressedPackedTextureHandler>(name);
    } else {
        created = std::make_unique<DXMovieTextureHandler>(name);
    }
    return insert(std::move(created));
}

// Does not look for duplicates, so callers must do that first. Ownership is released only once the
// list has taken the pointer; if the insertion fails, the handler is destroyed and null returned.
DXTextureHandler* DXTextureManager::insert(std::unique_ptr<DXTextureHandler> handler) {
    const int32_t index = lower_bound(handler->name());
    if (!handlers_.insert_at(index, handler.get())) return nullptr;
    return handler.release();
}

// A refused handler is destroyed on return, since the parameter owns it. Callers must not keep a
// raw pointer to it unless the result is true.
bool DXTextureManager::register_handler(std::unique_ptr<DXTextureHandler> handler) {
    if (!handler) return false;
    const int32_t index = lower_bound(handler->name());
    if (index < handlers_.count() && std::strcmp(handlers_[index]->name(), handler->name()) == 0)
        return false;
    return insert(std::move(handler)) != nullptr;
}

bool DXTextureManager::register_external_texture(const char* relative_path) {
    if (!relative_path || !*relative_path) return log_error("Can't register external texture: no file named");
    if (!path_stays_inside(relative_path)) {
        return log_error(
            "Can't register external texture [%s]: the path must be relative and stay inside the game folder",
            relative_path);
    }
    GamePaths* paths = GamePaths::instance();
    std::string full_path = paths ? paths->get(GamePaths::kExecutableFolderCopy) : "";
    full_path += "\\";
    full_path += relative_path;
    // The handler names itself from the path; nothing is loaded yet.
    auto handler = std::make_unique<DXFileTextureHandler>(full_path.c_str());
    // The probe uses the handler's own name, which need not equal the path. It also matches
    // package files that have no handler yet, so an external file cannot take over their name.
    if (get_handler(handler->name(), kKindAnyFile, true)) {
        return log_error("Can't register external texture [%s]: Texture already registered in game DB",
                         relative_path);
    }
    if (!is_existing_file(full_path.c_str())) return false;
    log_resource("Import external texture [%s].", relative_path);
    return insert(std::move(handler)) != nullptr;
}

// A failed load or frame growth returns before the count and the slot change, so the reference
// stays unattached. Texture type and use flags may already have been set by then.
bool DXTextureManager::attach(TextureRef& reference, uint32_t flags, DXTextureHandler* handler,
                              int32_t slot) {
    if (!handler) return false;
    if (slot < 0 || slot_handler(reference, slot)) {
        log_system_error(" Texture [%s] already allocated. Possible reference overload",
                         reference.name.c_str());
        return false;
    }
    // The first reference settles the type; a later one of another kind does not change it.
    if (handler->texture_type == DXTextureHandler::kTypeOpen) handler->texture_type = reference.kind;
    if (handler->reference_count == 0 && flags != 0) handler->use_flags |= flags;

    const bool caching = texture_settings().enable_texture_caching;
    // Before allocate_all has run, nothing is loaded here. With caching on, a handler never drawn
    // is also left for its first draw.
    if (!handler->texture() && allocated_ && !(handler->use_flags & DXTextureHandler::kUseNeverAged) &&
        (handler->last_use_time >= 0.0 || !caching)) {
        if (!handler->allocate()) return false;
        handler->release_deadline = 0.0;
    }

    if (slot > 0 && !grow_frames(reference.frames, slot)) return false;
    ++handler->reference_count;
    if (slot == 0) {
        reference.handler = handler;
    } else {
        reference.frames[slot - 1] = handler;
    }
    return true;
}

// The caller names the handler it expects in the slot. A mismatch changes nothing, which keeps the
// reference counts in step with the slots.
bool DXTextureManager::detach(TextureRef& reference, DXTextureHandler* handler, int32_t slot,
                              bool deallocate_when_unused) {
    if (!handler || slot_handler(reference, slot) != handler) {
        log_system_error("Texture [%s] not attached to [%s]", reference.name.c_str(),
                         handler ? handler->name() : "");
        return false;
    }
    if (slot == 0) {
        reference.handler = nullptr;
    } else {
        reference.frames[slot - 1] = nullptr;
    }
    if (--handler->reference_count <= 0) {
        handler->reference_count = 0;
        // Without this request the texture stays loaded, and age frees it later if no new
        // reference arrives.
        if (deallocate_when_unused) handler->deallocate();
    }
    return true;
}

// Shared by the counting and the loading pass of allocate_all, so both apply the same test.
bool DXTextureManager::wants_allocation(const DXTextureHandler& handler) const {
    // With caching on, a texture never drawn is loaded at its first draw.
    return handler.reference_count > 0 && !handler.texture() &&
           !(handler.use_flags & DXTextureHandler::kUseNeverAged) &&
           (handler.last_use_time >= 0.0 || !texture_settings().enable_texture_caching);
}

// With all false, only handlers marked kUseFirstPass are loaded, which allows a second call to
// load the rest. A handler that fails does not stop the others.
bool DXTextureManager::allocate_all(bool all, bool with_progress) {
    int32_t count = 0;
    if (with_progress) {
        for (const DXTextureHandler* handler : handlers_) {
            if (wants_allocation(*handler)) ++count;
        }
    }
    if (count < 1) count = 1;

    bool result = true;
    int32_t done = 0;
    for (int32_t i = 0; i < handlers_.count(); ++i) {
        DXTextureHandler& handler = *handlers_[i];
        if (!wants_allocation(handler)) continue;
        if (!all && !(handler.use_flags & DXTextureHandler::kUseFirstPass)) continue;
        if (!handler.allocate())
            result = log_system_error("Can't allocate texture handler [%s]", handler.name());
        // The counter rises after the division, so four handlers report 0, 0.25, 0.5 and 0.75; the
        // call after the loop reports 1.
        if (with_progress) report_loading_progress(kAllocateStage, static_cast<float>(done++) / count);
    }
    if (with_progress) report_loading_progress(kAllocateStage, 1.0f);
    // Set even when some handlers failed or only the first pass ran, so attach and ageing work
    // from here on.
    allocated_ = true;
    return result;
}

void DXTextureManager::purge_unreferenced() {
    auto idle = [](const DXTextureHandler& handler) {
        // Handlers that still hold a texture are not idle, even when unreferenced.
        return !handler.texture() && handler.reference_count <= 0;
    };
    int32_t count = 0;
    for (const DXTextureHandler* handler : handlers_) {
        if (idle(*handler)) ++count;
    }
    int32_t done = 0;
    for (int32_t i = 0; i < handlers_.count(); ++i) {
        DXTextureHandler& handler = *handlers_[i];
        if (!idle(handler)) continue;
        // There is no texture left to free at this point, so what this gives back is the extra
        // data. The handler itself stays in the list.
        handler.deallocate();
        handler.release_deadline = 0.0;
        report_loading_progress(kPurgeStage, static_cast<float>(done++) / count);
    }
    report_loading_progress(kPurgeStage, 1.0f);
    allocated_ = false;
}

// Takes textures from referenced handlers too, but leaves the references attached, so allocate_all
// can load them again without a new attach.
void DXTextureManager::deallocate_all() {
    if (debug_flag(kDebugResourceLog)) log_system("Deallocate all textures");
    for (DXTextureHandler* handler : handlers_) handler->deallocate();
    allocated_ = false;
}

void DXTextureManager::update_cache() {
    TimeSystem* clocks = TimeSystem::instance();
    if (!clocks) return;
    ageing_accumulator_ += clocks->real_clock.delta;
    // Lets one pass run about once a second and carries the rest over: frames of 0.4 s reach 1.2,
    // run a pass and leave 0.2.
    if (ageing_accumulator_ < 1.0) return;
    // A long frame runs one pass, not a burst of them.
    if (ageing_accumulator_ > 2.0) {
        ageing_accumulator_ = 0.0;
    } else {
        ageing_accumulator_ -= 1.0;
    }

    const int32_t count = handlers_.count();
    const int32_t visits = count < kAgeingBatch ? count : kAgeingBatch;
    const double now = clocks->real_clock.time;
    for (int32_t i = 0; i < visits; ++i) {
        // The cursor lives on between passes, so a long list is covered in turns of kAgeingBatch
        // handlers. An index past the end wraps to 0.
        ageing_cursor_ = ageing_cursor_ + 1 < count ? ageing_cursor_ + 1 : 0;
        if (allocated_) age(*handlers_[ageing_cursor_], now);
    }
}

// Two separate clocks: a referenced texture is freed by the time since its last use, an
// unreferenced one by a deadline. Caching settings and kUseNeverAged protect only the referenced
// ones.
void DXTextureManager::age(DXTextureHandler& handler, double now) {
    if (handler.reference_count > 0) {
        handler.release_deadline = 0.0;
        const TextureSettings& settings = texture_settings();
        if (!handler.texture() || !settings.enable_texture_caching ||
            (handler.use_flags & DXTextureHandler::kUseNeverAged)) {
            return;
        }
        // A texture loaded but not yet drawn starts its time now; measured from -1 it could be
        // freed at once.
        if (handler.last_use_time <= 0.0) handler.last_use_time = now;
        if (now - handler.last_use_time > settings.texture_render_cache_time) handler.deallocate();
        return;
    }
    if (!handler.texture()) return;
    // The first visit without references only sets the deadline. A later visit past it frees the
    // texture, unless a reference seen in between has put it back to 0.
    if (handler.release_deadline == 0.0) handler.release_deadline = now + kUnreferencedKeepTime;
    if (now > handler.release_deadline) {
        handler.deallocate();
        handler.release_deadline = 0.0;
    }
}

void DXTextureManager::create_procedural_textures() {
    auto add = [this](std::unique_ptr<DXTextureHandler> handler) {
        // Names already present are skipped, so calling this again keeps the existing handlers and
        // whatever refers to them.
        const int32_t index = lower_bound(handler->name());
        if (index < handlers_.count() && std::strcmp(handlers_[index]->name(), handler->name()) == 0) return;
        insert(std::move(handler));
    };
    add(std::make_unique<ProcNormalizerTexMap>());
    add(std::make_unique<ProcFalloffMap>());
    add(std::make_unique<ProcSpotIntensityMap>());
    add(std::make_unique<ProcSpecularNHxKMap>());
    add(std::make_unique<ProcGhostMap>());
    add(std::make_unique<ProcWhiteMap>());
    add(std::make_unique<ProcScreenShotExport>());
    add(std::make_unique<ProcScreenShot>());
    Name128 name;
    for (int32_t i = 0; i < 4; ++i) {
        name.format("procsavescreenshot%d", i);
        add(std::make_unique<ProcScreenShotImport>(name.c_str()));
    }
    add(std::make_unique<ProcDepth>());
    for (int32_t i = 1; i <= 5; ++i) {
        name.format("prochdr%d", i);
        add(std::make_unique<ProcHDR>(name.c_str()));
    }
    // The same class serves the prochdr, depth of field and shadow textures; here they differ only
    // by name.
    add(std::make_unique<ProcHDR>("procpoissondof"));
    for (int32_t i = 1; i <= 4; ++i) {
        name.format("procshadow%d", i);
        add(std::make_unique<ProcHDR>(name.c_str()));
    }
    add(std::make_unique<ProcMirror>("procmirror"));
    // The rain maps' top view.
    add(std::make_unique<ProcTopView>("procrainmap"));
}

// Reference counts are not consulted, so a TextureRef still attached is left with a pointer that
// must not be used any more.
void DXTextureManager::destroy() {
    for (DXTextureHandler* handler : handlers_) delete handler;
    handlers_.free();
}

// Positions follow the name order and shift when a handler is inserted, so an index should not be
// kept across registrations.
DXTextureHandler* DXTextureManager::handler_at(int32_t index) const {
    if (index < 0 || index >= handlers_.count()) return nullptr;
    return handlers_[index];
}
