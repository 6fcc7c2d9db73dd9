/*
 * Checks the global keyword table from its loading out of preset.txt to its release. Each test
 * writes a preset into a scratch folder, makes that folder current for the load, then looks at the
 * raw slots and at what IsKeyword answers. The table belongs to the whole process, so the loop
 * over several presets frees it between loads, and the fixture's destructor frees whatever a test
 * leaves.
 */
#include "dialog/keyword_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/keyword_set.h"
#include "tests/support/test_files.h"

namespace {

// Loads the preset.txt of a scratch folder made the current directory, as
// the dialog does while it initialises.
class KeywordTableTest : public ::testing::Test {
protected:
    void Load(const std::string& lines) {
        WriteFile(dir / "preset.txt", lines);
        std::filesystem::current_path(dir.path());
        LoadKeywordTable();
        std::filesystem::current_path(here);
    }
    ~KeywordTableTest() override { FreeKeywordTable(); }

    ScratchDir dir;
    // Read while the fixture is built, before Load changes the directory, so it is the folder to
    // return to.
    const std::filesystem::path here = std::filesystem::current_path();
};

using KeywordTableDeathTest = KeywordTableTest;

TEST_F(KeywordTableDeathTest, MissingPresetEndsTheProcessWithStatusOne) {
    // The child process of the death test starts in this directory, which holds no preset.txt.
    std::filesystem::current_path(dir.path());
    EXPECT_EXIT(LoadKeywordTable(), ::testing::ExitedWithCode(1), "");
    std::filesystem::current_path(here);
}

TEST_F(KeywordTableTest, PresetIsTakenFromTheCurrentDirectory) {
    Load("where\n");
    EXPECT_TRUE(IsKeyword("where"));
    EXPECT_TRUE(KeywordTable().Contains("where"));
    EXPECT_FALSE(IsKeyword("int"));
}

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "kw" + std::to_string(i) + "\n";
    return text;
}

// The slots hold the lines in file order, then the end mark; the count
// includes it.
TEST_F(KeywordTableTest, SlotsHoldTheLinesThenTheEndMark) {
    const struct {
        std::string file;
        int count;
    } cases[] = {
        {"", 1},
        {Lines(99), 100},
        {Lines(100), 101},
        {Lines(250), 251},
        {std::string(64, 'x') + "\nint\n", 2},  // the long line takes no slot
    };
    for (const auto& c : cases) {
        Load(c.file);
        ASSERT_NE(g_pKeywords, nullptr);
        ASSERT_EQ(g_nKeywordCount, c.count);
        EXPECT_LE(g_nKeywordCount, g_nKeywordCapacity);
        // The last slot starts at (count - 1) * kSlotSize, which is offset 0 for an empty preset.
        EXPECT_EQ(g_pKeywords[(g_nKeywordCount - 1) * KeywordSet::kSlotSize], '\0');
        FreeKeywordTable();
    }
    Load("int\nchar\n\nvoid");
    ASSERT_EQ(g_nKeywordCount, 5);
    const char* expected[] = {"int", "char", "", "void", ""};
    for (int slot = 0; slot < 5; ++slot) EXPECT_STREQ(g_pKeywords + slot * KeywordSet::kSlotSize, expected[slot]) << slot;
    EXPECT_TRUE(IsKeyword("char"));
    // The lookup ends at the first empty slot: void is stored in slot 3, behind the blank line's
    // slot 2, and so is not found.
    EXPECT_FALSE(IsKeyword("void"));
}

TEST_F(KeywordTableTest, FreeEmptiesTheTable) {
    Load("int\n");
    EXPECT_TRUE(IsKeyword("int"));
    FreeKeywordTable();
    EXPECT_EQ(g_pKeywords, nullptr);
    EXPECT_EQ(g_nKeywordCount, 0);
    EXPECT_EQ(g_nKeywordCapacity, 0);
    EXPECT_FALSE(IsKeyword("int"));
    FreeKeywordTable();  // a second release is harmless
}

}  // namespace
