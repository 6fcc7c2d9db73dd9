// The varnim command line, run as a user runs it.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/run_cli.h"
#include "tests/support/test_files.h"

namespace {

using Result = CliResult;

// The page of "int a;\n" with "int" as the keyword. The source ends its lines with a line feed
// alone, but the page has CR LF by default, in its head and foot as well.
const std::string kPage = "<html><head><title>Varnim</title></head><body><pre>\r\n"
                          "<font color=#0000FF>int</font> a;\r\n"
                          "</pre></body></html>\r\n";

// Each test runs the program in a scratch folder of its own, whose keyword list holds just "int".
// Expected pages therefore do not depend on the words of the bundled list, except where a test
// names that list or removes this one.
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
    // Without -v, a run that succeeds says nothing.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kPage);
    EXPECT_EQ(ReadFile(dir / "sub/b.h.html"), kPage);
}

// The bundled examples give the pages kept in tests/golden, which the
// Windows build is held to as well.
TEST_F(Cli, ExamplesGiveTheirKeptPages) {
    const std::string names[] = {"hello.c", "shapes.h", "dialog.cpp", "sjis.c", "eucjp.c"};
    // These pages were made with the bundled list, so it is named here in place of the fixture's.
    // The quotes keep a path with spaces one word in the shell.
    std::string args = "--keywords '" VARNIM_PRESET "'";
    for (const auto& name : names) {
        // The sources are copied because a page is written beside its source, and the examples'
        // own folder must stay as it is.
        std::filesystem::copy_file(std::string(VARNIM_EXAMPLES) + "/" + name, dir / name);
        args += " " + name;
    }
    const Result r = RunVarnim(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& name : names)
        EXPECT_EQ(ReadFile(dir / (name + ".html")), ReadFile(std::string(VARNIM_GOLDEN) + "/" + name + ".html")) << name;
}

// A fragment has neither head nor foot and goes to a .txt file. With --no-crlf the lines get no
// line end at all, so with --br the "<br>" alone ends them. On a whole page --br also applies to
// the last lines of the head and the foot.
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

// Every kind of mark-up, lines left open included; "int" is the keyword.
const std::string kWebSource = "int a; /* c */ \"s\"\n//{{\ng\n//}}\n";

// `lines`, each followed by `end`.
std::string Joined(std::initializer_list<std::string> lines, const std::string& end) {
    // The last line gets its end too: "a" and "b" with "\n" give "a\nb\n". An empty end runs the
    // lines together, which is what --no-crlf gives.
    std::string joined;
    for (const auto& line : lines) joined += line + end;
    return joined;
}

// The colours are those that the font tags carry, so a page looks alike in either form. The bold
// of strings, a tag of its own there, is a rule here.
const std::string kClassSheet = ".k{color:#0000FF}.c{color:#008000}.s{font-weight:bold}.g{color:#707070}";
// This part is added to the sheet only with --line-numbers. Since the numbers cannot be selected,
// code copied from the page comes without them.
const std::string kNumberSheet =
    ".n{display:inline-block;min-width:4ch;padding-right:1ch;text-align:right;color:#808080;font-weight:normal;"
    "user-select:none;-webkit-user-select:none}";

TEST_F(Cli, WebPageFlagsWriteTheirPages) {
    WriteFile(dir / "w.c", kWebSource);
    // What is open at the end of a line is closed there and opened again on the next, so each line
    // is whole by itself. The last line shows the nesting: the grey runs on through "//}}", with
    // the comment's colour inside it.
    const std::initializer_list<std::string> fonts = {
        "<font color=#0000FF>int</font> a; <font color=#008000>/* c */</font> <b>\"s\"</b>",
        "<font color=#008000>//{{</font>", "<font color=#707070>g</font>",
        "<font color=#707070><font color=#008000>//}}</font></font>"};
    const std::initializer_list<std::string> classes = {
        "<span class=k>int</span> a; <span class=c>/* c */</span> <span class=s>\"s\"</span>",
        "<span class=c>//{{</span>", "<span class=g>g</span>", "<span class=g><span class=c>//}}</span></span>"};
    // The number comes before any mark-up of its line and carries the id that a link to the line
    // uses. Both the number and its id count from 1.
    const std::initializer_list<std::string> numberedClasses = {
        "<span class=n id=L1>1</span><span class=k>int</span> a; <span class=c>/* c */</span> <span class=s>\"s\"</span>",
        "<span class=n id=L2>2</span><span class=c>//{{</span>", "<span class=n id=L3>3</span><span class=g>g</span>",
        "<span class=n id=L4>4</span><span class=g><span class=c>//}}</span></span>"};
    // The rows mix flags that touch the same places. A sheet brings a doctype and the source's
    // name as title, and --css with a value links to that sheet instead of including one. --from
    // alone declares utf-8, the encoding its output is in, and a fragment has no head to declare a
    // charset in.
    const struct {
        const char* flags;
        std::string page;  // of w.c, as w.c.html or w.c.txt
    } cases[] = {
        {"--lf", "<html><head><title>Varnim</title></head><body><pre>\n" + Joined(fonts, "\n") + "</pre></body></html>\n"},
        {"--lf --br --fragment", Joined(fonts, "<br>\n")},
        {"--charset shift_jis", "<html><head><meta charset=shift_jis><title>Varnim</title></head><body><pre>\r\n" +
                                    Joined(fonts, "\r\n") + "</pre></body></html>\r\n"},
        {"--line-numbers --fragment --lf",
         Joined({"<font color=#808080 id=L1>   1 </font><font color=#0000FF>int</font> a; <font color=#008000>/* c */</font> "
                 "<b>\"s\"</b>",
                 "<font color=#808080 id=L2>   2 </font><font color=#008000>//{{</font>",
                 "<font color=#808080 id=L3>   3 </font><font color=#707070>g</font>",
                 "<font color=#808080 id=L4>   4 </font><font color=#707070><font color=#008000>//}}</font></font>"},
                "\n")},
        {"--css --lf", "<!DOCTYPE html>\n<html><head><title>w.c</title><style>" + kClassSheet +
                           "</style></head><body><pre>\n" + Joined(classes, "\n") + "</pre></body></html>\n"},
        {"--css --line-numbers --fragment --no-crlf", Joined(numberedClasses, "")},
        {"--css=../style.css --charset utf-8 --br",
         "<!DOCTYPE html>\r\n<html><head><meta charset=utf-8><title>w.c</title><link rel=stylesheet href=../style.css>"
         "</head><body><pre><br>\r\n" + Joined(classes, "<br>\r\n") + "</pre></body></html><br>\r\n"},
        {"--from utf-8 --css --line-numbers",
         "<!DOCTYPE html>\r\n<html><head><meta charset=utf-8><title>w.c</title><style>" + kClassSheet + kNumberSheet +
             "</style></head><body><pre>\r\n" + Joined(numberedClasses, "\r\n") + "</pre></body></html>\r\n"},
        {"--css='my sheet.css' --charset x-mac-roman --fragment", Joined(classes, "\r\n")},
    };
    for (const auto& c : cases) {
        const std::string flags = c.flags;
        const std::string output = flags.find("--fragment") == std::string::npos ? "w.c.html" : "w.c.txt";
        // Many rows write the same file, so a run that wrote nothing would otherwise be compared
        // with the page of the row before.
        std::filesystem::remove(dir / output);
        const Result r = RunVarnim(dir, flags + " w.c");
        EXPECT_EQ(r.status, 0) << flags << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / output), c.page) << flags;
    }
}

// --c-rules with every face of the output: a ".c" source by C's rules, any
// other by C++'s, which know raw strings.
TEST_F(Cli, CompilerRulesInEveryFace) {
    // Without the rules, the double quote within the character constant opens a string that runs
    // on to the end of the line, and "int" stays uncoloured. That is the page expected in the
    // first row.
    const std::string cSource = "x = '\"'; int a;\n";
    // The raw string holds a quote and ends at the )" after it. Read without the rules, it is a
    // string "(" followed by a ")" and by another string that is left open.
    const std::string cppSource = "s = R\"(\")\"; int b;\n";
    WriteFile(dir / "a.c", cSource);
    WriteFile(dir / "b.cpp", cppSource);
    const std::string c = "x = <b>'\"'</b>; <font color=#0000FF>int</font> a;\n";
    const std::string cpp = "s = <b>R\"(\")\"</b>; <font color=#0000FF>int</font> b;\n";
    const std::string cClasses = "x = <span class=s>'\"'</span>; <span class=k>int</span> a;\n";
    const std::string numbered = "<font color=#808080 id=L1>   1 </font>";
    // The first row, without --c-rules, is there to show that both sources really come out
    // differently. The others repeat the same contents with a sheet, with line numbers, through
    // transcoding and from a walk of the folder.
    const struct {
        const char* flags;
        const char* page;  // of a.c, as its suffix says
        std::string cPage, cppPage;
    } cases[] = {
        {"--fragment --lf", "a.c.txt", "x = '<b>\"'; int a;\n", "s = R<b>\"(\"</b>)<b>\"; int b;\n"},
        {"--c-rules --fragment --lf", "a.c.txt", c, cpp},
        {"--c-rules --css --fragment --lf", "a.c.txt", cClasses,
         "s = <span class=s>R\"(\")\"</span>; <span class=k>int</span> b;\n"},
        {"--c-rules --line-numbers --fragment --lf", "a.c.txt", numbered + c, numbered + cpp},
        {"--c-rules --from latin1 --fragment --lf", "a.c.txt", c, cpp},
        {"--c-rules --lf -r -d out .", "out/a.c.html",
         "<html><head><title>Varnim</title></head><body><pre>\n" + c + "</pre></body></html>\n",
         "<html><head><title>Varnim</title></head><body><pre>\n" + cpp + "</pre></body></html>\n"},
    };
    for (const auto& k : cases) {
        const std::string flags = k.flags;
        // The row with an output folder finds its sources by walking ".", so it gets no file names
        // added.
        const bool tree = flags.find("-d out") != std::string::npos;
        const Result r = RunVarnim(dir, flags + (tree ? "" : " a.c b.cpp"));
        EXPECT_EQ(r.status, 0) << flags << ": " << r.err;
        std::string cppPage = k.page;
        // The name of the second page is made from that of the first: "out/a.c.html" becomes
        // "out/b.cpp.html".
        cppPage.replace(cppPage.find("a.c"), 3, "b.cpp");
        EXPECT_EQ(ReadFile(dir / k.page), k.cPage) << flags;
        EXPECT_EQ(ReadFile(dir / cppPage), k.cppPage) << flags;
    }
    // Standard input is no ".c" file.
    const Result piped = RunVarnim(dir, "--c-rules --fragment --lf -", cppSource);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The page is the one of b.cpp, so the raw string was known and the rules used for standard
    // input are those of C++.
    EXPECT_EQ(piped.out, cpp);
}

// Names are text in the title; a value that is not a plain word is quoted.
TEST_F(Cli, WebPageHeaderHoldsNamesAsText) {
    std::filesystem::create_directory(dir / "sub");
    // The source is empty, which leaves just the head and the foot to compare. The title is the
    // name without its folder.
    WriteFile(dir / "sub/a&<b>.c", "");
    const struct {
        const char* args;
        std::string out;
    } cases[] = {
        {"--css -o - 'sub/a&<b>.c'", "<!DOCTYPE html>\r\n<html><head><title>a&amp;&lt;b&gt;.c</title><style>" +
                                         kClassSheet + "</style></head><body><pre>\r\n</pre></body></html>\r\n"},
        {"--css='a b\".css' --charset ISO_8859-1:1987 --lf -",
         "<!DOCTYPE html>\n<html><head><meta charset=ISO_8859-1:1987><title>standard input</title>"
         "<link rel=stylesheet href=\"a b&quot;.css\"></head><body><pre>\n</pre></body></html>\n"},
    };
    for (const auto& c : cases) {
        const Result r = RunVarnim(dir, c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

// The examples in UTF-8: the Shift-JIS "表" ends in the byte of a
// backslash, and its string still ends at its quote. Each page is the one
// of its source turned into UTF-8 beforehand.
TEST_F(Cli, FromGivesTheExamplesInUtf8) {
    const struct {
        const char* name;
        const char* encoding;
    } examples[] = {{"sjis.c", "cp932"}, {"eucjp.c", "euc-jp"}, {"sjis.c", "CP932"}};
    // The literal is in UTF-8, as the pages must be. If the second byte of the last character were
    // taken for a backslash, the closing quote would be escaped, and neither "</b>" nor the
    // comment's colour would follow where they do here.
    const std::string labelLine = "<font color=#0000FF>const</font> <font color=#0000FF>char</font> *label = "
                                  "<b>\"表示\"</b>;   <font color=#008000>// ";
    for (const auto& example : examples) {
        // One example is listed twice, the second time with its encoding in capitals, so the copy
        // has to replace the one made before.
        std::filesystem::copy_file(std::string(VARNIM_EXAMPLES) + "/" + example.name, dir / example.name,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string keywords = "--keywords '" VARNIM_PRESET "' ";
        Result r = RunVarnim(dir, keywords + "--from " + example.encoding + " -o from.html " + example.name);
        EXPECT_EQ(r.status, 0) << example.name << ": " << r.err;
        const std::string page = ReadFile(dir / "from.html");
        EXPECT_NE(page.find(labelLine), std::string::npos) << example.name << ":\n" << page;
        EXPECT_NE(page.find("<b>\"こんにちは、世界\"</b>;\r\n"), std::string::npos) << page;
        // Searching backwards from position 0 can match at the start only, which makes this a test
        // for what the page begins with.
        EXPECT_EQ(page.rfind("<html><head><meta charset=utf-8><title>Varnim</title>", 0), 0u) << page;

        // The same source goes through iconv first and is then read as it is. Naming the charset
        // gives both pages the same head, and the title without a sheet is fixed, so the other
        // file name does not show.
        r = RunScript(dir, "iconv -f " + std::string(example.encoding) + " -t utf-8 " + example.name +
                               " >utf8.c && varnim " + keywords + "--charset utf-8 -o - utf8.c");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(page, r.out) << example.name;
    }
}

// A source that is not valid in its encoding gives no page: the old one
// stays, no temporary file is left, and the other sources are converted.
TEST_F(Cli, InvalidBytesAreNamedByLineAndKeepTheOldPage) {
    // The bytes 82 A0 are one character in cp932, which the page must hold in UTF-8.
    WriteFile(dir / "good.c", "int \x82\xa0;\n");
    // Lines are counted in the source as it was read, with CR LF as one line end. A lead byte that
    // the file ends on gets a message of its own, since nothing wrong follows it: its second byte
    // is just not there.
    const struct {
        std::string source;
        const char* message;  // after "varnim: bad.c: "
    } cases[] = {
        {"int a;\r\nint \x82\xa0;\nint \x80;\n", "line 3: invalid cp932 byte sequence"},
        {"\n\n\x82", "line 3: incomplete cp932 byte sequence at the end"},
        {std::string(300000, 'x') + "\n\xff\n", "line 2: invalid cp932 byte sequence"},  // past the first read
        {"int a;\x1A\n\x80", "line 2: invalid cp932 byte sequence"},  // what a Ctrl-Z leaves out is checked too
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bad.c", c.source);
        WriteFile(dir / "bad.c.html", "old page");
        // With this page removed before each run, finding it below shows that good.c was converted
        // after bad.c had failed.
        std::filesystem::remove(dir / "good.c.html");
        const Result r = RunVarnim(dir, "--from cp932 bad.c good.c");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("varnim: bad.c: ") + c.message + "\n");
        EXPECT_EQ(ReadFile(dir / "bad.c.html"), "old page");
        EXPECT_EQ(ReadFile(dir / "good.c.html"), "<html><head><meta charset=utf-8><title>Varnim</title></head><body><pre>\r\n"
                                                 "<font color=#0000FF>int</font> あ;\r\n</pre></body></html>\r\n");
        // A page is written under a temporary name that starts with ".varnim-" until it is
        // complete. One found here would be what remained of the page given up.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".varnim-")) << entry.path();
    }
    // Here there is no page to keep, and the message names the source as "standard input" instead
    // of "-".
    const Result r = RunVarnim(dir, "--from cp932 --fragment -", "a\n\x80\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: standard input: line 2: invalid cp932 byte sequence\n");
}

// The page goes out alone, with no message mixed in, and is the same as the one written to a file.
TEST_F(Cli, DashConvertsStandardInputToStandardOutput) {
    const Result r = RunVarnim(dir, "-", "int a;\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPage);
}

TEST_F(Cli, KeywordFileIsFoundOrNamed) {
    WriteFile(dir / "a.cpp", "int a;\n");
    WriteFile(dir / "other.txt", "a\n");
    // The list given replaces the one in the current folder and does not add to it: "a" is
    // coloured and "int" no longer is.
    Result r = RunVarnim(dir, "--keywords other.txt --fragment --no-crlf a.cpp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "a.cpp.txt"), "int <font color=#0000FF>a</font>;");

    // The list in the current folder is still there, but it does not stand in for one that was
    // asked for by name and is missing.
    r = RunVarnim(dir, "--keywords=missing.txt a.cpp");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;

    // Without one here, the list beside the program is used.
    std::filesystem::remove(dir / "preset.txt");
    r = RunVarnim(dir, "--fragment --no-crlf a.cpp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "a.cpp.txt"), "<font color=#0000FF>int</font> a;");
}

// Without one in the current folder, the list beside the program is used,
// then the one it was installed with; with none at all the run ends with
// status 1 and names every place tried. A copy of the program in a folder
// of its own, as the build puts a list beside it.
TEST_F(Cli, KeywordFileIsLookedForBesideTheProgram) {
    namespace fs = std::filesystem;
    // The places are found from where the program lies: the list in its own folder, then
    // share/varnim beside that folder. For bin/varnim these are bin/preset.txt and
    // share/varnim/preset.txt.
    const fs::path program = dir.path() / "bin/varnim";
    const fs::path beside = dir.path() / "bin/preset.txt";
    const fs::path installed = dir.path() / "share/varnim/preset.txt";
    fs::create_directories(program.parent_path());
    fs::create_directories(installed.parent_path());
    fs::copy_file(VARNIM_CLI, program);
    fs::remove(dir / "preset.txt");
    fs::create_directory(dir / "work");
    WriteFile(dir / "work/a.cpp", "int a;\n");
    const struct {
        std::vector<fs::path> lists;  // each holds one keyword, "a"
        int status;
        const char* fragment;  // of a.cpp, absent when none is written
    } cases[] = {
        {{beside, installed}, 0, "int <font color=#0000FF>a</font>;"},
        {{installed}, 0, "int <font color=#0000FF>a</font>;"},
        {{}, 1, nullptr},
    };
    for (const auto& c : cases) {
        // Both lists are removed first, so that each row has exactly those it names, and so is the
        // page, which the last row expects to be absent.
        fs::remove(beside);
        fs::remove(installed);
        fs::remove(dir / "work/a.cpp.txt");
        for (const auto& list : c.lists) WriteFile(list.string(), "a\n");
        // The program is started from another folder by a relative path, yet it must look beside
        // itself and name the places by their full paths in its message.
        const Result r = RunScript(dir, "cd work && ../bin/varnim --fragment --no-crlf a.cpp");
        const std::string where = c.lists.empty() ? "nowhere" : c.lists.front().string();
        EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
        if (c.fragment) {
            EXPECT_EQ(ReadFile(dir / "work/a.cpp.txt"), c.fragment) << where;
        } else {
            EXPECT_FALSE(fs::exists(dir / "work/a.cpp.txt")) << where;
            // The places are listed in the order they were tried, the current folder first.
            EXPECT_EQ(r.err, "varnim: no keyword list found; tried:\n  preset.txt\n  " + beside.string() + "\n  " +
                                 installed.string() +
                                 "\nPut a preset.txt in the current directory or give one with --keywords FILE.\n");
        }
    }
}

TEST_F(Cli, FailuresAreNamedAndTheRestIsConverted) {
    WriteFile(dir / "good.cpp", "int a;\n");
    WriteFile(dir / "held.cpp", "x\n");
    WriteFile(dir / "held.cpp.html", "old");
    WriteFile(dir / "full.cpp", "x\n");
    std::filesystem::create_directory(dir / "folder");
    // The old page is a link, which is refused before anything is written through it, whatever it
    // leads to.
    std::filesystem::create_symlink("/dev/full", dir / "full.cpp.html");
    // The lock belongs to this open file, not to the path. The program opens the page for itself,
    // finds it locked and has to leave it alone until the descriptor is closed after the run.
    const int holder = ::open((dir / "held.cpp.html").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const Result r = RunVarnim(dir, "missing.cpp folder held.cpp full.cpp good.cpp");
    ::close(holder);
    // One failure is enough for status 1, however many files were converted. The good one comes
    // last on the command line, so the failures before it did not end the run.
    EXPECT_EQ(r.status, 1);
    for (const char* named : {"missing.cpp: cannot open", "folder: cannot open", "held.cpp.html: cannot create: held by another program",
                              "full.cpp.html: cannot create: is a symbolic link"})
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    EXPECT_EQ(ReadFile(dir / "held.cpp.html"), "old");
    EXPECT_EQ(ReadFile(dir / "good.cpp.html"), kPage);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.cpp.html"));
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "--bogus a.cpp", "-z a.cpp", "--keywords", "--keywords=", "--br=yes a.cpp",
                             "-o x.html a.cpp b.cpp", "-o x.html -d out a.cpp", "-o x.html -r a.cpp", "--index a.cpp",
                             "-j 0 a.cpp", "-j two a.cpp", "--jobs", "--ext=c,,h a.cpp", "-d",
                             "--from no-such-encoding a.cpp", "--from", "--from= a.cpp", "--lf --no-crlf a.cpp",
                             "--from cp932 --charset utf-8 a.cpp", "--css= a.cpp", "--line-numbers=2 a.cpp",
                             "--charset 'x&y' a.cpp", "--charset '\"utf-8\"' a.cpp", "--charset 'utf-8><b>' a.cpp",
                             "--charset 'utf 8' a.cpp", "--force a.cpp"}) {
        const Result r = RunVarnim(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: varnim"), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(Cli, HelpAndVersion) {
    // The last form asks for help after a source that does not exist. Help still wins, and the run
    // succeeds.
    for (const char* help : {"--help", "-h", "a.cpp -h"}) {
        const Result r = RunVarnim(dir, help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.out.find("--output-dir"), std::string::npos) << help;
        EXPECT_NE(r.out.find("[--] FILE..."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  --  "), std::string::npos) << r.out;
    }
    for (const char* version : {"--version", "-V"}) {
        const Result r = RunVarnim(dir, version);
        EXPECT_EQ(r.status, 0) << version;
        EXPECT_EQ(r.out.rfind("varnim ", 0), 0u) << version;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.cpp.html"));
}

TEST_F(Cli, FailedWriteOfStandardOutputIsStatusOne) {
    WriteFile(dir / "a.cpp", "int a;\n");
    // Writes to /dev/full fail as on a disk without space. Output that is buffered may fail only
    // when it is flushed at the end, and this has to count too. With two dashes there are two
    // pages for the same output, but still a single message.
    for (const char* args : {"--help", "--version", "- <a.cpp", "- - <a.cpp", "-o - a.cpp"}) {
        const Result r = RunScript(dir, std::string("varnim ") + args + " >/dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "varnim: standard output: write failed: No space left on device\n") << args << ": said once";
    }
}

// A file where the output folder should be: one message, at the start.
TEST_F(Cli, OutputFolderThatIsAFileIsOneError) {
    WriteFile(dir / "a.cpp", "int a;\n");
    WriteFile(dir / "b.cpp", "int a;\n");
    WriteFile(dir / "out", "a file");
    // With two sources, a folder opened anew for each page would give the message twice.
    const Result r = RunVarnim(dir, "-d out a.cpp b.cpp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: out: cannot open the output folder: Not a directory\n");
    EXPECT_EQ(ReadFile(dir / "out"), "a file");
}

// As cat does: the page would be read back as source without end.
TEST_F(Cli, StandardInputThatIsStandardOutputIsRefused) {
    WriteFile(dir / "f", "int a;\n");
    // Each piece of the page would be added to the end of the file being read, so the end would
    // never come. The time limit stops such a run, and its status is not 1 then.
    const Result r = RunScript(dir, "timeout 20 \"$VARNIM\" - <f >>f");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: standard output: cannot write: is the source, standard input\n");
    EXPECT_EQ(ReadFile(dir / "f"), "int a;\n");
}

// A standard descriptor that the caller closed is given to no file of the
// run: messages would otherwise land in a page.
TEST_F(Cli, ClosedStandardErrorTakesNoPage) {
    // Four threads and forty missing files among forty good ones make it likely that messages are
    // written while pages are open.
    std::string args = "-v -j 4";
    for (int i = 0; i < 40; ++i) {
        WriteFile(dir / ("f" + std::to_string(i) + ".c"), "int a;\n");
        args += " f" + std::to_string(i) + ".c nope" + std::to_string(i) + ".c";
    }
    // The shell starts the program with descriptor 2 closed. An open takes the lowest free number,
    // so without a guard the first file opened would become standard error, and messages would go
    // into it.
    const Result r = RunVarnim(dir, args + " 2>&-");
    EXPECT_EQ(r.status, 1);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(ReadFile(dir / ("f" + std::to_string(i) + ".c.html")), kPage) << i;
}

TEST_F(Cli, OutputThatIsAFileOfTheRunIsRefused) {
    // The contents are chosen so that an overwritten file would show: a page of any of these
    // sources differs from the source and from the lists.
    WriteFile(dir / "a.cpp", "int a;\n");
    WriteFile(dir / "a.cpp.html", "hand-written page");
    WriteFile(dir / "preset", "int a;\n");
    WriteFile(dir / "words", "int a;\n");
    WriteFile(dir / "words.txt", "int\n");
    // Each row makes the output fall on a file that the run reads: another source, the list found
    // by default, the list given by name, the list behind a redirection, and the file behind
    // standard input. It is the file that counts, not the way it was named.
    const struct {
        const char* args;
        const char* output;  // left as it was
        const char* message;
    } cases[] = {
        {"a.cpp a.cpp.html", "a.cpp.html", "varnim: a.cpp.html: cannot create: is the source\n"},
        {"--fragment preset", "preset.txt", "varnim: preset.txt: cannot create: is the keyword list\n"},
        {"--keywords words.txt --fragment words", "words.txt", "varnim: words.txt: cannot create: is the keyword list\n"},
        {"--keywords words.txt -o - a.cpp >>words.txt", "words.txt",
         "varnim: standard output: cannot write: is the keyword list\n"},
        {"-o a.cpp - <a.cpp", "a.cpp", "varnim: a.cpp: cannot create: is the source\n"},
    };
    for (const auto& c : cases) {
        // What the file held is read anew for each row, since the rows share one folder.
        const std::string before = ReadFile(dir / c.output);
        const Result r = RunVarnim(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_EQ(ReadFile(dir / c.output), before) << c.args;
    }
    // The other file of the run is converted all the same.
    EXPECT_EQ(ReadFile(dir / "a.cpp.html.html"),
              "<html><head><title>Varnim</title></head><body><pre>\r\nhand-written page\r\n</pre></body></html>\r\n");
}

// The page gets the source's bits, and the owner's write bit, less those in the umask. So 0640
// with umask 077 gives 0600, and 0444 with umask 022 gives 0644.
TEST_F(Cli, PageTakesTheSourcesPermissionsLessTheUmask) {
    const struct {
        mode_t source;
        const char* umask;
        bool oldPage;
        mode_t page;
    } cases[] = {
        {0600, "022", false, 0600},
        {0664, "002", true, 0664},  // an old page's own bits do not count
        {0640, "077", false, 0600},
        {0444, "022", false, 0644},  // writable by its owner, or the next run could not replace it
    };
    for (const auto& c : cases) {
        // A folder for each row keeps an old page or a read-only source from reaching the next
        // one.
        ScratchDir folder;
        WriteFile(folder / "preset.txt", "int\n");
        WriteFile(folder / "s.c", "int a;\n");
        ::chmod((folder / "s.c").c_str(), c.source);
        if (c.oldPage) WriteFile(folder / "s.c.html", "old page");
        // The umask is set within the script's shell, so that of the test itself stays as it was.
        const Result r = RunScript(folder, std::string("umask ") + c.umask + "; varnim s.c");
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat page {};
        ASSERT_EQ(::stat((folder / "s.c.html").c_str(), &page), 0);
        // The mask drops the bits that tell the type of file and keeps the set-id and sticky bits,
        // which must not be there either.
        EXPECT_EQ(page.st_mode & 07777, c.page) << std::oct << c.source << " with umask " << c.umask;
    }
}

// Names that hold control characters cannot forge a line or steer a terminal.
TEST_F(Cli, NamesAreQuotedInMessages) {
    const struct {
        const char* args;  // bash words
        const char* message;
    } cases[] = {
        {"$'a\\nvarnim: b.cpp: done'",
         "varnim: $'a\\nvarnim: b.cpp: done': cannot open: No such file or directory\n"},
        {"$'\\e[2Jclear\\tme'", "varnim: $'\\x1B[2Jclear\\tme': cannot open: No such file or directory\n"},
        {"--keywords $'k\\r'\\''s' a.cpp", "varnim: $'k\\r\\'s': cannot load keywords: No such file or directory\n"},
        {"$'csi\\xc2\\x9b2J.c'", "varnim: $'csi\\xC2\\x9B2J.c': cannot open: No such file or directory\n"},  // C1 as UTF-8
        {"$'\\xff\\xfe.c'", "varnim: $'\\xFF\\xFE.c': cannot open: No such file or directory\n"},  // no UTF-8
        {"$'\\x83\\x65.c'", "varnim: $'\\x83e.c': cannot open: No such file or directory\n"},  // Shift-JIS
        {"'\xC3\xBC\xE8\xA1\xA8.c'", "varnim: \xC3\xBC\xE8\xA1\xA8.c: cannot open: No such file or directory\n"},  // UTF-8, as it is
    };
    for (const auto& c : cases) {
        const Result r = RunVarnim(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
    }
    const Result r = RunVarnim(dir, "$'--x\\ny' a.cpp");
    EXPECT_EQ(r.status, 2);
    // Only the first line is compared, because the usage follows it.
    EXPECT_EQ(r.err.rfind("varnim: unknown option $'--x\\ny'\n", 0), 0u) << r.err;
}

// A keyword list or a source that is a fifo, a pipe or a device is read
// like a file.
TEST_F(Cli, ListsAndSourcesFromPipesAreRead) {
    WriteFile(dir / "a.cpp", "int a;\n");
    const std::string colored = "<font color=#0000FF>int</font> a;";
    // A writer for a fifo, given up after a while if no reader comes.
    const std::string writer = "timeout 20 bash -c \"printf 'int\\n' >fifo\" & ";
    // A pipe has no size to ask for and can be read just once, so each of these runs works only if
    // the file is read to its end in one pass. An empty list is no error: nothing is coloured
    // then.
    const struct {
        const char* name;
        std::string script;
        const char* output;
        std::string page;
    } cases[] = {
        {"no keywords from /dev/null", "varnim --keywords /dev/null --fragment --no-crlf a.cpp", "a.cpp.txt", "int a;"},
        {"keywords from a process substitution", "varnim --keywords <(printf 'int\\n') --fragment --no-crlf a.cpp",
         "a.cpp.txt", colored},
        {"keywords from a fifo", "mkfifo fifo; " + writer + "varnim --keywords fifo --fragment --no-crlf a.cpp",
         "a.cpp.txt", colored},
        {"a source from a fifo",
         "mkfifo fifo; timeout 20 bash -c \"printf 'int a;' >fifo\" & varnim --fragment --no-crlf fifo", "fifo.txt",
         colored},
    };
    for (const auto& c : cases) {
        // The row before may have left a fifo, and mkfifo fails where the name is taken.
        std::filesystem::remove(dir / "fifo");
        std::filesystem::remove(dir / c.output);
        // The status is saved at once because wait would replace it. The wait itself lets a writer
        // in the background end before the next row removes its fifo.
        const Result r = RunScript(dir, c.script + "; status=$?; wait; exit $status");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / c.output), c.page) << c.name;
    }
}

}  // namespace
