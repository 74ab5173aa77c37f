#include "game/quest_data.h"

#include <cstring>

#include "core/foundation/data_stream.h"

void QuestText::assign(const char* text) {
    if (!text) return clear();
    text_.assign(text);
}

void QuestText::assign(const char* text, uint32_t length) {
    if (!text) return clear();
    text_.assign(text, strnlen(text, length));
}

int32_t QuestCall::read(DataStream& /*stream*/, QuestCall& /*call*/) {
    return -1;
}

int32_t QuestCall::write(DataStream& /*stream*/, const QuestCall& /*call*/) {
    return -1;
}

int32_t QuestCase::read(DataStream& /*stream*/, QuestCase& /*target*/) {
    return -1;
}

int32_t QuestAction::read(DataStream& /*stream*/, QuestAction& /*target*/) {
    return -1;
}

int32_t QuestObject::read(DataStream& /*stream*/, QuestObject& /*target*/) {
    return -1;
}

int32_t QuestEvent::read(DataStream& /*stream*/, QuestEvent& /*target*/) {
    return -1;
}

int32_t QuestLogicData::read(DataStream& /*stream*/, QuestLogicData& /*target*/) {
    return -1;
}

void QuestLogicData::clear() {
    events.clear();
    objects.clear();
}
