/*
 * Loads a quest file through its resource record and prints it as tab-separated lines, from quests
 * down to single calls. The nesting isn't indented: a line belongs to the nearest line above it of
 * the enclosing kind, and each parent's line carries the counts of its children.
 */
#include <cstdio>
#include <string>

#include "content_tool/content_tool.h"
#include "core/foundation/logger.h"
#include "core/foundation/xml_document.h"
#include "game/quest_data_manager.h"

// "quest": a quest file as the game reads it.

namespace {

// Prints the kind, the name and the first three arguments. For a condition the kind itself holds a
// tab, so that line has one column more.
void print_quest_call(const char* kind, const QuestCall& call) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", kind, call.name.c_str(), call.args[0].c_str(), call.args[1].c_str(),
                call.args[2].c_str());
}

}  // namespace

namespace content_tool {

// Reads the quest file through its resource record, as the game does, and
// prints its quests, events, objects, actions, cases and calls.
bool show_quest(const char* name) {
    // The name is lowered in a local copy, so "Demo" and "demo" reach the same record.
    Name128 lookup(name);
    lower_ascii_in_place(lookup.data());
    X4QuestData record(lookup.c_str());
    // Tested before loading, so that an unavailable file gets its own message.
    if (record.entry.has(kResourceUnavailable))
        return log_error("Can't find quest data [%s.quest]", lookup.c_str());
    if (!record.load_header(nullptr)) return false;
    for (const QuestLogicData& quest : record.quests()->records) {
        std::printf("quest\t%s\t%zu\t%zu\n", quest.name.c_str(), quest.events.size(), quest.objects.size());
        for (const QuestEvent& event : quest.events) {
            std::printf("event\t%s\t%zu\n", event.name.c_str(), event.calls.size());
            for (const QuestCall& call : event.calls) print_quest_call("call", call);
        }
        for (const QuestObject& object : quest.objects) {
            std::string names;
            for (const Name128& object_name : object.names)
                names += (names.empty() ? "" : ",") + object_name.str();
            std::printf("object\t%s\t%zu\n", names.c_str(), object.actions.size());
            for (const QuestAction& action : object.actions) {
                std::printf("action\t%s\t%zu\n", action.name.c_str(), action.cases.size());
                for (const QuestCase& one : action.cases) {
                    std::printf("case\t%s\t%zu\t%zu\n", one.name.c_str(), one.conditions.size(),
                                one.commands.size());
                    // Conditions come in groups, numbered from 1. A group of two calls followed by
                    // a group of one prints "condition 1" twice and "condition 2" once; an empty
                    // group prints nothing but still uses up its number.
                    for (size_t i = 0; i < one.conditions.size(); ++i) {
                        const std::string kind = "condition\t" + std::to_string(i + 1);
                        for (const QuestCall& call : one.conditions[i]) print_quest_call(kind.c_str(), call);
                    }
                    for (const QuestCall& call : one.commands) print_quest_call("command", call);
                }
            }
        }
    }
    return true;
}

}  // namespace content_tool
