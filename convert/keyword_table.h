#pragma once
// The process-wide keyword table, read from a plain list with one keyword
// per line. Entries after the first empty line are kept but never match.

#include <cstdint>
#include <string_view>
#include <system_error>

class CStdioFile;

inline constexpr int kKeywordSlotSize = 64;    // bytes of one slot, terminating zero included
inline constexpr int kKeywordSlotsPerStep = 100;

// One heap block of 64-byte slots, each a zero-terminated entry, ended by an
// empty entry. Null while no table is loaded.
extern char* g_pKeywords;
extern std::int32_t g_nKeywordCapacity;  // slots in the block
extern std::int32_t g_nKeywordCount;     // slots in use, the end mark included

// Loads "preset.txt" from the current directory; ends the process with
// status 1 when it cannot be loaded.
void LoadKeywordTable();

// Loads the list at `path`. On failure (it cannot be opened or read, or
// memory runs out) no table is left loaded and the reason is returned.
// A line of 64 bytes or more is left out: it would never match.
std::error_code LoadKeywordTableFrom(const char* path);

// The same for a list that its caller has opened; it is read to the end, not closed.
std::error_code LoadKeywordTableFrom(CStdioFile& file);
// The same for a list held in memory, read by the same line rules.
std::error_code LoadKeywordTableFromBytes(std::string_view bytes);

// True when the table holds an entry equal to `word`, byte for byte.
bool IsKeyword(std::string_view word);

// The index behind IsKeyword, for lookups in a loop. Read-only between loads:
// any number of threads may use it while no load runs.
class KeywordIndex;
const KeywordIndex& LoadedKeywords();

void FreeKeywordTable();
