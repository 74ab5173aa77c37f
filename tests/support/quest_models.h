#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_action_items.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/game_services_double.h"

// Models of the current scene with named action items, found by name through
// the installed game services, as the quest object states reach them. A model
// can be added at any time, as a pose creates one later in the game.
class QuestModels {
public:
    // A model whose resource has action items of those names (in that order,
    // which the resource keeps sorted), every item enabled.
    Model& add(const std::string& name, const std::vector<std::string>& items) {
        auto record = std::make_unique<X4ModelData>(name.c_str(), registry_);
        auto data = std::make_unique<X4ModelDefault>();
        data->action_zones.resize_exact(static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            data->action_zones[static_cast<int32_t>(i)].name.assign(items[i].c_str());
        record->entry.data = std::move(data);
        record->entry.flags = kResourceHeaderLoaded;
        auto model = std::make_unique<Model>(*record, scene_, name.c_str());
        model->sync_action_items();
        for (ModelActionItem& item : model->action_items.items) item.flags |= ModelActionItem::kEnabled;
        services.objects[name] = ObjectHandle(model.get());
        Model& made = *model;
        records_.push_back(std::move(record));
        models_.push_back(std::move(model));
        return made;
    }

    // Each item of the model as "name=bit 0", separated by spaces.
    std::string enabled(const Model& model) const {
        std::string out;
        for (const ModelActionItem& item : model.action_items.items) {
            if (!out.empty()) out += ' ';
            out += item.name.str() + "=" + ((item.flags & ModelActionItem::kEnabled) ? "1" : "0");
        }
        return out;
    }

    RecordingGameServices services;

private:
    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    ScopedInstance<GameServices> installed_services_{&services};
    RenderObjectRegistry registry_;
    Scene scene_{"room"};
    std::vector<std::unique_ptr<X4ModelData>> records_;
    std::vector<std::unique_ptr<Model>> models_;
};
