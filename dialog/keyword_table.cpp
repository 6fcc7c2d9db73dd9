/*
 * Keeps one keyword set for the process and mirrors its slots in three globals, which loading and
 * freeing update along with it.
 */
#include "dialog/keyword_table.h"

#include <cstdlib>

#include "convert/keyword_set.h"

const char* g_pKeywords = nullptr;
std::int32_t g_nKeywordCapacity = 0;
std::int32_t g_nKeywordCount = 0;

namespace {

KeywordSet s_table;

}  // namespace

void LoadKeywordTable() {
    KeywordLoad load = LoadKeywordSet("preset.txt");
    if (load.error) std::exit(1);
    s_table = std::move(load.set);
    // Read after the move, so that the pointer comes from the set that stays, not from the local
    // one.
    g_pKeywords = s_table.Slots();
    g_nKeywordCapacity = static_cast<std::int32_t>(s_table.SlotCapacity());
    g_nKeywordCount = static_cast<std::int32_t>(s_table.SlotCount());
}

bool IsKeyword(std::string_view word) { return s_table.Contains(word); }

const KeywordSet& KeywordTable() { return s_table; }

void FreeKeywordTable() {
    s_table = KeywordSet();
    g_pKeywords = nullptr;
    g_nKeywordCapacity = 0;
    g_nKeywordCount = 0;
}
