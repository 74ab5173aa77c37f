/*
 * Runs the frame's passes over a chain of render contexts. The update stores the camera pose,
 * empties both draw lists and lets the contexts post into them; drawing then walks what was
 * posted. It must come before the draw passes, which also rely on the active flag it refreshes on
 * each link. Locking is by scoped guard and nests where draw_all_locked calls draw_lists, so the
 * sound lock has to admit its own thread twice.
 */
#include "core/render/frame/render_registry.h"

#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/string_utils.h"
#include "core/render/frame/object_context.h"
#include "platform/crash/stack_walker.h"

namespace {

// The call stack into the log, one system line per frame.
class LogStackWalker : public platform::StackWalker {
public:
    void on_output(const char* text) override {
        std::string line(text_or_empty(text));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Passed as an argument, not as the format, since a frame's text may contain percent
        // signs.
        log_system("%s", line.c_str());
    }
};

void log_call_stack_here() {
    LogStackWalker walker;
    walker.show_call_stack();
    // Flushed at once, so the trace is not left in a buffer should the program fail soon after.
    if (Logger* logger = Logger::instance()) logger->flush();
}

}  // namespace

RenderObjectRegistry::RenderObjectRegistry() = default;

RenderObjectRegistry::~RenderObjectRegistry() {
    // The links outlive us in their records: they must not reach back here.
    RenderObjectLink* link = first_;
    while (link) {
        RenderObjectLink* next = link->next_;
        link->next_ = nullptr;
        link->previous_ = nullptr;
        link->chained_ = false;
        link->registry_ = nullptr;
        link = next;
    }
    first_ = nullptr;
    last_ = nullptr;
    free_lists();
}

void RenderObjectRegistry::update_contexts(const Matrix4x3* camera_pose) {
    SoundLockGuard sound;
    if (!camera_frozen_ && camera_pose) camera_pose_ = *camera_pose;
    for (DrawList& list : lists_) list.empty_buckets();

    RenderObjectLink* link = first_;
    while (link) {
        // Taken first: the link may leave the chain with its context.
        RenderObjectLink* next = link->next_;
        if (ObjectContext* context = link->context()) {
            link->active_ = context->is_active();
            // Asking for the active state runs the context's own code, which may delete it. The
            // link then no longer gives the same pointer, and updating through the old one would
            // touch freed memory. The link itself must survive, as its name is logged.
            if (link->context() == context) {
                context->update(camera_pose_);
            } else {
                log_error("Objects context [%s] deleted inside render pass", link->name());
                log_call_stack_here();
            }
        }
        link = next;
    }
}

void RenderObjectRegistry::draw_lists(int32_t list, bool all) {
    if (list != 0 && list != 1) {
        log_error("Can't draw render list %i: No such list", list);
        return;
    }
    SoundLockGuard sound;
    if (all) {
        // Whole contexts are drawn in the pass for list 1 only; asking the same of list 0 draws
        // nothing, so they are not drawn twice.
        if (list != 1) return;
        for (RenderObjectLink* link = first_; link; link = link->next_) {
            if (link->context() && link->active_) link->context()->draw_all();
        }
        return;
    }
    // List 1 nearest first, list 0 farthest first.
    lists_[list].draw(list == 1 ? 1 : -1);
}

void RenderObjectRegistry::draw_all_locked() {
    SoundLockGuard sound;
    draw_lists(1, true);
}

void RenderObjectRegistry::draw_screens() {
    SoundLockGuard sound;
    for (RenderObjectLink* link = first_; link; link = link->next_) {
        if (link->context() && link->active_) link->context()->draw_screen();
    }
}

// Reaches inactive contexts too, unlike the screen pass.
void RenderObjectRegistry::broadcast_target_pass(float a, float b, float c) {
    for (RenderObjectLink* link = first_; link; link = link->next_) {
        if (link->context()) link->context()->target_pass(a, b, c);
    }
}

void RenderObjectRegistry::free_lists() {
    for (DrawList& list : lists_) list.free();
}

bool RenderObjectRegistry::post(int32_t list, int32_t key, const DrawEntry& entry) {
    if (list != 0 && list != 1) return log_error("Can't post to render list %i: No such list", list);
    return lists_[list].post(key, entry);
}

bool RenderObjectRegistry::post_run(int32_t list, int32_t key, const DrawEntry* entries, int32_t count) {
    if (list != 0 && list != 1) return log_error("Can't post to render list %i: No such list", list);
    return lists_[list].post_run(key, entries, count);
}

void sync_with_sound_thread() {
    SoundLockGuard sound;
}
