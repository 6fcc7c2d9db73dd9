/*
 * Tests which words a keyword set recognises, how its entries lie in slots, and what a failed load
 * or a move leaves behind. Keyword text is turned into a set from a file or straight from bytes,
 * and the lookup tests hold both results to the same expectations. The last test also runs two
 * sets through stream converters, so a word marked by the wrong set would show up in the output
 * text.
 */
#include "convert/keyword_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/stream_converter.h"
#include "tests/support/test_files.h"

namespace {

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "kw" + std::to_string(i) + "\n";
    return text;
}

// `file` is a std::string so that it can hold a NUL: the last case passes the length 10
// explicitly, since a plain literal would stop after "in". `notKeywords` holds near misses as well
// as dropped entries, such as the 63-byte start of a 64-byte line, which shows that a long line is
// left out whole and not cut short.
struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> keywords;
    std::vector<std::string> notKeywords;
};

TEST(KeywordSet, LookupAnswersForTheEntriesBeforeTheFirstEmptyOne) {
    const Case cases[] = {
        {"plain", "int\nchar\n", {"int", "char"}, {"in", "intx", "Int", ""}},
        {"empty entry ends the list", "int\n\nchar\n", {"int"}, {"char"}},
        {"empty first line", "\nint\n", {}, {"int"}},
        {"empty file", "", {}, {"int"}},
        {"trailing blank is kept", "int \n", {}, {"int"}},
        {"case counts", "Int\n", {"Int"}, {"int"}},
        {"CR LF ends", "int\r\nchar\r\n", {"int", "char"}, {"int\r"}},
        {"no end after last line", "int\nchar", {"int", "char"}, {}},
        {"lone CR is part of the entry", "int\rchar\n", {}, {"int", "char"}},
        {"duplicates", "int\nint\nchar\n", {"int", "char"}, {}},
        {"byte-order mark stays", "\xEF\xBB\xBFint\nchar\n", {"char"}, {"int"}},
        {"Ctrl-Z ends the file", "int\nchar\n\x1Avoid\n", {"int", "char"}, {"void"}},
        {"63 bytes fit", std::string(63, 'a') + "\nint\n", {std::string(63, 'a'), "int"}, {}},
        {"64 bytes are left out", std::string(64, 'a') + "\nint\n", {"int"}, {std::string(64, 'a'), std::string(63, 'a')}},
        {"entry with a blank", "a b\nint\n", {"int"}, {"a", "b"}},
        {"NUL cuts the entry", std::string("in\0t\nchar\n", 10), {"in", "char"}, {"int"}},
    };
    for (const Case& c : cases) {
        const KeywordsFor fromFile(c.file);
        // A failed ASSERT leaves the whole test, so later cases do not run, while the EXPECT
        // checks below report each wrong word and go on.
        ASSERT_TRUE(fromFile.loaded()) << c.name;
        // The same bytes held in memory are read by the same line rules.
        const KeywordLoad fromMemory = KeywordSetFromBytes(c.file);
        ASSERT_FALSE(fromMemory.error) << c.name;
        for (const KeywordSet* set : {&fromFile.set(), &fromMemory.set}) {
            for (const auto& word : c.keywords) EXPECT_TRUE(set->Contains(word)) << c.name << ": " << word;
            for (const auto& word : c.notKeywords) EXPECT_FALSE(set->Contains(word)) << c.name << ": " << word;
        }
    }
}

// Slots and entries count differently. "int\nchar\n\nvoid" fills five slots, the blank line,
// "void" and the end mark included, but has two entries, because counting stops at the first empty
// slot.
TEST(KeywordSet, SlotsHoldTheLinesInFileOrderAndTheEndMark) {
    const struct {
        std::string file;
        std::vector<std::string> slots;
        std::size_t entries;
    } cases[] = {
        {"", {""}, 0},
        {"int\nchar\n\nvoid", {"int", "char", "", "void", ""}, 2},
        {std::string(64, 'x') + "\nint\n", {"int", ""}, 1},  // the long line takes no slot
    };
    for (const auto& c : cases) {
        const KeywordLoad load = KeywordSetFromBytes(c.file);
        ASSERT_FALSE(load.error);
        // Must be an ASSERT: the loop below indexes the slots by the expected count and would read
        // past the end of a shorter set.
        ASSERT_EQ(load.set.SlotCount(), c.slots.size()) << c.file;
        EXPECT_LE(load.set.SlotCount(), load.set.SlotCapacity());
        for (std::size_t slot = 0; slot < c.slots.size(); ++slot)
            EXPECT_STREQ(load.set.Slots() + slot * KeywordSet::kSlotSize, c.slots[slot].c_str()) << slot;
        EXPECT_EQ(load.set.Entries(), c.entries) << c.file;
    }
}

TEST(KeywordSet, ManyEntriesAllFound) {
    const KeywordLoad load = KeywordSetFromBytes(Lines(100000));
    ASSERT_FALSE(load.error);
    // 100000 lines, kw0 to kw99999, plus one slot for the end mark.
    EXPECT_EQ(load.set.SlotCount(), 100001u);
    EXPECT_TRUE(load.set.Contains("kw0"));
    EXPECT_TRUE(load.set.Contains("kw99999"));
    EXPECT_FALSE(load.set.Contains("kw100000"));
}

TEST(KeywordSet, FailedLoadGivesTheReasonAndAnEmptySet) {
    ScratchDir dir;
    const struct {
        std::string path;
        std::errc error;
    } cases[] = {
        {dir / "missing.txt", std::errc::no_such_file_or_directory},
        {dir.path().string(), std::errc::is_a_directory},
        {"/proc/self/mem", std::errc::io_error},  // opens, then every read fails
    };
    for (const auto& c : cases) {
        const KeywordLoad load = LoadKeywordSet(c.path);
        EXPECT_TRUE(load.error == c.error) << c.path << ": " << load.error.message();
        // A failed load has no slots at all, unlike an empty file, which still gives one slot
        // holding the end mark.
        EXPECT_EQ(load.set.Slots(), nullptr);
        EXPECT_FALSE(load.set.Contains("int"));
    }
}

// A set is a value: two at once each mark their own words, and one moved
// away leaves nothing behind.
TEST(KeywordSet, SetsAreIndependentValues) {
    KeywordsFor first("int\n");
    const KeywordsFor second("char\n");
    // The converters' sinks hold references to these strings, so they are declared first and
    // outlive both converters.
    std::string firstPage, secondPage;
    const DocumentStyle fragment = StyleFor({.htmlPage = false, .lineEnd = LineEnd::none});
    StreamConverter a(fragment, first, [&firstPage](std::string_view bytes) { firstPage += bytes; });
    StreamConverter b(fragment, second, [&secondPage](std::string_view bytes) { secondPage += bytes; });
    // Both converters are fed before either one finishes, so their work overlaps.
    for (StreamConverter* converter : {&a, &b}) converter->Feed("int char", 8);
    a.Finish();
    b.Finish();
    EXPECT_EQ(firstPage, "<font color=#0000FF>int</font> char");
    EXPECT_EQ(secondPage, "int <font color=#0000FF>char</font>");

    // Not const, unlike the loads above: std::move on a const set could not bind to a move
    // constructor, and the source would keep its words.
    KeywordLoad load = KeywordSetFromBytes("int\n");
    const KeywordSet moved = std::move(load.set);
    EXPECT_TRUE(moved.Contains("int"));
    EXPECT_FALSE(load.set.Contains("int"));  // a moved-from set is empty
    EXPECT_EQ(load.set.Slots(), nullptr);
}

}  // namespace
