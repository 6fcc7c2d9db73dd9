// The Windows build converts to the same bytes as the command line: the
// bundled examples against the pages kept in tests/golden.
#include "convert/convert_file.h"

#include <gtest/gtest.h>

#include "convert/keyword_table.h"
#include "tests/support/test_files.h"

namespace {

TEST(ConvertFileWin32, ExamplesGiveTheirCommittedPages) {
    ASSERT_FALSE(LoadKeywordTableFrom(HostPath(VARNIM_PRESET).c_str()));
    ScratchDir dir;
    for (const char* name : {"hello.c", "shapes.h", "dialog.cpp", "sjis.c", "eucjp.c"}) {
        WriteFile(dir / name, ReadFile(HostPath(VARNIM_EXAMPLES) + "\\" + name));
        std::error_code why;
        EXPECT_EQ(ConvertFile(dir / name, ConversionOptions(), why), RunOutcome::converted) << name;
        EXPECT_EQ(ReadFile(dir / name + ".html"), ReadFile(HostPath(VARNIM_GOLDEN) + "\\" + name + ".html")) << name;
    }
    FreeKeywordTable();
}

}  // namespace
