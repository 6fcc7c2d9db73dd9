/*
 * Checks how OsFile and CStdioFile treat sharing, refused opens, old content and failing transfers
 * on Windows. Their results read in opposite ways: OsFile::Open returns an error, true on failure,
 * while CStdioFile::Open returns true on success. OpenShared plays the other program, and each
 * test works in its own ScratchDir.
 */
#include "file/os_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string_view>

#include "file/exceptions.h"
#include "file/stdio_file.h"
#include "tests/support/test_files.h"

namespace {

// Shares everything and never creates the file, so a sharing conflict with this handle comes from
// what the other side asks for or allows.
HANDLE OpenShared(const std::string& path, DWORD access) {
    return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(OsFileWin32, HeldFilesAreExclusive) {
    ScratchDir dir;
    const std::string path = dir / "held.c";
    WriteFile(path, "int x;\n");
    for (const auto mode : {OsFile::Mode::readExisting, OsFile::Mode::createEmpty}) {
        // Declared inside the loop: the second pass can open the path only if the first pass's
        // file was let go at the end of its scope.
        OsFile held;
        ASSERT_FALSE(held.Open(path, mode));
        HANDLE other = OpenShared(path, GENERIC_READ);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "another program opened a held file";
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
        OsFile second;
        // Sharing is checked for each handle, not each process, so a second open from this same
        // test is refused too.
        EXPECT_TRUE(second.Open(path, OsFile::Mode::readExisting));
        EXPECT_TRUE(second.Open(path, OsFile::Mode::createEmpty));
    }
}

TEST(OsFileWin32, FileHeldByAnotherProgramIsLeftAlone) {
    ScratchDir dir;
    const std::string path = dir / "main.cpp.html";
    WriteFile(path, "old page");
    HANDLE other = OpenShared(path, GENERIC_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    CStdioFile file;
    EXPECT_FALSE(file.Open(path, CStdioFile::modeRead));
    // The refusal has to come before any truncation, or the old page would be lost.
    EXPECT_FALSE(file.Open(path, CStdioFile::modeCreate));
    ::CloseHandle(other);
    EXPECT_EQ(ReadFile(path), "old page");
}

TEST(OsFileWin32, FoldersMissingFilesAndReadOnlyOutputsDoNotOpen) {
    ScratchDir dir;
    const std::string readOnly = dir / "ro.html";
    WriteFile(readOnly, "kept");
    // Windows refuses write access to a read-only file. It also refuses to delete one, so the
    // attribute comes off at the end.
    ASSERT_TRUE(::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    OsFile file;
    EXPECT_TRUE(file.Open(dir / "", OsFile::Mode::readExisting));
    EXPECT_TRUE(file.Open(dir / "missing.c", OsFile::Mode::readExisting));
    EXPECT_TRUE(file.Open(readOnly, OsFile::Mode::createEmpty));
    EXPECT_TRUE(file.Open(dir / "no-such-folder\\out.html", OsFile::Mode::createEmpty));
    // The same object went through four failed opens and must still count as closed.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFile(readOnly), "kept");
    ::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(OsFileWin32, CreateEmptiesAnExistingFile) {
    ScratchDir dir;
    const std::string path = dir / "out.txt";
    // 25 bytes against the 5 written below, so any tail left of the old content would show.
    WriteFile(path, "a much longer old content");
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate));
        file.WriteString("new\r\n");
        file.Close();
    }
    EXPECT_EQ(ReadFile(path), "new\r\n");
}

// A handle opened for the other direction makes every read or write fail,
// as a failing device would.
TEST(OsFileWin32, ReadAndWriteErrorsRaiseFileExceptions) {
    ScratchDir dir;
    const std::string path = dir / "data.c";
    WriteFile(path, "line\n");

    CStdioFile reader;
    HANDLE writeOnly = OpenShared(path, GENERIC_WRITE);
    ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
    reader.Attach(reinterpret_cast<OsFile::Handle>(writeOnly), path);
    std::string_view line;
    try {
        reader.ReadString(line);
        // Without this, a read that raised nothing would let the test pass.
        ADD_FAILURE() << "read from a write-only handle succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::read);
        EXPECT_EQ(e.m_strFileName, path);
        EXPECT_EQ(e.m_osError, std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
    }

    CStdioFile writer;
    HANDLE readOnly = OpenShared(path, GENERIC_READ);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    writer.Attach(reinterpret_cast<OsFile::Handle>(readOnly), path);
    // This only fills the buffer, so it stands outside the try block; the failing write to the
    // handle comes with Close.
    writer.WriteString("buffered until the close");
    try {
        writer.Close();
        ADD_FAILURE() << "write to a read-only handle succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::write);
        EXPECT_EQ(e.m_strFileName, path);
    }
    ::CloseHandle(writeOnly);
    ::CloseHandle(readOnly);
    EXPECT_EQ(ReadFile(path), "line\n");
}

}  // namespace

