// The keyword loader over arbitrary preset.txt bytes, from a file and from
// memory: the table ends with its end mark inside its block, every entry is
// zero-terminated in its own slot, the slots hold the stored lines in file
// order, and every lookup answers as the plain set of the entries before the
// first empty one.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/keyword_table.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference.h"

namespace {

MemoryFile* s_preset;

// A line as its slot holds it: up to its first NUL byte.
std::string Entry(const std::string& line) { return line.substr(0, line.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_preset = new MemoryFile;
    return 0;
}

namespace {

// Checks the table loaded from `input`, and frees it.
void CheckTable(std::string_view input) {
    // Lines of 64 bytes or more are not stored.
    std::vector<std::string> stored;
    for (const auto& line : reference::Lines(input))
        if (line.size() < kKeywordSlotSize) stored.push_back(Entry(line));

    FUZZ_CHECK(g_pKeywords != nullptr);
    FUZZ_CHECK(g_nKeywordCapacity > 0 && g_nKeywordCapacity % kKeywordSlotsPerStep == 0);
    FUZZ_CHECK(g_nKeywordCount == static_cast<std::int32_t>(stored.size()) + 1);
    FUZZ_CHECK(g_nKeywordCount <= g_nKeywordCapacity);
    for (std::int32_t slot = 0; slot < g_nKeywordCount; ++slot) {
        const char* text = g_pKeywords + std::size_t(slot) * kKeywordSlotSize;
        FUZZ_CHECK(std::memchr(text, '\0', kKeywordSlotSize) != nullptr);
        FUZZ_CHECK(text == (slot + 1 == g_nKeywordCount ? std::string() : stored[slot]));
    }

    std::set<std::string> keywords;
    for (const auto& entry : stored) {
        if (entry.empty()) break;
        keywords.insert(entry);
    }
    // Ask for every entry, every line and the words around them.
    std::set<std::string> words;
    for (const auto& line : reference::Lines(input)) {
        const std::string entry = Entry(line);
        words.insert(entry);
        words.insert(entry + "x");
        if (!entry.empty()) words.insert(entry.substr(0, entry.size() - 1));
        words.insert(entry.substr(0, entry.find_first_of(" \r")));
    }
    for (const auto& word : words) FUZZ_CHECK(IsKeyword(word) == keywords.contains(word));
    FreeKeywordTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    s_preset->Assign(input);
    FUZZ_CHECK(!LoadKeywordTableFrom(s_preset->path().c_str()));
    CheckTable(input);
    FUZZ_CHECK(!LoadKeywordTableFromBytes(input));
    CheckTable(input);
    return 0;
}
