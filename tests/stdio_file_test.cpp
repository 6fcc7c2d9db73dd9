/*
 * Writes known bytes to scratch files, reads them back through CStdioFile and compares the lines,
 * then checks which opens are refused and how I/O failures surface. Failures that ordinary files
 * rarely give come from Linux device and proc nodes. Refused opens report through a return value
 * and an optional error code, whereas failed reads and writes arrive as CFileException with a
 * cause and the path.
 */
#include "file/stdio_file.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "file/exceptions.h"
#include "tests/support/test_files.h"

namespace {

// Each view is copied into a string before the next ReadString call, so the result does not depend
// on how long a view stays valid.
std::vector<std::string> ReadLines(const std::string& bytes) {
    ScratchDir dir;
    WriteFile(dir / "in", bytes);
    CStdioFile file;
    EXPECT_TRUE(file.Open(dir / "in", CStdioFile::modeRead));
    std::vector<std::string> lines;
    std::string_view line;
    while (file.ReadString(line)) lines.emplace_back(line);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(ReadString, TextModeLines) {
    // The literals are split after \x1A because a hex escape would otherwise swallow a following
    // hex digit such as "c". The NUL case passes its length, 5, since a plain literal would stop
    // at the first NUL.
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"a\r\r\n", {"a\r"}},
        {"\r\n\r\n", {"", ""}},
        {"a\nb\x1A" "c\nd\n", {"a", "b"}},
        {"\x1A" "a\n", {}},
        {"a\n\x1A", {"a"}},
        {std::string("\0a\0\nb", 5), {std::string("\0a\0", 3), "b"}},
        {"\xEF\xBB\xBFx\n", {"\xEF\xBB\xBFx"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(ReadString, LinesLongerThanTheBufferArriveWhole) {
    const std::string longLine(3 * 1024 * 1024 + 17, 'x');
    // A CR LF pair split across two reads is still one line end.
    const std::string split = std::string(256 * 1024 - 1, 'y') + "\r\n" + "z";
    EXPECT_EQ(ReadLines(longLine + "\n" + longLine), (Lines{longLine, longLine}));
    // The CR is byte 262143, counted from 0, and the LF byte 262144, so a 256 KiB boundary falls
    // between them.
    EXPECT_EQ(ReadLines(split), (Lines{std::string(256 * 1024 - 1, 'y'), "z"}));
}

TEST(Open, RefusesWhatIsNotAFileOrIsHeld) {
    ScratchDir dir;
    WriteFile(dir / "held", "x");
    const int holder = ::open((dir / "held").c_str(), O_RDONLY);
    // flock belongs to the open file description, so this lock conflicts with another open of the
    // file even inside the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ::mkfifo((dir / "fifo").c_str(), 0600);

    CStdioFile file;
    std::error_code error;
    EXPECT_FALSE(file.Open(dir / "missing", CStdioFile::modeRead, &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(file.Open(dir.path().string(), CStdioFile::modeRead, &error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    // A plain blocking open for reading would wait here for a writer that does not come, so the
    // test also needs Open to return.
    EXPECT_FALSE(file.Open(dir / "fifo", CStdioFile::modeRead, &error));
    EXPECT_FALSE(file.Open(dir / "held", CStdioFile::modeRead, &error));
    EXPECT_EQ(error, std::errc::device_or_resource_busy);
    EXPECT_FALSE(file.Open(dir / "held", CStdioFile::modeCreate, &error));
    EXPECT_EQ(ReadFile(dir / "held"), "x");  // not emptied
    ::close(holder);
}

// Readers share a file (threads of one run may read the same source); a
// writer has it alone.
TEST(Open, HoldsTheFileAgainstOthers) {
    ScratchDir dir;
    WriteFile(dir / "f", "x");
    CStdioFile first;
    ASSERT_TRUE(first.Open(dir / "f", CStdioFile::modeRead));
    CStdioFile second;
    EXPECT_FALSE(second.Open(dir / "f", CStdioFile::modeRead));
    first.Close();
    EXPECT_TRUE(second.Open(dir / "f", CStdioFile::modeRead));
}

TEST(WriteString, FullDiskRaisesAWriteFailureWithThePath) {
    CStdioFile out;
    ASSERT_TRUE(out.Open("/dev/full", CStdioFile::modeCreate));
    out.WriteString("small");  // buffered: nothing written yet
    try {
        // Close has to flush the buffered text, and /dev/full answers writes with "no space", so
        // the error first shows here.
        out.Close();
        FAIL() << "Close succeeded on a full disk";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::write);
        EXPECT_EQ(e.m_strFileName, "/dev/full");
    }
    // The same object is opened again, so a Close that throws must still leave it reusable.
    ASSERT_TRUE(out.Open("/dev/full", CStdioFile::modeCreate));
    EXPECT_THROW(out.WriteString(std::string(1024 * 1024, 'x')), CFileException);
}

TEST(ReadString, ReadErrorRaisesAReadFailure) {
    CStdioFile in;
    // Opening this node works, but address 0 is normally unmapped, so the read fails; that must
    // not pass for an end of file.
    ASSERT_TRUE(in.Open("/proc/self/mem", CStdioFile::modeRead));
    std::string_view line;
    try {
        in.ReadString(line);
        FAIL() << "read of /proc/self/mem at 0 succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::read);
        EXPECT_EQ(e.m_strFileName, "/proc/self/mem");
    }
}

}  // namespace
