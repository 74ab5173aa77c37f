#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "support/dialog_content.h"
#include "support/game_services_double.h"
#include "support/log_capture.h"

// A dialog of the data "intro" packed from a ".dlg" the test writes, played
// on the game clock with the game's services recorded. Its six handlers are
// named after their events ("started", "phraseStarted", ...), so every event
// is queued.
class DialogPlayTest : public DialogContentTest {
protected:
    // Packs the file, builds the content and makes the dialog of the label.
    Dialog& make(const DialogFile& file, const char* label = "meet") {
        add_dialog("intro", file);
        if (!build()) return *dialog;
        data = std::make_unique<X4DialogData>("intro");
        dialog.reset(data->create_dialog(nullptr, label));
        static const char* const kHandlers[Dialog::kHandlerCount] = {
            "started", "finished", "phraseStarted", "phraseFinished", "subtitleStarted", "subtitleFinished"};
        for (int32_t i = 0; i < Dialog::kHandlerCount; ++i)
            dialog->set_handler(static_cast<Dialog::Handler>(i), kHandlers[i]);
        return *dialog;
    }

    // Sets the game clock (installed time system) and updates the dialog.
    bool update_at(double seconds) {
        TimeSystem& time = *TimeSystem::instance();
        time.game_clock.delta = seconds - time.game_clock.time;
        time.game_clock.time = seconds;
        return dialog->update(CurrentTime());
    }

    // The queued script calls as "label: f('a', 'b');", emptying the queue.
    std::vector<std::string> events() {
        std::vector<std::string> texts;
        ScriptEngine& engine = scripts.engine();
        for (const ScriptEvent& event : engine.queue())
            texts.push_back(event.label.str() + ": " + event.text_form());
        engine.release();
        return texts;
    }
    // The handlers called with their texts after the dialog's name
    // ("subtitleStarted pkg line01"); only the function of a script call.
    std::vector<std::string> handlers() {
        std::vector<std::string> names;
        for (const ScriptEvent& event : scripts.engine().queue()) {
            std::string text = event.function_name() ? event.function_name() : "";
            if (event.label == "dialog call") {
                names.push_back(text);
                continue;
            }
            for (int32_t i = 2; i < event.text_count(); ++i)
                text += std::string(" ") + event.texts[i].c_str();
            names.push_back(text);
        }
        scripts.engine().release();
        return names;
    }

    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    RecordingGameServices services;
    ScopedInstance<GameServices> installed_services{&services};
    std::unique_ptr<X4DialogData> data;
    std::unique_ptr<Dialog> dialog;
};
