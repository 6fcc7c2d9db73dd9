// The varnim command line, run as a user runs it.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/run_cli.h"
#include "tests/support/test_files.h"

namespace {

using Result = CliResult;

const std::string kPage = "<html><head><title>Varnim</title></head><body><pre>\r\n"
                          "<font color=#0000FF>int</font> a;\r\n"
                          "</pre></body></html>\r\n";

class Cli : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "preset.txt", "int\n"); }
    ScratchDir dir;
};

TEST_F(Cli, WritesThePageBesideEachSource) {
    WriteFile(dir / "a.cpp", "int a;\n");
    std::filesystem::create_directory(dir / "sub");
    WriteFile(dir / "sub/b.h", "int a;\n");
    const Result r = RunVarnim(dir, "a.cpp sub/b.h");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kPage);
    EXPECT_EQ(ReadFile(dir / "sub/b.h.html"), kPage);
}

// The bundled examples give the pages kept in tests/golden, which the
// Windows build is held to as well.
TEST_F(Cli, ExamplesGiveTheirKeptPages) {
    const std::string names[] = {"hello.c", "shapes.h", "dialog.cpp", "sjis.c"};
    std::string args = "--keywords '" VARNIM_PRESET "'";
    for (const auto& name : names) {
        std::filesystem::copy_file(std::string(VARNIM_EXAMPLES) + "/" + name, dir / name);
        args += " " + name;
    }
    const Result r = RunVarnim(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& name : names)
        EXPECT_EQ(ReadFile(dir / (name + ".html")), ReadFile(std::string(VARNIM_GOLDEN) + "/" + name + ".html")) << name;
}

TEST_F(Cli, FlagsSelectTheDialogsOptions) {
    WriteFile(dir / "a.cpp", "int a;\n");
    const struct {
        const char* flags;
        const char* output;
        std::string document;
    } cases[] = {
        {"--fragment", "a.cpp.txt", "<font color=#0000FF>int</font> a;\r\n"},
        {"--fragment --no-crlf --br", "a.cpp.txt", "<font color=#0000FF>int</font> a;<br>"},
        {"--br", "a.cpp.html",
         "<html><head><title>Varnim</title></head><body><pre><br>\r\n<font color=#0000FF>int</font> a;<br>\r\n"
         "</pre></body></html><br>\r\n"},
    };
    for (const auto& c : cases) {
        const Result r = RunVarnim(dir, std::string(c.flags) + " a.cpp");
        EXPECT_EQ(r.status, 0) << c.flags << r.err;
        EXPECT_EQ(ReadFile(dir / c.output), c.document) << c.flags;
    }
}

TEST_F(Cli, DashConvertsStandardInputToStandardOutput) {
    const Result r = RunVarnim(dir, "-", "int a;\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPage);
}

TEST_F(Cli, KeywordFileIsFoundOrNamed) {
    WriteFile(dir / "a.cpp", "int a;\n");
    WriteFile(dir / "other.txt", "a\n");
    Result r = RunVarnim(dir, "--keywords other.txt --fragment --no-crlf a.cpp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "a.cpp.txt"), "int <font color=#0000FF>a</font>;");

    r = RunVarnim(dir, "--keywords=missing.txt a.cpp");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;

    // Without one here, the list beside the program is used.
    std::filesystem::remove(dir / "preset.txt");
    r = RunVarnim(dir, "--fragment --no-crlf a.cpp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "a.cpp.txt"), "<font color=#0000FF>int</font> a;");
}

TEST_F(Cli, FailuresAreNamedAndTheRestIsConverted) {
    WriteFile(dir / "good.cpp", "int a;\n");
    WriteFile(dir / "held.cpp", "x\n");
    WriteFile(dir / "held.cpp.html", "old");
    WriteFile(dir / "full.cpp", "x\n");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink("/dev/full", dir / "full.cpp.html");
    const int holder = ::open((dir / "held.cpp.html").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const Result r = RunVarnim(dir, "missing.cpp folder held.cpp full.cpp good.cpp");
    ::close(holder);
    EXPECT_EQ(r.status, 1);
    for (const char* named : {"missing.cpp: cannot open", "folder: cannot open", "held.cpp.html: cannot create: held by another program",
                              "full.cpp.html: write failed"})
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    EXPECT_EQ(ReadFile(dir / "held.cpp.html"), "old");
    EXPECT_EQ(ReadFile(dir / "good.cpp.html"), kPage);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.cpp.html"));
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "--bogus a.cpp", "-z a.cpp", "--keywords", "--keywords=", "--br=yes a.cpp",
                             "-o x.html a.cpp b.cpp", "-o x.html -d out a.cpp", "-o x.html -r a.cpp", "--index a.cpp",
                             "-j 0 a.cpp", "-j two a.cpp", "--jobs", "--ext=c,,h a.cpp", "-d"}) {
        const Result r = RunVarnim(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: varnim"), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(Cli, HelpAndVersion) {
    for (const char* help : {"--help", "-h", "a.cpp -h"}) {
        const Result r = RunVarnim(dir, help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.out.find("--output-dir"), std::string::npos) << help;
    }
    for (const char* version : {"--version", "-V"}) {
        const Result r = RunVarnim(dir, version);
        EXPECT_EQ(r.status, 0) << version;
        EXPECT_EQ(r.out.rfind("varnim ", 0), 0u) << version;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.cpp.html"));
}

}  // namespace
