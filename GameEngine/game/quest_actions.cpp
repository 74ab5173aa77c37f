#include "game/quest_data.h"
#include "game/quest_logic.h"

bool QuestCase::test_conditions(const char* /*object*/, const char* /*action*/) const {
    return false;
}

bool QuestCase::push_commands(const char* /*object*/, const char* /*action*/) const {
    return true;
}

bool QuestAction::can_do(const char* /*object*/) const {
    return false;
}

bool QuestAction::run(const char* /*object*/) const {
    return true;
}

bool QuestObject::can_do_action(const char* /*action*/, const char* /*filter*/) const {
    return false;
}

bool QuestObject::do_action(const char* /*action*/, const char* /*filter*/, bool /*warn*/) const {
    return false;
}

namespace QuestLogic {

bool begin(QuestRuntime& /*runtime*/, const char* /*quest_name*/) {
    return false;
}

bool event(QuestRuntime& /*runtime*/, const char* /*event_name*/) {
    return false;
}

bool action(QuestRuntime& /*runtime*/, const char* /*object*/, const char* /*action*/) {
    return false;
}

bool init(QuestRuntime& /*runtime*/, const char* /*action*/) {
    return false;
}

bool recall(QuestRuntime& /*runtime*/, const char* /*action*/) {
    return false;
}

bool can_do_action(QuestRuntime& /*runtime*/, const char* /*object*/, const char* /*action*/) {
    return false;
}

}  // namespace QuestLogic
