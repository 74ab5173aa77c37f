// The saved record of a dialog (its phrase index, flags, alias table,
// speakers, handler names and label): a record read back is written, read
// into a second dialog and written again to the same bytes, and the dialog
// then answers its alias and look queries and an update.

#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "fuzz_target.h"
#include "game/dialog.h"

namespace {

// The repository the dialogs register in and the clocks of the update.
struct DialogWorld {
    DialogWorld() {
        ObjectRepository::set_instance(&repository);
        TimeSystem::set_instance(&clocks);
    }
    ~DialogWorld() {
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    TimeSystem clocks;
};

DialogWorld& world() {
    static DialogWorld made;
    return made;
}

std::string saved(Dialog& dialog) {
    MemoryStream stream;
    if (dialog.save(stream) < 0) fuzz_fault("a dialog read back cannot be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world();
    FuzzInput input(data, size);
    Dialog first("intro.meet");
    const int32_t bytes = first.load(input.stream());
    if (bytes < 0) return 0;

    const std::string written = saved(first);
    Dialog second("intro.meet");
    MemoryStream stream;
    stream.write(written.data(), static_cast<int32_t>(written.size()));
    stream.set_position(0);
    // Texts are cut at a zero byte, so the first record may shrink on its way
    // back; what was written once must come back whole.
    if (second.load(stream) < 0) fuzz_fault("a written dialog does not read back");
    if (saved(second) != written) fuzz_fault("a dialog written twice differs");

    Matrix4x3 pose = {};
    for (const DialogAlias& alias : first.aliases) first.get_speaker_head_position(alias.object, pose);
    first.resolve_alias("hero");
    first.set_look("hero", "auto");
    first.update(CurrentTime(0.02));
    first.stop();
    first.release();
    second.release();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    world();
    std::vector<std::string> seeds;
    Dialog fresh("intro.meet");
    Dialog playing("intro.meet");
    playing.current_phrase_index = 2;
    playing.state = Dialog::kClosing | Dialog::kCameraChanged;
    playing.resolve_alias("hero");
    playing.resolve_alias("crate");
    playing.aliases[0].look_mode = kDialogLookTarget;
    playing.aliases[0].look_target.assign("door:bip01 head");
    playing.current_speaker = ObjectHandle(3);
    playing.set_handler(Dialog::kOnStarted, "started");
    playing.set_handler(Dialog::kOnSubtitleFinished, "subtitleFinished");
    playing.label.assign("meet");
    for (Dialog* dialog : {&fresh, &playing}) seeds.push_back(saved(*dialog));
    // An older save's record ends before the label and its tag.
    const std::string labelled = seeds.back();
    seeds.push_back(labelled.substr(0, labelled.size() - (4 + 2 + 4)));
    fresh.release();
    playing.release();
    return seeds;
}
