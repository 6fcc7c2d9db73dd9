/*
 * Runs ConvertFile on real files in a scratch directory and compares whole documents byte by byte.
 * The fixture's Convert writes a source, converts it and reads back the file that OutputPath
 * names, so framing, line ends and colours are checked together. The tests of refusals and
 * failures call ConvertFile directly, because there the outcome or the exception matters, and look
 * at what is left on disk. They set up locks, symbolic links and /dev/full, so they need a Linux
 * system.
 */
#include "convert/convert_file.h"
#include "convert/output_name.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "file/exceptions.h"
#include "tests/support/test_files.h"

namespace {

const std::string kHeader = "<html><head><title>Varnim</title></head><body><pre>";
const std::string kFooter = "</pre></body></html>";

class ConvertFileTest : public ::testing::Test {
protected:
    // Converts `bytes` as dir/main.cpp; returns the document, "" when none was written.
    std::string Convert(const std::string& bytes, const PageOptions& options, const std::string& name = "main.cpp") {
        WriteFile(dir / name, bytes);
        std::error_code why;
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_EQ(ConvertFile(dir / name, options, keywords, why), RunOutcome::converted) << why.message();
        return ReadFile(OutputPath(dir / name, options.htmlPage));
    }

    KeywordsFor keywords{"int\n"};
    ScratchDir dir;
};

TEST_F(ConvertFileTest, FramingAndLineEnds) {
    const std::string line1 = "<font color=#0000FF>int</font> a;";
    const std::string line2 = "x &lt; y";
    // With neither br nor crlf nothing is put between the lines, so they run together.
    const struct {
        bool html, br, crlf;
        std::string document;
    } cases[] = {
        {true, false, true, kHeader + "\r\n" + line1 + "\r\n" + line2 + "\r\n" + kFooter + "\r\n"},
        {true, true, true, kHeader + "<br>\r\n" + line1 + "<br>\r\n" + line2 + "<br>\r\n" + kFooter + "<br>\r\n"},
        {true, true, false, kHeader + "<br>" + line1 + "<br>" + line2 + "<br>" + kFooter + "<br>"},
        {true, false, false, kHeader + line1 + line2 + kFooter},
        {false, false, true, line1 + "\r\n" + line2 + "\r\n"},
        {false, false, false, line1 + line2},
    };
    for (const auto& c : cases) {
        const PageOptions options = BoxOptions(c.html, c.br, c.crlf);
        EXPECT_EQ(Convert("int a;\nx < y\n", options), c.document) << c.html << c.br << c.crlf;
    }
}

TEST_F(ConvertFileTest, SourceLineEndsNeverReachTheDocument) {
    const PageOptions fragment = BoxOptions(false, false, true);
    const std::string lf = Convert("int a;\n\tb\n\nlast", fragment);
    EXPECT_EQ(lf, "<font color=#0000FF>int</font> a;\r\n    b\r\n\r\nlast\r\n");
    EXPECT_EQ(Convert("int a;\r\n\tb\r\n\r\nlast", fragment), lf);
    // A lone CR is no line end and passes through as a byte.
    EXPECT_EQ(Convert("a\rb\n", fragment), "a\rb\r\n");
}

TEST_F(ConvertFileTest, EmptySource) {
    EXPECT_EQ(Convert("", BoxOptions(true, false, true)), kHeader + "\r\n" + kFooter + "\r\n");
    EXPECT_EQ(Convert("", BoxOptions(false, true, true)), "");
    // Convert returns an empty text for a missing file too, so the file itself is looked for.
    EXPECT_TRUE(std::filesystem::exists(dir / "main.cpp.txt"));
}

TEST_F(ConvertFileTest, CtrlZEndsTheSourceAndThePageStillGetsItsFooter) {
    // The literal is split because a c right after \x1A would be read as one more hex digit.
    EXPECT_EQ(Convert("a\nb\x1A" "c\nd\n", BoxOptions(true, false, false)), kHeader + "a" + "b" + kFooter);
}

TEST_F(ConvertFileTest, NulBytesAreCarriedThrough) {
    // The length is given because the text would otherwise stop at its first NUL. It counts 10
    // bytes, both NULs included.
    const std::string source("a\0b\n\0int\nc", 10);
    EXPECT_EQ(Convert(source, BoxOptions(false, false, true)),
              std::string("a\0b\r\n", 5) + '\0' + "<font color=#0000FF>int</font>\r\nc\r\n");
}

TEST_F(ConvertFileTest, ExistingOutputIsEmptiedAndWrittenAnew) {
    // Writing over the old file without emptying it would leave 9,999 of these bytes behind the x.
    WriteFile(dir / "main.cpp.txt", std::string(10000, 'o'));
    EXPECT_EQ(Convert("x\n", BoxOptions(false, false, false)), "x");
}

TEST_F(ConvertFileTest, EachFileStartsFromTheInitialState) {
    const PageOptions fragment = BoxOptions(false, false, false);
    Convert("/* open\n\"string", fragment, "first.cpp");
    EXPECT_EQ(Convert("int a;", fragment, "second.cpp"), "<font color=#0000FF>int</font> a;");
}

TEST_F(ConvertFileTest, WhatCannotBeOpenedIsLeftAlone) {
    const PageOptions page = BoxOptions(true, false, true);
    std::error_code why;
    EXPECT_EQ(ConvertFile(dir / "missing.cpp", page, keywords, why), RunOutcome::sourceNotOpened);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.cpp.html"));

    std::filesystem::create_directory(dir / "folder");
    // On Linux a directory can be opened for reading, so a successful open alone does not prove
    // that there is a source.
    EXPECT_EQ(ConvertFile(dir / "folder", page, keywords, why), RunOutcome::sourceNotOpened);
    EXPECT_FALSE(std::filesystem::exists(dir / "folder.html"));

    WriteFile(dir / "held.cpp", "x\n");
    // A flock lock belongs to the open file, not to the process, so this one stands in the way of
    // ConvertFile even within the same process.
    const int holder = ::open((dir / "held.cpp").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(ConvertFile(dir / "held.cpp", page, keywords, why), RunOutcome::sourceNotOpened);
    EXPECT_FALSE(std::filesystem::exists(dir / "held.cpp.html"));
    ::close(holder);
}

TEST_F(ConvertFileTest, OutputHeldElsewhereIsLeftUnchanged) {
    const PageOptions page = BoxOptions(true, false, true);
    WriteFile(dir / "main.cpp", "int a;\n");
    WriteFile(dir / "main.cpp.html", "old page");
    const int holder = ::open((dir / "main.cpp.html").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::error_code why;
    // The old page survives only if the output is not emptied before its lock is won.
    EXPECT_EQ(ConvertFile(dir / "main.cpp", page, keywords, why), RunOutcome::outputNotCreated);
    EXPECT_EQ(ReadFile(dir / "main.cpp.html"), "old page");
    ::close(holder);

    // An output name that leads back to the source must not empty the source.
    std::filesystem::create_symlink(dir / "main.cpp", dir / "self.cpp.html");
    std::filesystem::create_symlink(dir / "main.cpp", dir / "self.cpp");
    EXPECT_EQ(ConvertFile(dir / "self.cpp", page, keywords, why), RunOutcome::outputNotCreated);
    EXPECT_EQ(ReadFile(dir / "main.cpp"), "int a;\n");
}

TEST_F(ConvertFileTest, FullDiskRaisesDiskFullNamingTheOutput) {
    WriteFile(dir / "main.cpp", "int a;\n");
    // Writes to /dev/full fail with "no space left", and the link makes it the output. The
    // exception must name the link, not the device.
    std::filesystem::create_symlink("/dev/full", dir / "main.cpp.html");
    std::error_code why;
    try {
        ConvertFile(dir / "main.cpp", BoxOptions(true, false, true), keywords, why);
        FAIL() << "no exception on a full disk";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::write);
        EXPECT_EQ(e.m_strFileName, dir / "main.cpp.html");
    }
    EXPECT_EQ(ReadFile(dir / "main.cpp"), "int a;\n");
}

TEST_F(ConvertFileTest, LongLineIsConvertedWhole) {
    // The body is 5,242,880 characters long, a multiple of 4. Behind it a space and "&lt;" take 5
    // more, and the three spaces expected for the tab bring that to 8.
    const std::string body(5 * 1024 * 1024, 'a');
    EXPECT_EQ(Convert(body + " <\tint", BoxOptions(false, false, false)),
              body + " &lt;   <font color=#0000FF>int</font>");
}

}  // namespace
