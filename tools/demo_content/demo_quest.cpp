/*
 * Builds a quest with a start event and one object, "box", whose "open" action has a single case
 * making a note call.
 */
#include "demo_content/demo_content.h"
#include "quest_package/quest_package.h"

// The demo's quest.
namespace demo_content {

QuestFile demo_quest() {
    const QuestFileCall opens = quest_call("note", "the box opens");
    return quest_file({quest_record(
        "demo", {quest_event("start", {quest_call("note", "the quest begins")})},
        {quest_object({"box"}, {quest_action("open", {quest_case("always", {{}}, {opens})})})})});
}

}  // namespace demo_content
