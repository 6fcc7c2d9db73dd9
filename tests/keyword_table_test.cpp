#include "convert/keyword_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "kw" + std::to_string(i) + "\n";
    return text;
}

struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> keywords;
    std::vector<std::string> notKeywords;
};

TEST(KeywordTable, LookupAnswersForTheEntriesBeforeTheFirstEmptyOne) {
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
        KeywordsFor table(c.file);
        ASSERT_TRUE(table.loaded()) << c.name;
        for (const bool fromMemory : {false, true}) {
            // The same bytes held in memory are read by the same line rules.
            if (fromMemory) {
                ASSERT_FALSE(LoadKeywordTableFromBytes(c.file)) << c.name;
            }
            for (const auto& word : c.keywords) EXPECT_TRUE(IsKeyword(word)) << c.name << ": " << word << fromMemory;
            for (const auto& word : c.notKeywords) EXPECT_FALSE(IsKeyword(word)) << c.name << ": " << word << fromMemory;
        }
    }
}

TEST(KeywordTable, GrowsInStepsOfHundredSlots) {
    const struct {
        std::string file;
        int capacity;
        int count;
    } cases[] = {
        {"", 100, 1},
        {Lines(99), 100, 100},
        {Lines(100), 200, 101},
        {Lines(250), 300, 251},
        {std::string(64, 'x') + "\nint\n", 100, 2},  // the long line takes no slot
    };
    for (const auto& c : cases) {
        KeywordsFor table(c.file);
        ASSERT_TRUE(table.loaded());
        EXPECT_EQ(g_nKeywordCapacity, c.capacity);
        EXPECT_EQ(g_nKeywordCount, c.count);
        EXPECT_EQ(g_pKeywords[(g_nKeywordCount - 1) * kKeywordSlotSize], '\0');
    }
}

TEST(KeywordTable, SlotsHoldTheLinesInFileOrder) {
    KeywordsFor table("int\nchar\n\nvoid");
    ASSERT_EQ(g_nKeywordCount, 5);
    const char* expected[] = {"int", "char", "", "void", ""};
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_STREQ(g_pKeywords + slot * kKeywordSlotSize, expected[slot]) << slot;
}

TEST(KeywordTable, ManyEntriesAllFound) {
    KeywordsFor table(Lines(100000));
    EXPECT_TRUE(IsKeyword("kw0"));
    EXPECT_TRUE(IsKeyword("kw99999"));
    EXPECT_FALSE(IsKeyword("kw100000"));
}

TEST(KeywordTable, FailedLoadLeavesNoTable) {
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
        const std::error_code error = LoadKeywordTableFrom(c.path.c_str());
        EXPECT_TRUE(error == c.error) << c.path << ": " << error.message();
        EXPECT_EQ(g_pKeywords, nullptr);
        EXPECT_FALSE(IsKeyword("int"));
    }
}

TEST(KeywordTable, FreeEmptiesTheTable) {
    {
        KeywordsFor table("int\n");
        EXPECT_TRUE(IsKeyword("int"));
    }
    EXPECT_EQ(g_pKeywords, nullptr);
    EXPECT_FALSE(IsKeyword("int"));
    FreeKeywordTable();  // a second release is harmless
}

TEST(KeywordTableDeathTest, MissingPresetEndsTheProcessWithStatusOne) {
    ScratchDir dir;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EXIT(LoadKeywordTable(), ::testing::ExitedWithCode(1), "");
    std::filesystem::current_path(here);
}

TEST(KeywordTable, PresetIsTakenFromTheCurrentDirectory) {
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "where\n");
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    LoadKeywordTable();
    std::filesystem::current_path(here);
    EXPECT_TRUE(IsKeyword("where"));
    FreeKeywordTable();
}

}  // namespace
