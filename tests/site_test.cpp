// The site, run as a user runs it: what it refuses, what it leaves out, the
// character set each page declares, and where its files go.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tests/support/inodes.h"
#include "tests/support/listed.h"
#include "tests/support/run_cli.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

class Site : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "preset.txt", "int\n");
        Put("src/a.c", "int a;\n");
    }
    void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(dir / path).parent_path());
        WriteFile(dir / path, bytes);
    }
    std::string Page(const std::string& path) { return ReadFile(dir / ("site/" + path)); }
    ScratchDir dir;
};

TEST_F(Site, RefusesWhatASiteCannotTakeAndWritesNothing) {
    const struct {
        const char* args;
        const char* said;
    } cases[] = {
        {"--site -d site --fragment src", "--fragment and --site exclude each other"},
        {"--site -o page.html src/a.c", "-o and --site exclude each other"},
        {"--site -d site --br src", "--br and --site exclude each other"},
        {"--site -d site --no-crlf src", "--no-crlf and --site exclude each other"},
        {"--site -d site --index src", "--index and --site exclude each other"},
        {"--site -d site --css=x.css src", "--css=FILE and --site exclude each other"},
        {"--site src", "--site needs -d DIR"},
        {"--site -d site -", "--site reads no standard input"},
        {"-r -d site -I src src", "-I needs --site"},
        {"-r -d site --names src", "--names needs --site"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunVarnim(dir, c.args);
        EXPECT_EQ(result.status, 2) << c.args;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.args << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir / "site")) << c.args;
        EXPECT_FALSE(fs::exists(dir / "page.html")) << c.args;
    }
}

TEST_F(Site, AnIncludeFolderOutsideTheRunOrAPageNamedLikeAFoldersIsRefused) {
    Put("elsewhere/x.h", "int x;\n");
    Put("src/sub/index", "int i;\n");
    const struct {
        const char* args;
        const char* said;
    } cases[] = {
        {"--site -d site src -I elsewhere", "varnim: elsewhere: -I: is neither a folder FILE of the run nor inside one\n"},
        {"--site -d site src/sub/index", "varnim: site/index.html: would be written from both src/sub/index and the folder's page\n"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunVarnim(dir, c.args);
        EXPECT_EQ(result.status, 1) << c.args;
        EXPECT_EQ(result.err, std::string(c.said) + "varnim: nothing written\n") << c.args;
        EXPECT_FALSE(fs::exists(dir / "site")) << c.args;
    }
}

TEST_F(Site, AnIncludeFolderIsFoundHoweverItAndItsSourceAreSpelled) {
    Put("src/inc/x.h", "int x;\n");
    Put("src/main.c", "#include <x.h>\n");
    for (const char* args : {"./src -I src/inc/", "src/ -I ./src//inc", "src -I src/../src/inc"}) {
        fs::remove_all(dir / "site");
        const CliResult result = RunVarnim(dir, std::string("--site -d site ") + args);
        ASSERT_EQ(result.status, 0) << args << result.err;
        EXPECT_NE(Page("main.c.html").find("<a href=\"inc/x.h.html\">&lt;x.h></a>"), std::string::npos) << args;
    }
}

TEST_F(Site, ColorsAsACompilerReadsTheSource) {
    Put("src/q.c", "char q = '\"'; int after;\n");
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    EXPECT_NE(Page("q.c.html").find("<span class=s>'\"'</span>; <span class=k>int</span> after;"), std::string::npos)
        << Page("q.c.html");
}

TEST_F(Site, ExcludeLeavesFilesAndFoldersOutOfAnyWalk) {
    Put("src/gen/big.h", "int g;\n");
    Put("src/sub/gen/deep.h", "int d;\n");
    Put("src/sub/x.gen.c", "int x;\n");
    Put("src/sub/kept.c", "int k;\n");
    for (const char* walk : {"-r -d site", "--site -d site"}) {
        fs::remove_all(dir / "site");
        const CliResult result = RunVarnim(dir, std::string(walk) + " --exclude gen --exclude '*.gen.c' src");
        ASSERT_EQ(result.status, 0) << result.err;
        std::set<std::string> pages;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "site")) {
            const std::string relative = fs::relative(entry.path(), dir / "site").string();
            if (entry.path().string().ends_with(".c.html") || entry.path().string().ends_with(".h.html"))
                pages.insert(relative);
        }
        // "gen" is the top folder's name only; "*" crosses folders.
        EXPECT_EQ(pages, (std::set<std::string>{"a.c.html", "sub/gen/deep.h.html", "sub/kept.c.html"})) << walk;
    }
}

TEST_F(Site, EachPageDeclaresUtf8WhereItIsElseTheCharsetGivenElseNoneAndSaysSo) {
    Put("src/latin.c", "char *s = \"caf\xE9\";\n");
    Put("src/utf.c", "char *s = \"caf\xC3\xA9\";\n");
    const struct {
        const char* flags;
        const char* latin;  // what the latin-1 page declares
        const char* said;
    } cases[] = {
        {"", "", "varnim: src/latin.c: neither UTF-8 nor given a --charset: its page names no character set\n"},
        {"--charset iso-8859-1", "<meta charset=\"iso-8859-1\">", ""},
        {"--from latin1", "<meta charset=\"utf-8\">", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "site");
        const CliResult result = RunVarnim(dir, std::string("--site -d site ") + c.flags + " src");
        ASSERT_EQ(result.status, 0) << c.flags << result.err;
        EXPECT_EQ(result.err, c.said) << c.flags;
        const std::string latin = Page("latin.c.html");
        const std::size_t declared = latin.find("<meta charset");
        EXPECT_EQ(declared == std::string::npos ? "" : latin.substr(declared, latin.find('>', declared) + 1 - declared),
                  c.latin) << c.flags;
        EXPECT_NE(Page("utf.c.html").find("<meta charset=\"utf-8\">"), std::string::npos) << c.flags;
        EXPECT_NE(Page("index.html").find("<meta charset=\"utf-8\">"), std::string::npos) << c.flags;
    }
    EXPECT_NE(Page("latin.c.html").find("caf\xC3\xA9"), std::string::npos);  // the last run's, through --from
}

TEST_F(Site, ARunReplacesTheSiteItListedAndNoFileItDidNot) {
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    const Manifest manifest = ListedIn(dir / "site/.varnim/manifest");
    for (const char* listed : {".varnim/site.css", ".varnim/search/p0.js", "index.html", "a.c.html"})
        EXPECT_NE(manifest.Find(listed), nullptr) << listed;
    EXPECT_EQ(manifest.Find("a.c.html")->source, "src/a.c");
    Put("src/sub/b.c", "int b;\n");
    const CliResult again = RunVarnim(dir, "--site -d site src");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(Page("index.html").find("sub/index.html"), std::string::npos);

    WriteFile(dir / "site/sub/index.html", "a file of someone else's\n");  // where a folder page goes, unlisted
    Put("src/sub/c.c", "int c;\n");
    fs::remove(dir / "site/.varnim/manifest");
    const CliResult refused = RunVarnim(dir, "--site -d site src");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(ReadFile(dir / "site/sub/index.html"), "a file of someone else's\n");
    EXPECT_EQ(RunVarnim(dir, "--site --force -d site src").status, 0);
    EXPECT_NE(Page("sub/index.html").find("c.c.html"), std::string::npos);
}

// Each path below `root` with its bytes and permission bits; folders too.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        const std::string bits = std::to_string(info.st_mode) + ":";
        tree[fs::relative(entry.path(), root).string()] = bits + (entry.is_regular_file() ? ReadFile(entry.path()) : "");
    }
    return tree;
}

TEST_F(Site, ARunOverAnEarlierSiteLeavesWhatAFreshRunWrites) {
    // The pages alone, without ctags: what names change is tested with them.
    const auto RunVarnim = [](const ScratchDir& dir, const std::string& args) {
        return RunScript(dir, "PATH=/nonexistent \"$VARNIM\" " + args);
    };
    Put("src/main.c", "#include \"x.h\"\n#include \"gone.h\"\nint m;\n");
    Put("src/inc/x.h", "int x;\n");
    Put("src/old/gone.h", "int g;\n");
    Put("src/old/moved.c", "int moved;\n");
    for (int i = 0; i < 1100; ++i) Put("src/many/f" + std::to_string(i) + ".c", "int f;\n");  // two chunks of the search
    // Its "include" across the first MiB, as a kept page's source is read in pieces.
    Put("src/big.c", std::string((1 << 20) - 5, ' ') + "\n#include \"y.h\"\n");
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    WriteFile(dir / "site/notes.txt", "the user's own\n");
    // Run again unchanged: nothing of the site is written anew.
    const auto inodes = [&] {
        auto found = InodesBelow(dir / "site");
        found.erase(".varnim/manifest");
        return found;
    };
    const auto before = inodes();
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    EXPECT_EQ(inodes(), before);

    // Edited, added, removed, renamed; a second x.h makes the include ambiguous.
    Put("src/a.c", "int a_edited;\n");
    Put("src/other/x.h", "int x2;\n");
    fs::remove(dir / "src/old/gone.h");
    fs::create_directories(dir / "src/new");
    fs::rename(dir / "src/old/moved.c", dir / "src/new/moved.c");
    fs::remove_all(dir / "src/many");
    Put("src/inc/y.h", "int y;\n");
    fs::permissions(dir / "src/a.c", fs::perms::owner_read | fs::perms::owner_write);
    const CliResult update = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(update.status, 0) << update.err;
    ASSERT_EQ(RunVarnim(dir, "--site -d fresh src").status, 0);
    auto updated = TreeOf(dir / "site");
    EXPECT_EQ(updated.erase("notes.txt"), 1u);  // no file of varnim's: left alone
    EXPECT_EQ(updated, TreeOf(dir / "fresh"));
    EXPECT_FALSE(fs::exists(dir / "site/old"));
    EXPECT_EQ(Page("main.c.html").find("x.h.html"), std::string::npos);  // two to choose from now
    EXPECT_NE(Page("big.c.html").find("y.h.html"), std::string::npos);
    const auto after = inodes();
    EXPECT_EQ(after.at("inc/x.h.html"), before.at("inc/x.h.html"));  // the same bytes, and no include to follow
    EXPECT_NE(after.at("main.c.html"), before.at("main.c.html"));
    EXPECT_NE(after.at("a.c.html"), before.at("a.c.html"));
}

// A source whose size and modification time stay while its bytes change is
// read again: the page and the whole site are what a fresh run writes. A
// source no one touched keeps its page without being read.
TEST_F(Site, ASourceChangedUnderItsSizeAndTimeIsSeen) {
    const auto sameTimeAs = [](const fs::path& file, const struct stat& before) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    };
    const struct {
        const char* name;
        void (*change)(const fs::path& file, const fs::path& spare);
    } cases[] = {
        {"edited.c", [](const fs::path& file, const fs::path&) { WriteFile(file, "int EDIT;\n"); }},
        {"replaced.c", [](const fs::path& file, const fs::path& spare) {  // another file, renamed over it
             WriteFile(spare, "int SWAP;\n");
             fs::rename(spare, file);
         }},
    };
    for (const auto& c : cases) Put(std::string("src/") + c.name, "int same;\n");
    Put("src/untouched.c", "int u;\n");
    // Older than the coarsest time steps of a file system: their stat is trusted next time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    Put("src/racy.c", "int same;\n");  // changed just before the run: its times prove nothing
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    const auto before = InodesBelow(dir / "site");
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    EXPECT_EQ(InodesBelow(dir / "site"), before);  // nothing changed: nothing written, the manifest neither
    for (const auto& c : cases) {
        const fs::path file = dir / (std::string("src/") + c.name);
        struct stat seen {};
        ASSERT_EQ(::stat(file.c_str(), &seen), 0);
        c.change(file, dir / "spare");
        sameTimeAs(file, seen);
    }
    struct stat seen {};
    ASSERT_EQ(::stat((dir / "src/racy.c").c_str(), &seen), 0);
    WriteFile(dir / "src/racy.c", "int RACY;\n");
    sameTimeAs(dir / "src/racy.c", seen);

    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    for (const char* changed : {"edited.c.html", "replaced.c.html", "racy.c.html"})
        EXPECT_EQ(Page(changed).find(">same<"), std::string::npos) << changed;
    ASSERT_EQ(RunVarnim(dir, "--site -d fresh src").status, 0);
    EXPECT_EQ(TreeOf(dir / "site"), TreeOf(dir / "fresh"));
    EXPECT_EQ(InodesBelow(dir / "site").at("untouched.c.html"), before.at("untouched.c.html"));
}

// A run over a site that stands as a run like it left it, of sources whose
// stamps it trusts, writes nothing; whatever was done to the site or asked
// differently since, it leaves what a fresh run writes, or refuses as such a
// run refuses.
TEST_F(Site, ARunOverASiteLeftStandingDoesWhatAFullLookWouldDo) {
    Put("src/main.c", "#include \"x.h\"\nint m;\n");
    Put("src/inc/x.h", "int x;\n");
    const fs::path site = dir / "site";
    const struct {
        const char* name;
        std::function<void()> change;  // to the site, before the run again
        const char* asked = ":";       // in the shell, before this run and the fresh one
        const char* args = "";
        int status = 0;
        bool onlySourcesPages = false;  // the site's other files keep their bits, as kept for their bytes
    } cases[] = {
        {"nothing", [] {}},
        {"style sheet edited", [&] { WriteFile(site / ".varnim/site.css", "edited\n"); }},
        {"top page removed", [&] { fs::remove(site / "index.html"); }},
        {"a page's listing dropped", [&] {
             Manifest listed = ListedIn(site / ".varnim/manifest");
             listed.Drop("a.c.html");
             WriteFile(site / ".varnim/manifest", listed.Text());
         }, ":", "", 1},
        {"record cut short", [&] { fs::resize_file(site / ".varnim/standing", 20); }},
        {"a link at the record's place", [&] {
             fs::remove(site / ".varnim/standing");
             fs::create_symlink("../../target", site / ".varnim/standing");
         }},
        {"a run ended early", [&] {
             WriteFile(site / ".varnim/journal", Manifest::Line(*ListedIn(site / ".varnim/manifest").Find("a.c.html")));
         }},
        {"keywords changed", [] {}, "echo char > preset.txt"},
        {"an include folder given", [] {}, ":", "-I src/inc"},
        {"another umask", [] {}, "umask 077", "", 0, true},
    };
    WriteFile(dir / "target", "not the site's\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the sources' stamps settle
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "preset.txt", "int\n");
        fs::remove_all(site);
        fs::remove_all(dir / "fresh");
        ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
        ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);  // the manifest's stamps now taken after the sources'
        ASSERT_TRUE(fs::exists(site / ".varnim/standing"));
        const auto before = InodesBelow(site);
        c.change();
        const auto run = [&](const char* into) {
            return RunScript(dir, std::string(c.asked) + " && varnim " + c.args + " --site -d " + into + " src");
        };
        const CliResult again = run("site");
        EXPECT_EQ(again.status, c.status) << again.err;
        if (c.status != 0) {
            EXPECT_NE(again.err.find("site/a.c.html: cannot create"), std::string::npos) << again.err;
            continue;
        }
        ASSERT_EQ(run("fresh").status, 0);
        // Folders that the earlier run made keep their bits.
        const auto files = [&](std::map<std::string, std::string> tree) {
            std::erase_if(tree, [&](const auto& entry) {
                return entry.second.ends_with(":") ||
                       (c.onlySourcesPages && !entry.first.ends_with(".c.html") && !entry.first.ends_with(".h.html"));
            });
            return tree;
        };
        EXPECT_EQ(files(TreeOf(site)), files(TreeOf(dir / "fresh")));
        if (std::string_view(c.name) == "nothing") {
            EXPECT_EQ(InodesBelow(site), before);
        }
    }
    EXPECT_EQ(ReadFile(dir / "target"), "not the site's\n");
}

// A run ended after it replaced a page and before it saved the manifest
// leaves the page noted in its journal: the next run goes by that note, not
// by the manifest's older entry, even when the source is as it was then.
TEST_F(Site, APageReplacedByARunEndedEarlyIsJudgedByItsJournal) {
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    const std::string manifest = Page(".varnim/manifest");
    Put("src/a.c", "int b;\n");
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    // As the run would have left the folder had it been ended before its save.
    WriteFile(dir / "site/.varnim/journal", Manifest::Line(*ListedIn(dir / "site/.varnim/manifest").Find("a.c.html")));
    WriteFile(dir / "site/.varnim/manifest", manifest);
    Put("src/a.c", "int a;\n");
    const CliResult again = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(RunVarnim(dir, "--site -d fresh src").status, 0);
    EXPECT_EQ(Page("a.c.html"), ReadFile(dir / "fresh/a.c.html"));
}

// A run killed after it put a page in place and before it noted it: the
// next run writes the page anew, even when its source holds again the bytes
// that the manifest lists. The kill comes from a limit on the size of a file:
// the journal, left long by an earlier run, takes the note that the page is
// to be replaced and not the note that it was.
TEST_F(Site, APageReplacedByARunKilledBeforeItsNoteIsWrittenAnew) {
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    const std::string manifest = Page(".varnim/manifest");
    const std::size_t start = manifest.find("\na.c.html\t") + 1;
    const std::size_t entry = manifest.find('\n', start) + 1 - start;  // about the length of either note
    const std::string folderNote = "index.html\t\t\t0\t0\t\t\t0\t0\t0\t0\t0\n";
    constexpr std::size_t kLimit = 4096;  // ulimit -f 4
    std::string journal;
    while (journal.size() + folderNote.size() + entry + entry / 2 <= kLimit) journal += folderNote;
    WriteFile(dir / "site/.varnim/journal", journal);
    Put("src/a.c", "int b;\n");
    EXPECT_EQ(RunScript(dir, "ulimit -f 4; varnim --site -d site src").status, 128 + SIGXFSZ);
    ASSERT_NE(Page("a.c.html").find("> b;"), std::string::npos);
    EXPECT_EQ(Page(".varnim/manifest"), manifest);

    Put("src/a.c", "int a;\n");
    const CliResult again = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(RunVarnim(dir, "--site -d fresh src").status, 0);
    EXPECT_EQ(TreeOf(dir / "site"), TreeOf(dir / "fresh"));
}

// Times at the ends of what a stamp holds, set on a source of the tree, on
// the manifest or written in it, are read as times: the run ends as usual.
TEST_F(Site, TimesCenturiesAwayAreReadAsTimes) {
    const auto setTime = [](const fs::path& file) {
        const timespec times[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}};  // the year 2300
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    };
    setTime(dir / "src/a.c");
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    setTime(dir / "site/.varnim/manifest");
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    std::string manifest = Page(".varnim/manifest");
    const std::size_t line = manifest.find("\na.c.html\t") + 1;
    std::size_t changed = line;  // the change time, the stamp's last field but one
    for (int field = 0; field < 11; ++field) changed = manifest.find('\t', changed) + 1;
    manifest.replace(changed, manifest.find('\t', changed) - changed, "9223372036854775807");
    WriteFile(dir / "site/.varnim/manifest", manifest);
    const CliResult r = RunVarnim(dir, "--site -d site src");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(RunVarnim(dir, "--site -d fresh src").status, 0);
    EXPECT_EQ(TreeOf(dir / "site"), TreeOf(dir / "fresh"));
}

// A page that a link took the place of: while its source's stat is
// trusted the page is not even looked at, and once the source changes the
// run says so; the file the link leads to is never written.
TEST_F(Site, APageTurnedIntoALinkIsNeverWrittenThrough) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // a.c's stat is trusted from now on
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    WriteFile(dir / "outside.html", "mine\n");
    fs::remove(dir / "site/a.c.html");
    fs::create_symlink("../outside.html", dir / "site/a.c.html");
    const CliResult unchanged = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(unchanged.status, 0) << unchanged.err;
    EXPECT_TRUE(fs::is_symlink(dir / "site/a.c.html"));
    Put("src/a.c", "int changed;\n");
    const CliResult changed = RunVarnim(dir, "--site -d site src");
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.err, "varnim: site/a.c.html: cannot create: is a symbolic link\n");
    EXPECT_EQ(ReadFile(dir / "outside.html"), "mine\n");
}

// A tree may bring its own site: published into a folder inside it, a copy
// of the tree (a checkout elsewhere) must not keep pages that came with it
// as though varnim had made them from its sources.
TEST_F(Site, PagesThatCameWithTheTreeAreNotKeptAsItsOwn) {
    ASSERT_EQ(RunScript(dir, "cd src && varnim --keywords ../preset.txt -q --site -d site .").status, 0);
    const std::string made = ReadFile(dir / "src/site/a.c.html");
    const std::string folder = ReadFile(dir / "src/site/index.html");
    WriteFile(dir / "src/site/a.c.html", "<script>forged</script>\n");
    WriteFile(dir / "src/site/index.html", "<script>forged</script>\n");
    ASSERT_EQ(RunScript(dir, "mkdir copy && cp -r --preserve=mode src copy/src && cp preset.txt copy/ && "
                             "cd copy/src && varnim --keywords ../preset.txt -q --site -d site .")
                  .status,
              0);
    EXPECT_EQ(ReadFile(dir / "copy/src/site/a.c.html"), made);
    EXPECT_EQ(ReadFile(dir / "copy/src/site/index.html"), folder);
}

// A manifest of the version before stamps is read: its pages are kept by
// their sources' bytes.
TEST_F(Site, AManifestWithoutStampsKeepsItsPages) {
    ASSERT_EQ(RunVarnim(dir, "--site -d site src").status, 0);
    std::string first = "varnim manifest 1\n";
    const Manifest manifest = ListedIn(dir / "site/.varnim/manifest");
    for (const ManifestEntry& entry : manifest.Entries()) {
        std::string line = Manifest::Line(entry);  // of the version after, with a stamp
        line.pop_back();
        for (int field = 0; field < 5; ++field) line.resize(line.rfind('\t'));
        first += line + "\n";
    }
    WriteFile(dir / "site/.varnim/manifest", first);
    const auto before = InodesBelow(dir / "site");
    const CliResult again = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(InodesBelow(dir / "site").at("a.c.html"), before.at("a.c.html"));
    EXPECT_FALSE(ListedIn(dir / "site/.varnim/manifest").ReadFromAnEarlierVersion());  // and the list is written anew
}

TEST_F(Site, ItsOwnFilesLiveInOneFolderAndPagesKeepTheirSourcesBits) {
    Put("src/new\nline.c", "int n;\n");
    Put("src/private.c", "int p;\n");
    fs::permissions(dir / "src/private.c", fs::perms::owner_read | fs::perms::owner_write);
    const CliResult result = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> others;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "site")) {
        const std::string relative = fs::relative(entry.path(), dir / "site").string();
        if (entry.is_regular_file() && !relative.ends_with(".html") && !relative.starts_with(".varnim/")) others.insert(relative);
    }
    EXPECT_EQ(others, std::set<std::string>{});
    for (const char* own : {".varnim/site.css", ".varnim/site.js", ".varnim/search/about.js", ".varnim/search/p0.js"})
        EXPECT_TRUE(fs::is_regular_file(dir / (std::string("site/") + own))) << own;
    EXPECT_NE(Page("index.html").find("<a href=\"new%0Aline.c.html\">new&#xFFFD;line.c</a>"), std::string::npos);
    EXPECT_NE(Page("new\nline.c.html").find("<title>new&#xFFFD;line.c</title>"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "site/private.c.html").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
