#pragma once

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"

class Dialog;
class Scene;

// A dialog resource record (".dlg"). Its labels come with the dialog code;
// until then its header does not load.
class X4DialogData : public X4ResourceItem {
public:
    explicit X4DialogData(const char* name);

    // A dialog of the label for the scene; none (reported) while the record
    // is invalid. The data is not loaded here.
    Dialog* create_dialog(Scene* scene, const char* label);

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The dialog resources: records made on first request, kept sorted by name.
class DialogDataManager : public EngineSingleton<DialogDataManager>,
                          public X4ResourceManager<X4DialogData, 17, 17> {
public:
    bool initialize();
    void release();

    // The record of that exact name, made when missing.
    X4DialogData* get_data(const char* name) { return find_or_create(name); }
};

// Lower-cases the full name and cuts it at its first point into the
// resource and the label; false (logged) without a point.
bool split_dialog_label(const char* full, Name128& resource, Name128& label);
