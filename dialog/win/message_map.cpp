/*
 * Finds a message's handler by walking the maps from the object's own class to the root's empty
 * one.
 */
#include "dialog/win/message_map.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, nullptr}};
    static const MessageMap map{nullptr, entries};
    return &map;
}

const MessageMapEntry* CCmdTarget::FindHandler(UINT message, UINT commandId) const {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->thunk; ++entry) {
            // Ids count for WM_COMMAND alone; for other messages the first entry with that number
            // wins.
            if (entry->message == message && (message != WM_COMMAND || entry->commandId == commandId))
                return entry;
        }
    }
    return nullptr;
}
