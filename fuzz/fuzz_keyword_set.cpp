// The keyword loaders over arbitrary preset.txt bytes, from a file and from
// memory: the set ends with its end mark, every entry is zero-terminated in
// its own slot, the slots hold the stored lines in file order, and every
// lookup answers as the plain set of the entries before the first empty one.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/keyword_set.h"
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

// Checks the set loaded from `input`.
void CheckSet(std::string_view input, const KeywordLoad& load) {
    FUZZ_CHECK(!load.error);
    const KeywordSet& set = load.set;
    // Lines of 64 bytes or more are not stored.
    std::vector<std::string> stored;
    for (const auto& line : reference::Lines(input))
        if (line.size() < KeywordSet::kSlotSize) stored.push_back(Entry(line));

    FUZZ_CHECK(set.Slots() != nullptr);
    FUZZ_CHECK(set.SlotCount() == stored.size() + 1);
    for (std::size_t slot = 0; slot < set.SlotCount(); ++slot) {
        const char* text = set.Slots() + slot * KeywordSet::kSlotSize;
        FUZZ_CHECK(std::memchr(text, '\0', KeywordSet::kSlotSize) != nullptr);
        FUZZ_CHECK(text == (slot + 1 == set.SlotCount() ? std::string() : stored[slot]));
    }

    std::set<std::string> keywords;
    std::size_t entries = 0;
    for (const auto& entry : stored) {
        if (entry.empty()) break;
        keywords.insert(entry);
        ++entries;
    }
    FUZZ_CHECK(set.Entries() == entries);
    // Ask for every entry, every line and the words around them.
    std::set<std::string> words;
    for (const auto& line : reference::Lines(input)) {
        const std::string entry = Entry(line);
        words.insert(entry);
        words.insert(entry + "x");
        if (!entry.empty()) words.insert(entry.substr(0, entry.size() - 1));
        words.insert(entry.substr(0, entry.find_first_of(" \r")));
    }
    for (const auto& word : words) FUZZ_CHECK(set.Contains(word) == keywords.contains(word));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    s_preset->Assign(input);
    CheckSet(input, LoadKeywordSet(s_preset->path()));
    CheckSet(input, KeywordSetFromBytes(input));
    return 0;
}
