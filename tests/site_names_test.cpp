// Names in a site, run as a user runs it: every link leads somewhere, names
// that would trip a file system or a reader get working pages, a run with
// no ctags says so once, and the site does not depend on threads.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/inodes.h"
#include "tests/support/run_cli.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

class SiteNames : public ::testing::Test {
protected:
    void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(dir / path).parent_path());
        WriteFile(dir / path, bytes);
    }
    // Every file of the site below `site`, by its path there.
    std::map<std::string, std::string> Files(const std::string& site) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir / site))
            if (entry.is_regular_file()) files[fs::relative(entry.path(), dir / site).string()] = ReadFile(entry.path());
        return files;
    }
    ScratchDir dir;
};

// A macro named like a folder's page and like the names' folder, names that
// differ only in case, a name longer than a file name may be, a file that
// ctags would read as an option.
TEST_F(SiteNames, HostileNamesGiveASiteWhoseEveryLinkLeadsToAPageAndLine) {
    const std::string longName = std::string(300, 'x').insert(0, 1, 'n');
    Put("preset.txt", "int\n#define\nreturn\n");
    Put("src/index.h", "#define index 1\n#define names 2\nint Foo;\nint " + longName + "(void);\n");
    Put("src/lib/--kinds-C=-f.c", "int foo(void) { return index + names; }\nint " + longName + "(void) { return Foo; }\n");
    Put("src/lib/use.c", "int use(void) { return foo() + FOO + " + longName + "(); }\n");
    const CliResult result = RunVarnim(dir, "--site --names -d site src");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::map<std::string, std::string> files = Files("site");
    std::set<std::string> namePages;
    for (const auto& [path, text] : files) {
        if (path.starts_with(".varnim/n/")) namePages.insert(path);
        if (!path.ends_with(".html")) continue;
        EXPECT_LE(fs::path(path).filename().string().size(), 255u) << path;
        // Links lead from the page's folder, or from its base when it names one.
        fs::path linkedFrom = fs::path(path).parent_path();
        if (const std::size_t base = text.find("<base href="); base != std::string::npos)
            linkedFrom /= text.substr(base + 11, text.find('>', base) - base - 11);
        for (std::size_t at = text.find("<a href="); at != std::string::npos; at = text.find("<a href=", at + 1)) {
            const std::size_t from = at + 8;
            std::string given = text.substr(from, text.find('>', from) - from);
            if (given.starts_with('"')) given = given.substr(1, given.size() - 2);
            std::string url = given;
            const std::size_t hash = url.find('#');
            const std::string line = hash == std::string::npos ? "" : url.substr(hash + 1);
            url = Decoded(url.substr(0, hash));
            const std::string target =
                url.empty() ? path : (linkedFrom / url).lexically_normal().string();
            ASSERT_TRUE(files.count(target)) << path << " links to " << given;
            if (!line.empty()) {
                EXPECT_NE(files.at(target).find("id=" + line + " "), std::string::npos) << given;
            }
        }
    }
    // index, names, Foo, foo, the long one (not "use", defined once and used nowhere);
    // file systems blind to case keep them apart too
    ASSERT_EQ(namePages.size(), 5u);
    std::set<std::string> folded;
    for (std::string page : namePages) {
        for (char& c : page) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        folded.insert(page);
        EXPECT_FALSE(page.ends_with("/index.html")) << page;
    }
    EXPECT_EQ(folded.size(), 5u);
    EXPECT_NE(files.at("lib/use.c.html").find("<a href=--kinds-C%3D-f.c.html#L1>foo</a>() + FOO + "),
              std::string::npos);
}

TEST_F(SiteNames, WithoutCtagsTheSiteHasNoNamesAndSaysSoOnce) {
    Put("src/a.c", "int a(void) { return 0; }\n");
    Put("src/b.c", "int b(void) { return a(); }\n");
    const CliResult result = RunScript(dir, "PATH=/nonexistent \"$VARNIM\" --site --names -d site src");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "varnim: ctags: not found: the site has no links on names (Debian's package universal-ctags has it)\n");
    EXPECT_FALSE(fs::exists(dir / "site/.varnim/n"));
    const std::string page = ReadFile(dir / "site/b.c.html");
    EXPECT_NE(page.find("{ <span class=k>return</span> a(); }"), std::string::npos) << page;
    EXPECT_EQ(page.find("class=defines"), std::string::npos);
}

// Names are asked for: a site without --names has none, ctags or not.
TEST_F(SiteNames, WithoutTheFlagTheSiteHasNoNames) {
    Put("src/a.c", "int a(void) { return 0; }\n");
    Put("src/b.c", "int b(void) { return a(); }\n");
    const CliResult result = RunVarnim(dir, "--site -d site src");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(dir / "site/.varnim/n"));
    EXPECT_EQ(ReadFile(dir / "site/b.c.html").find("class=defines"), std::string::npos);
}

TEST_F(SiteNames, TheSameTreeGivesTheSameSiteOnAnyNumberOfThreads) {
    for (int i = 0; i < 40; ++i) {
        const auto number = [](int n) { return std::to_string(n); };
        std::string text = "#include \"common.h\"\nint f";
        text += number(i) + "(void) { return shared(";
        for (int k = 0; k < i; ++k) text += 'f' + number(k) + "() + ";
        std::string path = "src/d";
        path += number(i % 5) + "/f" + number(i) + ".c";
        Put(path, text + "0); }\n");
    }
    Put("src/common.h", "int shared(int);\n#define LIMIT 3\n");
    Put("src/d0/shared.c", "int shared(int x) { return x < LIMIT; }\n");
    ASSERT_EQ(RunVarnim(dir, "--site --names -j 1 -d one src").status, 0);
    ASSERT_EQ(RunVarnim(dir, "--site --names -j 7 -d seven src").status, 0);
    const auto one = Files("one"), seven = Files("seven");
    EXPECT_EQ(one, seven);
    EXPECT_TRUE(one.count("d0/shared.c.html"));
}

// Unchanged, a site with names is left as it is; after definitions come,
// go and move between files, exactly the pages whose links change are
// written again, and the updated site is the one a fresh run writes.
TEST_F(SiteNames, AnUpdateRewritesThePagesWhoseLinksChangeAndGivesTheSiteAFreshRunWrites) {
    Put("src/a.c", "int helper(void) { return 1; }\nint a(void) { return helper(); }\n");
    Put("src/b.c", "int b(void) { return helper() + gone(); }\nint gone(void) { return 0; }\n");
    Put("src/d.c", "int d(void) { return b(); }\n");     // b stays where it is
    Put("src/e.c", "int e(void) { return helper(); }\n");  // helper moves
    ASSERT_EQ(RunVarnim(dir, "--site --names -d site src").status, 0);
    // A file written again has a new inode, or at least a new time (a
    // folder's time changes with the manifest's).
    const auto stamps = [&] {
        std::map<std::string, std::pair<ino_t, std::int64_t>> found;
        for (const auto& [path, inode] : InodesBelow(dir / "site")) {
            struct stat info {};
            ::lstat((fs::path(dir / "site") / path).c_str(), &info);
            found[path] = {inode, S_ISREG(info.st_mode) ? info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec : 0};
        }
        found.erase(".varnim/manifest");
        return found;
    };
    const auto namePage = [&](const std::string& name) {
        for (const auto& [path, stamp] : stamps())
            if (path.starts_with(".varnim/n/") && path.ends_with("/" + name + ".html")) return path;
        return std::string("(no page of " + name + ")");
    };
    const auto before = stamps();
    ASSERT_EQ(RunVarnim(dir, "--site --names -d site src").status, 0);
    EXPECT_EQ(stamps(), before);
    const std::string bPage = namePage("b"), gonePage = namePage("gone");

    Put("src/a.c", "int a(void) { return helper(); }\n");                         // helper moves to c.c
    Put("src/b.c", "int b(void) { return helper() + gone(); }\n");                  // gone is defined nowhere now
    Put("src/c.c", "int c;\nint helper(void) { return 1; }\nint fresh(void) { return c; }\n");  // and new names
    ASSERT_EQ(RunVarnim(dir, "--site --names -d site src").status, 0);
    const auto after = stamps();
    std::set<std::string> rewritten;
    for (const std::string path : {"a.c.html", "b.c.html", "c.c.html", "d.c.html", "e.c.html", bPage.c_str()})
        if (!before.count(path) || before.at(path) != after.at(path)) rewritten.insert(path);
    EXPECT_EQ(rewritten, (std::set<std::string>{"a.c.html", "b.c.html", "c.c.html", "e.c.html"}));
    EXPECT_FALSE(after.count(gonePage)) << gonePage;
    ASSERT_EQ(RunVarnim(dir, "--site --names -d fresh src").status, 0);
    EXPECT_EQ(Files("site"), Files("fresh"));
    EXPECT_NE(Files("site").at("e.c.html").find("<a href=c.c.html#L2>helper</a>"), std::string::npos);
}

// A run that finds the site's names as they were found from (the same
// pages of the same bytes, the same ctags) keeps them without running
// ctags. Where the site's record of that does not tell what the site holds
// (damaged, put back from an earlier run, left by a run that was ended
// early, by a ctags since replaced or edited in place, before sources that
// swapped their bytes under their times or a page that is not as it was
// written, by a run during which a source changed), ctags runs, and the
// updated site is the one a fresh run writes.
TEST_F(SiteNames, NamesAreKeptOnlyWhileTheSiteTellsWhatTheyWereFoundFrom) {
    // A ctags of the case's own, which leaves out what it is told to, and
    // once told to, changes a source after it has read it.
    const std::string ctags = "#!/bin/sh\n\"$REAL\" \"$@\" | grep -v '^zzzzz\t'\nstatus=$?\n"
                              "! rm edit-once 2>/dev/null || sed -i s/gamma/omega/ src/b.c\nexit $status\n";
    const struct {
        const char* name;
        const char* change;  // run in the case's folder once its site is made
        const char* update = "--site --names";
        bool kept = false;
    } cases[] = {
        {"unchanged", "", "--site --names", true},
        {"cut short", "truncate -s 20 site/.varnim/names"},
        {"another digest", "printf 'varnim names 1\\n%032d\\n' 0 > site/.varnim/names"},
        {"put back", "cp site/.varnim/names old && echo 'int beta2;' >> src/b.c && run -d site src && cp old site/.varnim/names"},
        {"a run ended early", "echo changed >> site/.varnim/n/*/alpha.html && : > site/.varnim/journal"},
        {"another ctags", "sed s/zzzzz/alpha/ bin/ctags > new && chmod +x new && mv new bin/ctags"},
        {"ctags edited in place", "cp -p bin/ctags copy && sed s/zzzzz/alpha/ copy 1<> bin/ctags && touch -r copy bin/ctags"},
        {"sources swapped under their times",
         "cp -p src/a.c ta && cp -p src/b.c tb && cp tb src/a.c && cp ta src/b.c && touch -r ta src/a.c && touch -r tb src/b.c"},
        {"a page of other bits", "chmod 600 site/b.c.html"},
        {"a source edited while ctags ran", "echo 'int beta2;' >> src/b.c && touch edit-once && run -d site src"},
        {"a site without names", "", "--site"},
    };
    // Every file of a site, its bits before its bytes.
    const auto withBits = [&](const std::string& site) {
        std::map<std::string, std::string> files = Files(site);
        for (auto& [path, bytes] : files)
            bytes.insert(0, std::to_string(static_cast<int>(fs::status(dir / (site + "/" + path)).permissions())) + ":");
        return files;
    };
    for (const auto& c : cases) {
        const std::string at = std::string("cases/") + c.name + "/";
        Put(at + "src/a.c", "int alpha(void) { return 1; }\nint beta(void) { return alpha(); }\n");
        Put(at + "src/b.c", "int gamma(void) { return beta() + alpha(); }\nint delta = 123456;\n");  // of a.c's size
        Put(at + "bin/ctags", ctags);
        const std::string script = "cd '" + at + "' && chmod +x bin/ctags && export REAL=$(command -v ctags) && "
                                   "export PATH=\"$PWD/bin:$PATH\" && run() { \"$VARNIM\" --site --names \"$@\"; } && run -d site src && ";
        const std::string update = "\"$VARNIM\" -v " + std::string(c.update);
        const CliResult result = RunScript(dir, script + (*c.change ? std::string(c.change) + " && " : "") + update +
                                                    " -d site src && " + update + " -d fresh src");
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const std::size_t fresh = result.err.rfind("varnim: keywords");
        EXPECT_EQ(result.err.substr(0, fresh).find("ctags not run") != std::string::npos, c.kept) << c.name << ": " << result.err;
        EXPECT_EQ(withBits(at + "site"), withBits(at + "fresh")) << c.name;
        struct stat record {};
        EXPECT_EQ(::lstat((dir / (at + "site/.varnim/names")).c_str(), &record) == 0 && S_ISREG(record.st_mode),
                  std::string(c.update) != "--site")
            << c.name;
    }
}

}  // namespace
