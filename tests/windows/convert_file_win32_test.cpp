// The Windows build converts to the same bytes as the command line: the
// bundled examples against the pages kept in tests/golden.
#include "convert/convert_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

TEST(ConvertFileWin32, ExamplesGiveTheirCommittedPages) {
    const KeywordLoad keywords = LoadKeywordSet(HostPath(VARNIM_PRESET));
    ASSERT_FALSE(keywords.error);
    ScratchDir dir;
    for (const char* name : {"hello.c", "shapes.h", "dialog.cpp", "sjis.c", "eucjp.c"}) {
        WriteFile(dir / name, ReadFile(HostPath(VARNIM_EXAMPLES) + "\\" + name));
        std::error_code why;
        EXPECT_EQ(ConvertFile(dir / name, PageOptions(), keywords.set, why), RunOutcome::converted) << name;
        EXPECT_EQ(ReadFile(dir / name + ".html"), ReadFile(HostPath(VARNIM_GOLDEN) + "\\" + name + ".html")) << name;
    }
}

}  // namespace
