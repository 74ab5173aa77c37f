#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/vector_math.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/render_registry.h"

// A render context that writes what the registry asks of it into a shared
// journal ("update a", "draw a 3", ...) and posts the entries it is given.
class RecordingContext : public ObjectContext {
public:
    struct Post {
        int32_t list;
        int32_t key;
        float sort_value;
    };

    RecordingContext(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}
    ~RecordingContext() override { journal_.push_back("delete " + name_); }

    // Attaches a new context of that name to the link; the context, or null when refused.
    static RecordingContext* attach(RenderObjectLink& link, const std::string& name,
                                    std::vector<std::string>& journal) {
        std::unique_ptr<ObjectContext> context = std::make_unique<RecordingContext>(name, journal);
        RecordingContext* raw = static_cast<RecordingContext*>(context.get());
        if (!link.create(context)) return nullptr;
        raw->link = &link;
        return raw;
    }

    void update(const Matrix4x3& camera_pose) override {
        journal_.push_back("update " + name_);
        seen_pose = camera_pose;
        for (int32_t i = 0; i < static_cast<int32_t>(posts.size()); ++i) {
            DrawEntry entry{link, i, 0, 0, posts[i].sort_value, 0, 0};
            link->registry()->post(posts[i].list, posts[i].key, entry);
        }
        if (on_update) on_update();
    }
    bool is_active() override {
        // The hook may delete this context: nothing of it is touched afterwards.
        const bool answer = active;
        if (on_is_active) {
            const std::function<void()> hook = on_is_active;
            hook();
        }
        return answer;
    }
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override {
        journal_.push_back("draw " + name_ + " " + std::to_string(entries[index].instance));
        if (next_index) return next_index(index, step);
        return index + step;
    }
    void draw_all() override { journal_.push_back("draw all " + name_); }
    bool target_pass(float a, float b, float c) override {
        journal_.push_back("target " + name_ + " " + std::to_string(a + b + c));
        return true;
    }

    RenderObjectLink* link = nullptr;
    std::vector<Post> posts;
    bool active = true;
    Matrix4x3 seen_pose{};
    std::function<void()> on_update;
    std::function<void()> on_is_active;
    // Where draw goes next; index + step when unset.
    std::function<int32_t(int32_t, int32_t)> next_index;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};
