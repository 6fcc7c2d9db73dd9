#pragma once
// The dialog's keyword table: the list in "preset.txt" of the current
// directory, loaded while the dialog initialises and freed when it is
// destroyed, for every conversion in between.

#include <cstdint>
#include <string_view>

class KeywordSet;

// The table's slots while it is loaded: 64 bytes each, each a zero-terminated
// entry, ended by an empty entry. Null while no table is loaded.
extern const char* g_pKeywords;
extern std::int32_t g_nKeywordCapacity;  // slots in the block
extern std::int32_t g_nKeywordCount;     // slots in use, the end mark included

// Loads "preset.txt" from the current directory; ends the process with
// status 1 when it cannot be loaded.
void LoadKeywordTable();

// True when the table holds an entry equal to `word`, byte for byte.
bool IsKeyword(std::string_view word);

// The loaded table, for a conversion.
const KeywordSet& KeywordTable();

void FreeKeywordTable();
