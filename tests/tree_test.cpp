// The command line over whole trees, run as a user runs it: pages written
// anywhere, folders walked, files converted at once, an index of the pages,
// and a progress line on a terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_cli.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kPage = "<html><head><title>Varnim</title></head><body><pre>\r\n"
                          "<font color=#0000FF>int</font> a;\r\n"
                          "</pre></body></html>\r\n";

using Files = std::map<std::string, std::string>;  // path below a folder -> bytes

// Every regular file below `root` but the runs' own dot files and folders.
Files FilesBelow(const fs::path& root) {
    Files files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        const bool hidden = relative.starts_with(".") || relative.find("/.") != std::string::npos;
        if (entry.is_regular_file() && !entry.is_symlink() && !hidden && relative != "preset.txt")
            files[relative] = ReadFile(entry.path().string());
    }
    return files;
}

void Put(const ScratchDir& dir, const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(dir / path).parent_path());
    WriteFile(dir / path, bytes);
}

// The lines of -v that name a page written, in their order.
std::vector<std::string> PagesNamed(const std::string& err) {
    std::vector<std::string> pages;
    const std::string wrote = "varnim: wrote ";
    for (std::size_t at = err.find(wrote); at != std::string::npos; at = err.find(wrote, at + 1))
        pages.push_back(err.substr(at + wrote.size(), err.find('\n', at) - at - wrote.size()));
    return pages;
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "preset.txt", "int\n"); }
    ScratchDir dir;
};

TEST_F(Tree, EachFlagPutsThePageWhereItSays) {
    const struct {
        const char* args;
        Files written;  // every file the run adds
        std::string out = "";
        std::string input = "";
    } cases[] = {
        {"-o page.html a.cpp", {{"page.html", kPage}}},
        {"a.cpp --output=page.html", {{"page.html", kPage}}},
        {"-o - a.cpp", {}, kPage},
        {"-o page.html -", {{"page.html", kPage}}, "", "int a;\n"},
        {"-d out a.cpp sub/b.h", {{"out/a.cpp.html", kPage}, {"out/b.h.html", kPage}}},
        {"a.cpp --output-dir=out/new", {{"out/new/a.cpp.html", kPage}}},
        {"-dout --fragment --no-crlf sub/b.h", {{"out/b.h.txt", "<font color=#0000FF>int</font> a;"}}},
        {"-rqj2 -d out .", {{"out/a.cpp.html", kPage}, {"out/sub/b.h.html", kPage}, {"out/-x.cpp.html", kPage}}},
        {"-r sub", {{"sub/b.h.html", kPage}}},
        {"-- -x.cpp", {{"-x.cpp.html", kPage}}},
    };
    for (const auto& c : cases) {
        ScratchDir run;
        WriteFile(run / "preset.txt", "int\n");
        Put(run, "a.cpp", "int a;\n");
        Put(run, "sub/b.h", "int a;\n");
        Put(run, "-x.cpp", "int a;\n");
        const Files before = FilesBelow(run.path());
        const CliResult r = RunVarnim(run, c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        Files added = FilesBelow(run.path());
        for (const auto& [path, bytes] : before) {
            EXPECT_EQ(added[path], bytes) << c.args << ": a source changed: " << path;
            added.erase(path);
        }
        EXPECT_EQ(added, c.written) << c.args;
    }
}

// The folders below a folder come again under the output folder, each page
// with the bytes written beside its source: the dialog's, and the web
// pages' with their titles.
TEST_F(Tree, MirrorsTheTreeWithThePagesOfTheDialog) {
    const Files sources = {
        {"top.c", "int a; /* open\nstill */ \"s\\\"\" // c\n"},
        {"one/two/three/deep.hpp", "//{{\n\tint x;\n//}}\n"},
        {"one/mid.h", "a < b && c\r\nint\x1a" "after"},
        {"one/empty.cc", ""},
    };
    for (const auto& [path, bytes] : sources) Put(dir, "src/" + path, bytes);
    for (const char* flags : {"", "--br --no-crlf", "--fragment", "--css --line-numbers --lf", "--from latin1 --css=/s.css"}) {
        const std::string suffix = std::string(flags) == "--fragment" ? ".txt" : ".html";
        fs::remove_all(dir / "site");
        CliResult r = RunVarnim(dir, std::string(flags) + " -r -d site src");
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunVarnim(dir, std::string(flags) + " -r src");  // beside, as the dialog writes them
        ASSERT_EQ(r.status, 0) << r.err;
        Files expected;
        for (const auto& [path, bytes] : sources) expected[path + suffix] = ReadFile(dir / ("src/" + path + suffix));
        EXPECT_EQ(FilesBelow(dir / "site"), expected) << flags;
    }
}

// A source not valid in its encoding is named and gets no page, nor a
// link in the index; the others are converted, on several threads.
TEST_F(Tree, InvalidSourceInATreeIsLeftOut) {
    Put(dir, "src/a.c", "int \xc3\xa9;\n");
    Put(dir, "src/x/bad.c", "int a;\n\xc3\n");
    Put(dir, "src/x/y.c", "int a;\n");
    const CliResult r = RunVarnim(dir, "-j 3 -r -d site --index --from utf-8 --css src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: src/x/bad.c: line 2: invalid utf-8 byte sequence\n");
    const Files site = FilesBelow(dir / "site");
    EXPECT_EQ(site.size(), 3u);
    EXPECT_NE(site.at("a.c.html").find("<title>a.c</title>"), std::string::npos);
    EXPECT_NE(site.at("a.c.html").find("<span class=k>int</span> \xc3\xa9;"), std::string::npos);
    EXPECT_NE(site.at("x/y.c.html").find("<title>y.c</title>"), std::string::npos);
    EXPECT_EQ(site.at("index.html").find("bad.c"), std::string::npos);
    EXPECT_NE(site.at("index.html").find("y.c.html"), std::string::npos);
}

TEST_F(Tree, WalkTakesSourcesAndHeadersOnly) {
    for (const char* source : {"src/a.c", "src/B.H", "src/x/y.cpp", "src/x/z/deep.hpp", "src/x/more.inl",
                               "src/x/notes.txt", "src/x/Makefile", "src/.git/hidden.c", "src/.hidden.c",
                               "src/a.c.html", "src/x/y.cpp.txt"})
        Put(dir, source, "int a;\n");
    fs::create_directory_symlink(".", dir / "src/loop");
    fs::create_directory_symlink("x", dir / "src/linked");
    fs::create_symlink("a.c", dir / "src/link.c");
    fs::create_symlink("nowhere.c", dir / "src/dangling.c");
    ASSERT_EQ(::mkfifo((dir / "src/fifo.c").c_str(), 0644), 0);
    const std::vector<std::string> taken = {"B.H", "a.c", "link.c", "x/more.inl", "x/y.cpp", "x/z/deep.hpp"};
    const auto under = [&](const std::string& folder) {
        std::vector<std::string> pages;
        for (const auto& name : taken) pages.push_back(folder + name + ".html");
        return pages;
    };
    const struct {
        const char* args;
        std::vector<std::string> pages;  // in the order written
    } cases[] = {
        {"-r -d out src", under("out/")},
        {"-r -d out src/loop", under("out/")},  // a link named on purpose is followed
        {"-r src", under("src/")},
        {"-r -d src/out src", under("src/out/")},  // an output folder in the tree is not walked
        {"-r -d out --ext h src", {"out/B.H.html"}},
        {"-r -d out --ext .txt,HTML,inl src", {"out/x/more.inl.html", "out/x/notes.txt.html"}},
        {"-r -d out src src/x/y.cpp", [&] { auto p = under("out/"); p.push_back("out/y.cpp.html"); return p; }()},
    };
    for (const auto& c : cases) {
        // Twice: the pages of the first run are no sources of the second.
        for (int run = 0; run < 2; ++run) {
            const CliResult r = RunVarnim(dir, std::string("-v ") + c.args);
            EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
            EXPECT_EQ(r.err.rfind("varnim: keywords from preset.txt, 1 entry\n", 0), 0u) << r.err;
            EXPECT_EQ(PagesNamed(r.err), c.pages) << c.args << " run " << run;
            for (const auto& page : c.pages) EXPECT_EQ(ReadFile(dir / page), kPage) << page;
        }
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "src/out");
    }

    // Without -r a folder is no source, as before.
    const CliResult r = RunVarnim(dir, "src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: src: cannot open: Is a directory\n");
}

// A walked source read through a link is the file the link leads to: a page
// that would replace that file is refused, whichever name the walk found.
TEST_F(Tree, PageOverAFileThatAWalkedLinkReadsIsRefused) {
    Put(dir, "src/a.c", "int a;\n");
    Put(dir, "src/a.c.html", "int b;\n");
    fs::create_symlink("a.c.html", dir / "src/view.c");
    for (const char* args : {"-r src", "-r -j 1 src", "src/a.c src/view.c"}) {
        const CliResult r = RunVarnim(dir, args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "varnim: src/a.c.html: cannot create: is the source\n") << args;
        EXPECT_EQ(ReadFile(dir / "src/a.c.html"), "int b;\n") << args;
        EXPECT_EQ(ReadFile(dir / "src/view.c.html"),
                  std::regex_replace(kPage, std::regex("int</font> a"), "int</font> b")) << args;
    }
}

// A page never replaces another source of the run under a name of its own,
// a hard link, whether the walk looked at the sources (for sizes to show)
// or left that to their opens.
TEST_F(Tree, PageOverAHardLinkOfAWalkedSourceIsRefused) {
    Put(dir, "src/a.c", "int a;\n");
    Put(dir, "src/b.c", "int b;\n");
    fs::create_directories(dir / "out");
    fs::create_hard_link(dir / "src/a.c", dir / "out/b.c.html");
    for (const char* args : {"-q --force -r -d out src", "--force -r -d out src", "-v --force -r -d out src"}) {
        const CliResult r = RunVarnim(dir, args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("varnim: out/b.c.html: cannot create: is the source\n"), std::string::npos) << args << r.err;
        EXPECT_EQ(ReadFile(dir / "src/a.c"), "int a;\n") << args;
        EXPECT_TRUE(fs::equivalent(dir / "src/a.c", dir / "out/b.c.html")) << args;
        EXPECT_EQ(ReadFile(dir / "out/a.c.html"), kPage) << args;
    }
}

// A link planted among the folders of a published tree does not take a page
// out of it; the output folder itself may be a link.
TEST_F(Tree, LinkedFolderBelowTheOutputIsRefused) {
    Put(dir, "src/a/a.c", "int a;\n");
    Put(dir, "victim/a.c.html", "precious");
    fs::create_directories(dir / "site");
    fs::create_directory_symlink("../victim", dir / "site/a");
    fs::create_directory_symlink("site", dir / "linked-site");
    const CliResult r = RunVarnim(dir, "-r -d linked-site src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: linked-site/a/a.c.html: cannot create: a folder on its way is a symbolic link\n");
    EXPECT_EQ(ReadFile(dir / "victim/a.c.html"), "precious");
}

TEST_F(Tree, PagesOfTwoSourcesOnOneNameStopTheRunBeforeAnyIsWritten) {
    Put(dir, "a/x.c", "int a;\n");
    Put(dir, "b/x.c", "int a;\n");
    Put(dir, "tree/x.c", "int a;\n");
    Put(dir, "index", "int a;\n");
    const struct {
        const char* args;
        std::vector<std::string> messages;
    } cases[] = {
        {"-d out a/x.c b/x.c", {"varnim: out/x.c.html: would be written from both a/x.c and b/x.c\n"}},
        {"-r -d out tree a/x.c", {"varnim: out/x.c.html: would be written from both tree/x.c and a/x.c\n"}},
        {"-d out --index index", {"varnim: out/index.html: would be written from both index and the index\n"}},
        {"-r -d out a b tree",
         {"would be written from both a/x.c and b/x.c\n", "would be written from both b/x.c and tree/x.c\n"}},
    };
    for (const auto& c : cases) {
        const CliResult r = RunVarnim(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        for (const auto& message : c.messages) EXPECT_NE(r.err.find(message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("varnim: nothing written\n"), std::string::npos) << c.args;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.args;
    }
    // One source named twice is no clash: its page is written, twice over.
    const CliResult r = RunVarnim(dir, "-d out a/x.c ./a/../a/x.c");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/x.c.html"), kPage);
}

TEST_F(Tree, IndexLinksEveryPageWrittenByARelativeLink) {
    const std::string sjis = "\x83\x65\x83\x58\x83\x67.c";  // "tesuto" in Shift-JIS: no UTF-8
    const struct {
        std::string source;  // below src/
        std::string text;    // as the index must show it
        std::string heading;
    } names[] = {
        {"plain.c", "plain.c", "./"},
        {"with space/a b.h", "a b.h", "with space/"},
        {"\xC3\xBCn\xC3\xAF/c\xC3\xB6" "d\xC3\xA9.cpp", "c&#xF6;d&#xE9;.cpp", "&#xFC;n&#xEF;/"},
        {"sjis/" + sjis, "&#xFFFD;e&#xFFFD;X&#xFFFD;g.c", "sjis/"},
        {"amp&<lt>\"%41.c", "amp&amp;&lt;lt&gt;&quot;%41.c", "./"},
        {"deep/er/x.hpp", "x.hpp", "deep/er/"},
    };
    for (const auto& name : names) Put(dir, "src/" + name.source, "int a;\nint b;\n");
    Put(dir, "src/held.c", "int a;\n");
    const int holder = ::open((dir / "src/held.c").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const CliResult r = RunVarnim(dir, "-r -d site --index src");
    ::close(holder);
    EXPECT_EQ(r.status, 1) << "the held source is not converted";
    EXPECT_EQ(r.err, "varnim: src/held.c: cannot open: held by another program\n");

    const std::string index = ReadFile(dir / "site/index.html");
    const std::regex link("<a href=\"([^\"]*)\">([^<]*)</a>");
    std::set<std::string> linked;
    for (auto it = std::sregex_iterator(index.begin(), index.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string url = (*it)[1];
        EXPECT_TRUE(std::regex_match(url, std::regex("[A-Za-z0-9._~/%-]+"))) << url << ": not escaped";
        EXPECT_FALSE(url.starts_with("/") || url.find("..") != std::string::npos) << url << ": not relative";
        EXPECT_TRUE(linked.insert(Decoded(url)).second) << url << " twice";
    }
    std::set<std::string> pages;
    for (const auto& [path, bytes] : FilesBelow(dir / "site"))
        if (path != "index.html") pages.insert(path);
    EXPECT_EQ(linked, pages);
    EXPECT_EQ(pages.size(), std::size(names));

    for (const auto& name : names) {
        const std::string row = "\">" + name.text + "</a></td><td class=n>14</td><td class=n>2</td></tr>";
        EXPECT_NE(index.find(row), std::string::npos) << name.source << " shown as " << name.text;
        EXPECT_NE(index.find("<h2>" + name.heading + "</h2>"), std::string::npos) << name.heading;
    }
    EXPECT_EQ(index.find("held"), std::string::npos);
    for (const char c : index) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "raw bytes in the index";
}

// A tree of sources with everything the coloring treats specially, some
// large enough to keep a thread busy while others finish.
void MakeMixedTree(const ScratchDir& dir, int files) {
    const char* pieces[] = {"int", " x", "/*", "*/", "//", "\"", "\\", "\t", "<", "&", "//{{", "//}}", "\n", "\r\n", "char", "y1"};
    unsigned state = 12345;
    const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
    for (int i = 0; i < files; ++i) {
        std::string text;
        const unsigned length = i % 37 == 0 ? 200000 : next() % 3000;
        while (text.size() < length) text += pieces[next() % std::size(pieces)];
        Put(dir, "src/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + (i % 2 ? ".c" : ".hpp"), text);
    }
}

TEST_F(Tree, ParallelRunsWriteWhatASerialRunWrites) {
    MakeMixedTree(dir, 300);
    Put(dir, "src/held.c", "int a;\n");
    Put(dir, "src/blocked/a.c", "int a;\n");
    Put(dir, "src/blocked/b.c", "int a;\n");
    const int holder = ::open((dir / "src/held.c").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Standard error without its last line, the summary with its times:
    // that counts the pages written, not the sources read.
    const auto run = [&](const std::string& jobs) {
        fs::remove_all(dir / "out");
        Put(dir, "out/blocked", "a file where a folder should be");
        CliResult result = RunVarnim(dir, jobs + " -v -r -d out --index src");
        const std::size_t summary = result.err.rfind('\n', result.err.size() - 2) + 1;
        EXPECT_EQ(result.err.substr(summary).rfind("varnim: 300 of 303 pages written, ", 0), 0u) << jobs << ": " << result.err.substr(summary);
        result.err.erase(summary);
        return result;
    };
    const CliResult serial = run("-j 1");
    EXPECT_EQ(serial.status, 1);
    EXPECT_NE(serial.err.find("varnim: src/held.c: cannot open: held by another program\n"), std::string::npos);
    EXPECT_NE(serial.err.find("varnim: out/blocked/b.c.html: cannot create: Not a directory\n"), std::string::npos);
    const Files expected = FilesBelow(dir / "out");
    EXPECT_EQ(expected.size(), 302u);
    for (const char* jobs : {"-j 2", "-j 7", "--jobs=64", ""}) {
        const CliResult parallel = run(jobs);
        EXPECT_EQ(parallel.status, serial.status) << jobs;
        EXPECT_TRUE(parallel.err == serial.err) << jobs << ":\n" << parallel.err;
        EXPECT_TRUE(FilesBelow(dir / "out") == expected) << jobs << ": other pages";
    }
    ::close(holder);
}

// Runs where one page is read or written by another keep the order given,
// however many threads are asked for.
TEST_F(Tree, PagesThatDependOnEachOtherKeepTheirOrder) {
    const struct {
        const char* args;
        std::string out;
        Files written;
    } cases[] = {
        {"a.cpp a.cpp.html", "", {{"a.cpp.html", kPage}, {"a.cpp.html.html", "<html><head><title>Varnim</title></head><body><pre>\r\n"
                                                                            "&lt;html>&lt;head>&lt;title>Varnim&lt;/title>&lt;/head>&lt;body>&lt;pre>\r\n"
                                                                            "&lt;font color=#0000FF><font color=#0000FF>int</font>&lt;/font> a;\r\n"
                                                                            "&lt;/pre>&lt;/body>&lt;/html>\r\n"
                                                                            "</pre></body></html>\r\n"}}},
        {"- -", kPage + "<html><head><title>Varnim</title></head><body><pre>\r\n</pre></body></html>\r\n", {}},
        {"a.cpp ./a.cpp sub/../a.cpp", "", {{"a.cpp.html", kPage}}},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"-j 1", "-j 8"}) {
            ScratchDir run;
            WriteFile(run / "preset.txt", "int\n");
            Put(run, "a.cpp", "int a;\n");
            fs::create_directory(run / "sub");
            const CliResult r = RunVarnim(run, std::string(jobs) + " " + c.args, "int a;\n");
            EXPECT_EQ(r.status, 0) << c.args << " " << jobs << "\n" << r.err;
            EXPECT_EQ(r.out, c.out) << c.args << " " << jobs;
            Files written = FilesBelow(run.path());
            written.erase("a.cpp");
            EXPECT_EQ(written, c.written) << c.args << " " << jobs;
        }
    }
}

struct TerminalRun {
    int status;
    std::string err;  // all that reached standard error
};

// How long standard input stays open: until standard error has shown
// `shown` (a minute at most), or, with none to wait for, for `hold`.
struct Hold {
    std::string shown;
    std::chrono::milliseconds hold{0};
};

// Runs varnim in `dir` with standard error on a pseudo-terminal, or on a
// pipe, and standard input from a pipe that gives "int a;" and then stays
// open as long as `hold` says, so that the run takes that long.
TerminalRun RunSlowly(const ScratchDir& dir, const std::vector<std::string>& args, bool terminal, const Hold& hold) {
    int errRead = -1;
    int errWrite = -1;
    if (terminal) {
        errRead = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(errRead, 0);
        EXPECT_EQ(::grantpt(errRead), 0);
        EXPECT_EQ(::unlockpt(errRead), 0);
        errWrite = ::open(::ptsname(errRead), O_RDWR | O_NOCTTY);
    } else {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        errRead = ends[0], errWrite = ends[1];
    }
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open((dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(dir.path().c_str()) != 0 || out < 0) ::_exit(126);
        ::dup2(in[0], 0);
        ::dup2(out, 1);
        ::dup2(errWrite, 2);
        ::close(in[1]);
        ::close(errRead);
        std::vector<char*> argv{const_cast<char*>(VARNIM_CLI)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VARNIM_CLI, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(errWrite);
    std::string err;
    std::mutex errLock;
    std::condition_variable errGrew;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(errRead, buffer, sizeof buffer)) > 0;) {
            const std::lock_guard lock(errLock);
            err.append(buffer, got);
            errGrew.notify_all();
        }
    });
    EXPECT_EQ(::write(in[1], "int a;\n", 7), 7);
    if (hold.shown.empty()) {
        std::this_thread::sleep_for(hold.hold);
    } else {
        std::unique_lock lock(errLock);
        EXPECT_TRUE(errGrew.wait_for(lock, std::chrono::minutes(1), [&] { return err.find(hold.shown) != std::string::npos; }))
            << "never shown: " << hold.shown;
    }
    ::close(in[1]);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    reader.join();  // a terminal's reads end when its last other end is closed
    ::close(errRead);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

// Messages do not redraw the line each: it comes back with its clock, a few
// times a second.
TEST_F(Tree, ProgressLineIsRedrawnByItsClockOnly) {
    std::vector<std::string> args = {"-v", "-"};
    for (int i = 0; i < 300; ++i) {
        WriteFile(dir / ("f" + std::to_string(i) + ".c"), "int a;\n");
        args.push_back("f" + std::to_string(i) + ".c");
    }
    const TerminalRun run = RunSlowly(dir, args, true, {"", std::chrono::milliseconds(1600)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(PagesNamed(run.err).size(), 301u);
    std::size_t draws = 0;
    for (std::size_t at = run.err.find("/301 files, "); at != std::string::npos; at = run.err.find("/301 files, ", at + 1))
        ++draws;
    EXPECT_GE(draws, 1u) << run.err;
    EXPECT_LE(draws, 12u) << "one draw a message";
}

TEST_F(Tree, ProgressLineOnATerminalOnly) {
    WriteFile(dir / "a.cpp", "int a;\n");
    const std::string erase = "\r\x1b[K";
    TerminalRun run = RunSlowly(dir, {"-", "a.cpp"}, true, {erase + "varnim: 1/2 files, "});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" MiB/s"), std::string::npos) << run.err;
    // Cleared at the end, and the summary in its place.
    const std::size_t summary = run.err.rfind(erase + "varnim: 2 of 2 pages written, ");
    EXPECT_NE(summary, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line of its own, the summary's";
    EXPECT_EQ(ReadFile(dir / ".stdout"), kPage);
    EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kPage);

    const struct {
        std::vector<std::string> args;
        bool terminal;
    } silent[] = {{{"-", "a.cpp"}, false}, {{"-q", "-", "a.cpp"}, true}};
    for (const auto& c : silent) {
        // Longer than a terminal waits for its first line.
        run = RunSlowly(dir, c.args, c.terminal, {"", std::chrono::milliseconds(1600)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << (c.terminal ? "-q on a terminal" : "a pipe");
    }
}

}  // namespace
