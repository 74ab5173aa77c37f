#pragma once

#include <cstdint>

#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"
#include "game/dialog_data.h"

class DataStream;
class Dialog;
class Scene;

// A dialog resource record (".dlg"): its labels, loaded on first need, and
// the dialogs pushed on it. A record whose file is missing is made invalid
// (warned) and never loads.
class X4DialogData : public X4ResourceItem {
public:
    explicit X4DialogData(const char* name);
    // Releases the labels; dialogs still pushed are reported.
    ~X4DialogData() override;

    // Reads a ".dlg" into a new label list and makes it the record's data:
    // the bytes read, or negative (logged, with `name` in the last line) with
    // nothing of the file kept. Names longer than 127 bytes and counts the
    // rest of the stream cannot hold are refused. The labels are kept in the
    // file's order.
    int32_t read(DataStream& stream, const char* name);
    // Frees the whole label list; the header counts as not loaded.
    void release_data();
    // The loaded labels; null while nothing is loaded.
    const DialogList* labels() const;

    // A dialog of the label for the scene; none (reported) while the record
    // is invalid. The data is not loaded here.
    Dialog* create_dialog(Scene* scene, const char* label);
    // The label, the header loaded first when needed; none (logged) when the
    // data cannot be had or the label is missing.
    const DialogLabel* find_label(const char* label);

    // Lists the dialog and marks it pushed (Dialog::kPushed); false (logged)
    // when it is pushed already, listed already or the record is invalid.
    bool push_instance(Dialog& dialog);
    // Unlists the dialog (the last one takes its place) and clears its mark;
    // false (logged) when it was not pushed.
    bool pop_instance(Dialog& dialog);

    // The dialogs pushed on this record; not owned.
    DynamicArray<Dialog*> dialogs;

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The dialog resources: records made on the first request of their name and
// kept sorted by name; the files are read when their labels are first needed.
// Dialog data is never compiled in the game.
class DialogDataManager : public EngineSingleton<DialogDataManager>,
                          public DescribedDataManager,
                          public X4ResourceManager<X4DialogData, 17, 17> {
public:
    DialogDataManager();
    ~DialogDataManager() override;

    // Records are read through their own loads: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // Always false, logged.
    bool compile(const char* source_path) override;
    // Nothing is loaded at start-up: true.
    bool initialize() override;
    // Releases and deletes every record.
    void release() override;

    // The record of that exact name, made when missing.
    X4DialogData* get_data(const char* name);
    // "dialog.label": the label of the data, loaded when needed; none
    // (logged) when the name, the data or the label cannot be had.
    const DialogLabel* find_label(const char* full_name);
};

// Lower-cases the full name and cuts it at its first point into the
// resource and the label; false (logged) without a point.
bool split_dialog_label(const char* full, Name128& resource, Name128& label);
