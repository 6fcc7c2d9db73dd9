// A tree that someone else wrote, published as a CI job publishes it
// (`varnim -r -d site --index .`), perhaps as root: no file outside the tree
// may be read into the site, no file outside the site written, no run may
// hang or fill the machine, and no page of the site may be lost.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/listed.h"
#include "tests/support/run_cli.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path below a folder -> bytes

// Every regular file below `root`, the runs' own hidden ones too.
Files FilesBelow(const fs::path& root) {
    Files files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path().string());
    return files;
}

// The pages below `root`, the output folder's own files left out.
Files PagesBelow(const fs::path& root) {
    Files pages = FilesBelow(root);
    std::erase_if(pages, [](const auto& file) { return file.first.starts_with(".varnim/"); });
    return pages;
}

void Put(const ScratchDir& dir, const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(dir / path).parent_path());
    WriteFile(dir / path, bytes);
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HostileTree : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "preset.txt", "int\n"); }
    ScratchDir dir;
};

// What a walk does not take for the tree's safety is named, and fails the
// run only with --strict.
TEST_F(HostileTree, LinksOutOfTheTreeAreLeftOutAndNamed) {
    Put(dir, "src/a.c", "int a;\n");
    Put(dir, "outside/secret.h", "the secret\n");
    fs::create_symlink("../outside/secret.h", dir / "src/secret.c");
    fs::create_symlink("/proc/self/environ", dir / "src/env.h");
    fs::create_symlink("/dev/zero", dir / "src/zero.c");
    ASSERT_EQ(::mkfifo((dir / "src/pipe.c").c_str(), 0644), 0);  // its read would wait for ever
    fs::create_directories(dir / "src/sub");
    fs::create_symlink("../a.c", dir / "src/sub/in.c");  // inside the tree: taken
    const std::string named = "varnim: src/env.h: left out: a link out of the walked folder\n"
                              "varnim: src/pipe.c: left out: not a regular file\n"
                              "varnim: src/secret.c: left out: a link out of the walked folder\n"
                              "varnim: src/zero.c: left out: a link out of the walked folder\n";
    for (const auto& [flags, status] : {std::pair{"", 0}, std::pair{"--strict ", 1}}) {
        fs::remove_all(dir / "site");
        const CliResult r = RunVarnim(dir, std::string(flags) + "-r -d site --index src");
        EXPECT_EQ(r.status, status) << flags << r.err;
        EXPECT_EQ(r.err, named) << flags;
        const Files pages = PagesBelow(dir / "site");
        EXPECT_EQ(pages.size(), 3u) << flags;  // a.c, sub/in.c and the index
        EXPECT_TRUE(pages.contains("a.c.html") && pages.contains("sub/in.c.html")) << flags;
        for (const auto& [path, bytes] : pages) {
            EXPECT_FALSE(Holds(bytes, "the secret")) << path;
            EXPECT_FALSE(Holds(bytes, "PATH=")) << path;
        }
        EXPECT_FALSE(Holds(pages.at("index.html"), "secret") || Holds(pages.at("index.html"), "env")) << flags;
    }
}

TEST_F(HostileTree, FoldersOfTheSystemAreNotWalked) {
    const std::string shm = "/dev/shm/varnim-test-" + std::to_string(::getpid());
    if (!fs::is_directory("/dev/shm") || !fs::create_directory(shm)) GTEST_SKIP() << "no /dev/shm here";
    WriteFile(shm + "/a.c", "int a;\n");
    for (const std::string& root : {shm, std::string("/proc/self/task")}) {
        const CliResult r = RunVarnim(dir, "--ext c,0,1,2,3,4,5,6,7,8,9 -r -d site --index " + root);
        EXPECT_EQ(r.status, 1) << root;
        EXPECT_TRUE(Holds(r.err, "left out: a folder of the system")) << root << ": " << r.err;
        EXPECT_TRUE(Holds(r.err, "varnim: nothing written\n")) << r.err;
        EXPECT_EQ(PagesBelow(dir / "site"), Files()) << root;
    }
    fs::remove_all(shm);
}

// `ln -s ../victim site` committed in the tree: the run would write there.
TEST_F(HostileTree, OutputFolderThatIsALinkInTheTreeIsRefused) {
    Put(dir, "victim/index.html", "precious");
    Put(dir, "victim/a.c.html", "precious");
    Put(dir, "repo/a.c", "int a;\n");
    fs::create_symlink("../victim", dir / "repo/site");
    fs::create_symlink("../victim", dir / "repo/build");
    const Files victim = FilesBelow(dir / "victim");
    // The link as the output folder, and as a folder on its way there.
    for (const char* script : {"cd repo && varnim -r -d site --index .", "cd repo && varnim -r -d ./site/ --index .",
                               "varnim -r -d repo/site --index repo", "cd repo && varnim -r -d site/. --index .",
                               "cd repo && varnim -r -d nothing/../site --index .",
                               "cd repo && varnim -r -d build/site --index .", "varnim -r -d repo/site/sub --index repo"}) {
        const CliResult r = RunScript(dir, script);
        EXPECT_EQ(r.status, 1) << script;
        EXPECT_TRUE(Holds(r.err, "is a symbolic link inside the walked folder")) << script << r.err;
        EXPECT_EQ(FilesBelow(dir / "victim"), victim) << script;
        for (const char* made : {"victim/.varnim", "victim/site", "victim/sub"}) EXPECT_FALSE(fs::exists(dir / made)) << script;
    }
}

TEST_F(HostileTree, OnlyFilesThatVarnimWroteAreReplaced) {
    Put(dir, "src/a.c", "int a;\n");
    Put(dir, "site/a.c.html", "someone else's page");
    Put(dir, "site/notes.txt", "not at a page's name");

    // A folder of pages from before the manifest: one refusal, nothing written.
    CliResult r = RunVarnim(dir, "-r -d site --index src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: site: holds 1 file at the names of its pages, but no list of what varnim wrote there; "
                     "--force replaces them\nvarnim: nothing written\n");
    EXPECT_EQ(PagesBelow(dir / "site"), (Files{{"a.c.html", "someone else's page"}, {"notes.txt", "not at a page's name"}}));

    // --force adopts them; from then on the manifest lists them.
    r = RunVarnim(dir, "--force -r -d site --index src");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string page = ReadFile(dir / "site/a.c.html");
    EXPECT_TRUE(Holds(page, "<font color=#0000FF>int</font> a;")) << page;
    const Manifest listed = ListedIn(dir / "site/.varnim/manifest");
    ASSERT_NE(listed.Find("a.c.html"), nullptr);
    EXPECT_EQ(listed.Find("a.c.html")->source, "src/a.c");
    EXPECT_NE(listed.Find("index.html"), nullptr);
    EXPECT_EQ(listed.Find("notes.txt"), nullptr);

    // A file planted since at a page's name is refused; the rest is written.
    Put(dir, "src/b.c", "int b;\n");
    Put(dir, "site/b.c.html", "planted");
    r = RunVarnim(dir, "-r -d site --index src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: site/b.c.html: cannot create: a file that no varnim run wrote (--force adopts it)\n");
    EXPECT_EQ(ReadFile(dir / "site/b.c.html"), "planted");
    EXPECT_EQ(ReadFile(dir / "site/notes.txt"), "not at a page's name");
}

// The manifest lies in the tree's checkout too: whatever it says, nothing
// outside the site is touched, and no run waits on it.
TEST_F(HostileTree, ManifestThatCannotBeTrustedIsRefused) {
    const struct {
        const char* name;
        std::string manifest;  // its bytes; "link", "fifo": no file; "journal:" and the journal's bytes, or "journal " and "link", "fifo"
        std::string message;
    } cases[] = {
        {"a path out of the folder", "varnim manifest 1\n../victim/a.c.html\ta.c\t\t1\t1\t\t\n",
         "varnim: site/.varnim/manifest: cannot be trusted: line 2: a path that is not plain and relative (--force drops it)\n"},
        {"an absolute path", "varnim manifest 1\n/victim/a.c.html\ta.c\t\t1\t1\t\t\n",
         "varnim: site/.varnim/manifest: cannot be trusted: line 2: a path that is not plain and relative (--force drops it)\n"},
        {"a path through a dot", "varnim manifest 1\nx/./a.c.html\ta.c\t\t1\t1\t\t\n",
         "varnim: site/.varnim/manifest: cannot be trusted: line 2: a path that is not plain and relative (--force drops it)\n"},
        {"no manifest", "<html>\n", "varnim: site/.varnim/manifest: cannot be trusted: line 1: not a varnim manifest (--force drops it)\n"},
        {"cut short", "varnim manifest 1\na.c.html\ta.c", "varnim: site/.varnim/manifest: cannot be trusted: line 2: cut short (--force drops it)\n"},
        {"a link", "link", "varnim: site/.varnim/manifest: cannot read: is a symbolic link (--force drops it)\n"},
        {"a fifo", "fifo", "varnim: site/.varnim/manifest: cannot be trusted: not a regular file (--force drops it)\n"},
        {"a journal with a path out of the folder", "journal:../victim/a.c.html\ta.c\t\t1\t1\t\t\n",
         "varnim: site/.varnim/journal: cannot be trusted: line 1: a path that is not plain and relative (--force drops it)\n"},
        {"a journal that is a link", "journal link",
         "varnim: site/.varnim/journal: cannot read: is a symbolic link (--force drops it)\n"},
        {"a journal that is a fifo", "journal fifo",
         "varnim: site/.varnim/journal: cannot be trusted: not a regular file (--force drops it)\n"},
    };
    for (const auto& c : cases) {
        ScratchDir run;
        WriteFile(run / "preset.txt", "int\n");
        Put(run, "src/a.c", "int a;\n");
        Put(run, "victim/a.c.html", "precious");
        fs::create_directories(run / "site/.varnim");
        const std::string manifest = run / "site/.varnim/manifest";
        const std::string journal = run / "site/.varnim/journal";
        if (c.manifest == "link") fs::create_symlink("../../victim/a.c.html", manifest);
        else if (c.manifest == "fifo") ASSERT_EQ(::mkfifo(manifest.c_str(), 0644), 0);
        else if (c.manifest == "journal link") fs::create_symlink("../../victim/a.c.html", journal);
        else if (c.manifest == "journal fifo") ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
        else if (c.manifest.starts_with("journal:")) WriteFile(run / "site/.varnim/journal", c.manifest.substr(8));
        else WriteFile(manifest, c.manifest);
        CliResult r = RunScript(run, "timeout 20 \"$VARNIM\" -r -d site --index src");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_FALSE(fs::exists(run / "site/a.c.html")) << c.name;
        EXPECT_EQ(ReadFile(run / "victim/a.c.html"), "precious") << c.name;

        r = RunScript(run, "timeout 20 \"$VARNIM\" --force -r -d site --index src");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(fs::exists(run / "site/a.c.html")) << c.name;
        EXPECT_EQ(ReadFile(run / "victim/a.c.html"), "precious") << c.name;
    }
    // The manifest's own folder as a link.
    ScratchDir run;
    WriteFile(run / "preset.txt", "int\n");
    Put(run, "src/a.c", "int a;\n");
    fs::create_directories(run / "site");
    fs::create_directories(run / "victim");
    fs::create_directory_symlink("../victim", run / "site/.varnim");
    const CliResult r = RunVarnim(run, "-r -d site src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnim: site/.varnim: cannot open: is a symbolic link\n");
    EXPECT_EQ(FilesBelow(run / "victim"), Files());
}

// preset.txt of the current folder comes with the checkout: found there
// unasked, it is read as a source of a walk is, never waiting, never from
// the system's folders (/proc/kmsg would wait, and drain the kernel's log).
TEST(HostileKeywordList, PresetThatWouldWaitOrIsTheSystemsIsRefused) {
    const struct {
        const char* preset;  // "fifo", or where the link leads
        std::string message;
    } cases[] = {
        {"fifo", "varnim: preset.txt: cannot load keywords: not a regular file\n"},
        {"/dev/stdin", "varnim: preset.txt: cannot load keywords: not a regular file\n"},
        {"/proc/kmsg", "varnim: preset.txt: cannot load keywords: a file of the system\n"},
        {"/proc/self/environ", "varnim: preset.txt: cannot load keywords: a file of the system\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        Put(dir, "src/a.c", "int a;\n");
        if (c.preset == std::string("fifo")) {
            ASSERT_EQ(::mkfifo((dir / "preset.txt").c_str(), 0644), 0);
        } else {
            fs::create_symlink(c.preset, dir / "preset.txt");
        }
        // Standard input a pipe that stays open, as a CI job's may.
        const CliResult r = RunScript(dir, "mkfifo held && exec 3<>held && timeout 10 \"$VARNIM\" -r -d site --index src <&3");
        EXPECT_EQ(r.status, 1) << c.preset;
        const bool readable = c.preset[0] != '/' || ::access(c.preset, R_OK) == 0;  // /proc/kmsg is root's
        if (readable) {
            EXPECT_EQ(r.err, c.message) << c.preset;
        }
        EXPECT_FALSE(fs::exists(dir / "site/a.c.html")) << c.preset;
    }
}

TEST_F(HostileTree, IndexIsNeverLost) {
    Put(dir, "tree/a.c", "int a;\n");
    Put(dir, "tree/sub/b.c", "int b;\n");
    CliResult r = RunVarnim(dir, "-r -d site --index tree");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string index = ReadFile(dir / "site/index.html");
    ASSERT_TRUE(Holds(index, "href=\"a.c.html\"") && Holds(index, "href=\"sub/b.c.html\"")) << index;
    const struct {
        const char* args;
        std::string message;
    } failing[] = {
        {"-r -d site --index --ext hpp tree", "varnim: tree: no source found with the extensions hpp\nvarnim: nothing written\n"},
        {"-r -d site --index missing", "varnim: missing: cannot open: No such file or directory\nvarnim: nothing written\n"},
        {"-r -d site --index tree missing", "varnim: missing: cannot open: No such file or directory\nvarnim: nothing written\n"},
    };
    for (const auto& c : failing) {
        r = RunVarnim(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_EQ(ReadFile(dir / "site/index.html"), index) << c.args;
    }
    // A part of the tree: the index still lists all that the site holds.
    r = RunVarnim(dir, "-r -d site --index tree/sub");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = ReadFile(dir / "site/index.html");
    for (const char* link : {"href=\"a.c.html\"", "href=\"sub/b.c.html\"", "href=\"b.c.html\""})
        EXPECT_TRUE(Holds(after, link)) << link << "\n" << after;
    EXPECT_TRUE(Holds(after, "<h1>3 pages</h1>")) << after;
}

TEST_F(HostileTree, ASecondRunIntoTheSameFolderWritesNothing) {
    Put(dir, "a.c", "int a;\n");
    Put(dir, "b.c", "int b;\n");
    ASSERT_EQ(::mkfifo((dir / "held.c").c_str(), 0644), 0);
    // The first run waits for the fifo's writer, holding the folder.
    const CliResult r = RunScript(dir, R"(
        "$VARNIM" -d site a.c held.c & first=$!
        for i in $(seq 500); do [ -e site/a.c.html ] && break; sleep 0.01; done
        timeout 20 "$VARNIM" -d site b.c; echo "second: $?"
        exec 3>held.c; echo 'int h;' >&3; exec 3>&-
        wait $first; echo "first: $?")");
    EXPECT_EQ(r.out, "second: 1\nfirst: 0\n") << r.err;
    EXPECT_EQ(r.err, "varnim: site: another run is publishing there; nothing written\n");
    EXPECT_FALSE(fs::exists(dir / "site/b.c.html"));
    EXPECT_TRUE(fs::exists(dir / "site/held.c.html"));
}

TEST_F(HostileTree, PageFolderClashesAreNamedBeforeAnythingIsWritten) {
    const struct {
        std::vector<std::string> files;    // made before the run; a name ending in '/' is a folder
        const char* args;
        std::string message;
        std::string unwritten;             // a page that would have come first
    } cases[] = {
        {{"tc/a.c", "tc/a.c.html/b.c"}, "-r tc",
         "varnim: tc/a.c.html: would be the page of tc/a.c and a folder of other pages\n", "tc/a.c.html/b.c.html"},
        {{"tc/x.c", "tc/index.html/y.c"}, "-r -d site --index tc",
         "varnim: site/index.html: would be the page of the index and a folder of other pages\n", "site/x.c.html"},
        {{"src/a.c", "src/z.c", "site/z.c.html/"}, "-d site src/a.c src/z.c",
         "varnim: site/z.c.html: is a folder, where the page of src/z.c would go\n", "site/a.c.html"},
    };
    for (const auto& c : cases) {
        ScratchDir run;
        WriteFile(run / "preset.txt", "int\n");
        for (const auto& file : c.files) {
            if (file.ends_with('/')) fs::create_directories(run / file);
            else Put(run, file, "int a;\n");
        }
        const CliResult r = RunVarnim(run, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message + "varnim: nothing written\n") << c.args;
        EXPECT_FALSE(fs::exists(run / c.unwritten)) << c.args;
    }
}

// Runs varnim with `args` in `dir` while `meddle` runs beside it, and waits
// at most `limit` for it; the exit status, -1 when it had to be killed.
int RunWhile(const ScratchDir& dir, const std::vector<std::string>& args, const std::function<void()>& meddle,
             std::chrono::seconds limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (::chdir(dir.path().c_str()) != 0 || null < 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(VARNIM_CLI)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VARNIM_CLI, argv.data());
        ::_exit(127);
    }
    std::atomic<bool> done{false};
    std::thread meddler([&] {
        while (!done) meddle();
    });
    const auto end = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            raw = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    meddler.join();
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

void MakeTree(const ScratchDir& dir, int folders, int files) {
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < files; ++f)
            Put(dir, "src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".c", "int a; /* " + std::string(200, 'x') + " */\n");
}

// Folders of the site swapped for links to a folder outside it, over and
// over, while a run on several threads writes into them.
TEST_F(HostileTree, FoldersSwappedForLinksDuringARunTakeNoPageOutOfTheSite) {
    constexpr int kFolders = 24;
    MakeTree(dir, kFolders, 150);
    ASSERT_EQ(RunVarnim(dir, "-r -d site src").status, 0);
    fs::create_directories(dir / "victim");
    int round = 0;
    const auto swap = [&] {
        const std::string folder = dir / ("site/d" + std::to_string(round++ % kFolders));
        std::error_code ignored;
        fs::rename(folder, folder + ".away", ignored);
        fs::create_directory_symlink("../victim", folder, ignored);
        std::this_thread::yield();
        fs::remove(folder, ignored);
        fs::rename(folder + ".away", folder, ignored);
    };
    for (int run = 0; run < 3; ++run) {
        const int status = RunWhile(dir, {"-j", "8", "-r", "-d", "site", "src"}, swap, std::chrono::seconds(60));
        EXPECT_NE(status, -1) << "the run did not end";
        EXPECT_TRUE(fs::is_empty(dir / "victim")) << "run " << run << ": pages outside the site";
    }
}

// A tree far deeper than a path may be long: each folder is opened a step
// below the one listed before it, not from the top, so that the walk ends.
TEST_F(HostileTree, ATreeOfThousandsOfFoldersInEachOtherIsWalked) {
    Put(dir, "src/a.c", "int a;\n");
    int folder = ::open((dir / "src").c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 6000; ++depth) {
        ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
        const int below = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
        if (depth == 1000) WriteFile("/proc/self/fd/" + std::to_string(below) + "/b.c", "int b;\n");
        ::close(folder);
        folder = below;
    }
    ::close(folder);
    const CliResult r = RunScript(dir, "timeout 20 \"$VARNIM\" -r -d site src");
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_EQ(PagesBelow(dir / "site").size(), 2u);
}

// Every case of one word defined twice, so that each has a page of its own:
// numbering thousands of pages alike in small letters apart takes no look at
// every number before.
TEST_F(HostileTree, ThousandsOfNamesAlikeInSmallLettersGetTheirPagesAtOnce) {
    const std::string word = "abcdefghijklmn";
    std::vector<std::string> headers(4);  // each small enough to get links
    for (unsigned variant = 0; variant < 1u << word.size(); ++variant) {
        std::string name = word;
        for (std::size_t letter = 0; letter < word.size(); ++letter)
            if (variant >> letter & 1) name[letter] = static_cast<char>(name[letter] - 'a' + 'A');
        headers[variant % headers.size()] += "#define " + name + "\n#define " + name + "\n";
    }
    for (std::size_t i = 0; i < headers.size(); ++i) Put(dir, "src/" + std::to_string(i) + ".h", headers[i]);
    const CliResult r = RunScript(dir, "timeout 20 \"$VARNIM\" --site --names -d site src");
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> folded;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "site/.varnim/n")) {
        std::string page = entry.path().string();
        for (char& c : page) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file()) folded.insert(page);
    }
    EXPECT_EQ(folded.size(), 1u << word.size());
}

// A line of blanks and then a "#" and a hundred thousand uses of a name:
// each use costs no look back over the blanks.
TEST_F(HostileTree, ManyNamesAfterALongRunOfBlanksAreLinkedAtOnce) {
    std::string line(250'000, ' ');
    line += "# ";
    for (int i = 0; i < 130'000; ++i) line += "a ";  // the source small enough to get links
    Put(dir, "src/a.c", "int a;\n" + line + "\n");
    const CliResult r = RunScript(dir, "timeout 5 \"$VARNIM\" --site --names -d site src");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir / "site/a.c.html").find("# a <a href=#L1>a</a> <a href=#L1>a</a>"), std::string::npos);
}

// A manifest that came with the tree takes no more room than entries as
// long as its lines could: a list of empty lines is refused before any.
TEST_F(HostileTree, AManifestOfEmptyLinesIsRefusedInLittleMemory) {
    Put(dir, "src/a.c", "int a;\n");
    Put(dir, "site/.varnim/manifest", "varnim manifest 2\n" + std::string(16 << 20, '\n'));
    const CliResult r = RunScript(dir, "timeout 20 \"$VARNIM\" -r -d site src");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Holds(r.err, "manifest: cannot be trusted: lines too short to be entries")) << r.err;
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 512 * 1024) << "peak memory in KiB";
}

// An include line of megabytes, as a generated source may hold: the look for
// the header's name along it takes no more memory than along a short line.
TEST_F(HostileTree, AnIncludeLineOfMegabytesIsLinkedInLittleMemory) {
    Put(dir, "src/x.h", "int x;\n");
    Put(dir, "src/a.c", "#include \"x.h\" " + std::string(32 << 20, 'a') + "\n");
    const CliResult r = RunScript(dir, "timeout 20 \"$VARNIM\" --site -d site src");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(ReadFile(dir / "site/a.c.html"), "#include <a href=\"x.h.html\">\"x.h\"</a> aaaa"));
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 512 * 1024) << "peak memory in KiB";
}

// Sources swapped for fifos while a run reads the tree: none of them may
// hold the run up.
TEST_F(HostileTree, SourcesSwappedForFifosDuringARunAreLeftOut) {
    constexpr int kFolders = 8;
    MakeTree(dir, kFolders, 200);
    int made = 0;
    const auto swap = [&] {
        if (made == kFolders * 200) return std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int at = kFolders * 200 - 1 - made++;  // from the end, which the run reaches last
        const std::string source = dir / ("src/d" + std::to_string(at / 200) + "/f" + std::to_string(at % 200) + ".c");
        const std::string fifo = source + ".fifo";
        if (::mkfifo(fifo.c_str(), 0644) == 0) ::rename(fifo.c_str(), source.c_str());
    };
    const int status = RunWhile(dir, {"-j", "4", "-r", "-d", "site", "src"}, swap, std::chrono::seconds(20));
    EXPECT_EQ(status, 0) << "-1: the run waited on a fifo until it was killed";
}

// Sources swapped once ctags has read them, before the name pages show
// their definitions' lines: a fifo holds no run up.
TEST_F(HostileTree, SourcesSwappedAfterCtagsHoldNoNamePageUp) {
    const struct {
        const char* what;
        const char* swap;  // shell words run in the tree's folder's parent
    } cases[] = {
        {"a fifo", "rm src/a.c && mkfifo src/a.c"},
        {"a link to a fifo", "mkfifo pipe && rm src/a.c && ln -s ../pipe src/a.c"},
        {"a link out of the tree", "rm src/a.c && ln -s ../outside.c src/a.c"},
    };
    Put(dir, "outside.c", "int shared(void) { return SECRET; }\n");
    for (const auto& c : cases) {
        fs::remove_all(dir / "src");
        fs::remove_all(dir / "site");
        fs::remove(dir / "pipe");
        Put(dir, "src/a.c", "int shared(void) { return 1; }\n");
        Put(dir, "src/b.c", "static int shared(void) { return 2; }\n");
        const CliResult r = RunScript(dir, std::string("mkdir -p bin && printf '#!/bin/sh\\n%s \"$@\"\\n%s\\n' "
                                                       "\"$(command -v ctags)\" '") + c.swap +
                                               "' >bin/ctags && chmod +x bin/ctags && "
                                               "PATH=\"$PWD/bin:$PATH\" timeout 20 \"$VARNIM\" -j 1 --site --names -d site src");
        EXPECT_NE(r.status, 124) << c.what << ": the run waited on a fifo until it was killed";
        std::string namePage;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "site/.varnim/n"))
            if (entry.path().filename() == "shared.html") namePage = ReadFile(entry.path());
        EXPECT_TRUE(Holds(namePage, "2 definitions")) << c.what;
        EXPECT_TRUE(Holds(namePage, " 2; }\n</pre>")) << c.what << ": the other source's line shown\n" << namePage;
        EXPECT_FALSE(Holds(namePage, "SECRET")) << c.what << ": a line from out of the tree shown";
    }
}

// A source swapped for a link to a device once the walk has seen it: the
// open of some devices acts (a watchdog starts, a serial line is raised), so
// the device is never opened, not only never read.
TEST_F(HostileTree, SourceSwappedForALinkToADeviceIsNeverOpened) {
    const std::string node = dir / "node";
    if (::mknod(node.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod here: not root";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
    std::string big;
    for (int i = 0; i < 4 << 20; ++i) big += "int a;\n";  // long enough to convert that the swap comes first
    Put(dir, "src/a.c", big);
    Put(dir, "src/b.c", "int b;\n");
    bool swapped = false;
    const auto swap = [&] {
        if (swapped || !fs::exists(dir / "site/.varnim")) return std::this_thread::yield();  // the walk is done then
        fs::remove(dir / "src/b.c");
        fs::create_symlink("../node", dir / "src/b.c");
        swapped = true;
    };
    const int status = RunWhile(dir, {"-j", "1", "-r", "-d", "site", "src"}, swap, std::chrono::seconds(60));
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(fs::exists(dir / "site/b.c.html")) << "the swap came too late to tell";
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(::read(watch, event, sizeof event), 0) << "the device was opened";
    ::close(watch);
}

// A page's name that was free when the run looked before writing, and that
// something takes while an earlier page is written, is checked as any file
// there: nothing that no varnim run wrote is replaced without --force, and
// never through a link.
TEST_F(HostileTree, ANameTakenDuringTheRunIsCheckedBeforeThePageTakesIt) {
    const struct {
        const char* name;
        const char* plant;  // run while the first page waits for its source
        const char* flags;
        const char* err;
        const char* left;  // what site/b.c.html holds then
    } cases[] = {
        {"a file", "printf 'mine\\n' >site/b.c.html", "",
         "varnim: site/b.c.html: cannot create: a file that no varnim run wrote (--force adopts it)\n", "mine\n"},
        {"a link", "ln -s ../victim site/b.c.html", "--force", "varnim: site/b.c.html: cannot create: is a symbolic link\n",
         "victim\n"},
        {"a file, adopted", "printf 'mine\\n' >site/b.c.html", "--force", "", "</font> b;"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "site");
        Put(dir, "b.c", "int b;\n");
        Put(dir, "victim", "victim\n");
        fs::remove(dir / "slow.c");
        ASSERT_EQ(::mkfifo((dir / "slow.c").c_str(), 0644), 0);
        const CliResult r = RunScript(dir, std::string(R"(
            "$VARNIM" -j 1 )") + c.flags + R"( -d site slow.c b.c & run=$!
            exec 3>slow.c; printf 'int a;\n' >&3
            for i in $(seq 500); do ls site/.varnim-*.tmp >/dev/null 2>&1 && break; sleep 0.01; done
            )" + c.plant + R"(
            exec 3>&-
            wait $run)");
        EXPECT_EQ(r.status, *c.err ? 1 : 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_NE(ReadFile(dir / "site/b.c.html").find(c.left), std::string::npos) << c.name;
        EXPECT_EQ(ReadFile(dir / "victim"), "victim\n") << c.name;
        EXPECT_EQ(fs::is_symlink(dir / "site/b.c.html"), std::string(c.plant).starts_with("ln")) << c.name;
        EXPECT_TRUE(fs::exists(dir / "site/slow.c.html")) << c.name;
    }
}

// A run killed outright leaves its temporary file; the next run into the
// folder removes it.
TEST_F(HostileTree, TemporaryFilesOfAKilledRunAreRemovedByTheNext) {
    Put(dir, "a.c", "int a;\n");
    ASSERT_EQ(::mkfifo((dir / "slow.c").c_str(), 0644), 0);
    const CliResult r = RunScript(dir, R"(
        "$VARNIM" -d site a.c slow.c & run=$!
        exec 3>slow.c; printf 'int a;\n' >&3
        for i in $(seq 500); do ls site/.varnim-*.tmp >/dev/null 2>&1 && break; sleep 0.01; done
        kill -KILL $run; wait $run
        exec 3>&-
        ls -A site | grep -c '^\.varnim-.*\.tmp$'
        "$VARNIM" -d site a.c && LC_ALL=C ls -A site)");
    EXPECT_EQ(r.out, "1\n.varnim\na.c.html\n") << r.err;
}

TEST_F(HostileTree, MoreJobsThanDescriptorsRunFewerAtOnce) {
    MakeTree(dir, 64, 4);  // a folder a thread
    const CliResult r = RunScript(dir, "ulimit -n 48 && varnim -j 64 -r -d site src");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(PagesBelow(dir / "site").size(), 256u);
}

}  // namespace
