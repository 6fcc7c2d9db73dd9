// Names in a site: what ctags finds, read as data; the table of names; the
// links on a page's words; the pages of names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cli/names/ctags_run.h"
#include "cli/names/name_links.h"
#include "cli/names/name_pages.h"
#include "cli/names/tag_reader.h"
#include "convert/convert_file.h"
#include "convert/document_style.h"
#include "convert/keyword_set.h"
#include "convert/stream_converter.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The order matters: a file's position here is its number in definitions, uses and links.
// geometry.h is 0 and shapes.cpp is 5, and the tests rely on both, as in the order of the uses of
// point_t and in defined[5].
const char* const kTree[] = {"geometry.h", "geometry.c", "numbers.c", "one.c", "two.c", "shapes.cpp"};

// Opened as binary so that the bytes come back unchanged, line ends included. A file that can't be
// opened reads as an empty string rather than as an error.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the test's own, removed with it.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp overwrites the six X in place, so the pattern has to be a writable string of our
        // own and not a literal.
        std::string pattern = (fs::temp_directory_path() / "varnim-names-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path Write(const std::string& name, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const {
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before the permissions change and before a test runs the file as a program.
        std::ofstream(path / name, std::ios::binary) << text;
        fs::permissions(path / name, perms);
        return path / name;
    }
};

// Pairs each name with its size on disk, in the order given, which is the order that file numbers
// in the results refer to. file_size throws if a name is not in the folder.
std::vector<TagSource> SourcesOf(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<TagSource> sources;
    for (const std::string& name : names) sources.push_back({(folder / name).string(), fs::file_size(folder / name)});
    return sources;
}

// Definitions as "name file:line kind", sorted.
std::vector<std::string> Described(const std::vector<FoundDefinition>& found, const std::vector<std::string>& files) {
    // `files` must list the sources in the order they were given to the search, since where.file
    // is an index into it. Sorting makes the comparison independent of the order in which
    // definitions were found.
    std::vector<std::string> described;
    for (const FoundDefinition& definition : found)
        described.push_back(definition.name + " " + files[definition.where.file] + ":" +
                            std::to_string(definition.where.line) + " " + std::string(KindText(definition.where.kind)));
    std::sort(described.begin(), described.end());
    return described;
}

TEST(TagReader, TakesWellFormedLinesOfNamesAndKinds) {
    const struct {
        std::string line;
        std::string name, path;
        std::uint32_t number;
        NameKind kind;
    } taken[] = {
        {"area\tgeometry.c\t4;\"\tkind:function", "area", "geometry.c", 4, NameKind::function},
        {"_$x9\ta b.h\t12;\"\tkind:macro", "_$x9", "a b.h", 12, NameKind::macro},
        {"T\tt\\tab\\nnl\\\\bs\\x01.c\t1;\"\tkind:typedef", "T", "t\tab\nnl\\bs\x01.c", 1, NameKind::typeName},
        {"C\tx.cpp\t7;\"\tkind:class\tline:7", "C", "x.cpp", 7, NameKind::classType},
    };
    for (const auto& c : taken) {
        const std::optional<TagRecord> record = ReadTagLine(c.line);
        ASSERT_TRUE(record) << c.line;
        EXPECT_EQ(record->name, c.name);
        EXPECT_EQ(record->path, c.path);
        EXPECT_EQ(record->line, c.number);
        EXPECT_EQ(record->kind, c.kind);
    }
}

// One wrong part is enough to lose the whole line. The number must be at least 1, have digits only
// and fit the 32 bits of the record's line, which 99999999999 does not. An escape is refused when
// it is unknown, cut off by the end of the path, or, like \x4, short of a hex digit.
TEST(TagReader, LeavesOutAnyOtherLine) {
    const std::string leftOut[] = {
        "!_TAG_FILE_FORMAT\t2\t/extended format/",
        "m\tx.c\t3;\"\tkind:member",  // not a kind the site shows
        "f\tx.c\t0;\"\tkind:function",
        "f\tx.c\t12x;\"\tkind:function",
        "f\tx.c\t99999999999;\"\tkind:function",
        "f\tx.c\t/^int f()$/;\"\tkind:function",  // a pattern, not a line
        "f\tx.c\t3;\"\tfunction",
        "f\tx.c\t3;\"",
        "9f\tx.c\t3;\"\tkind:function",  // no word of code
        "a b\tx.c\t3;\"\tkind:function",
        "a\\tb\tx.c\t3;\"\tkind:function",
        "a#b\tx.c\t3;\"\tkind:macro",
        "f\t\t3;\"\tkind:function",
        "f\tx\\.c\t3;\"\tkind:function",  // an escape ctags does not write
        "f\tx.c\\\t3;\"\tkind:function",
        "f\tx\\x4.c\t3;\"\tkind:function",
        "",
        std::string("f\0g\tx.c\t3;\"\tkind:function", 25),
    };
    // The case with a NUL is built with its length of 25, since a conversion from the bare literal
    // would stop at the NUL and leave just "f".
    for (const std::string& line : leftOut) EXPECT_FALSE(ReadTagLine(line)) << line;
}

TEST(Slices, BalanceBytesAndKeepEachSliceInOrder) {
    // The sizes add up to 240, so an even third would be 80, less than the file of 100. The best
    // possible largest slice is therefore 100, reached when the other 140 bytes are split over two
    // slices with neither above 100.
    const std::vector<std::uint64_t> sizes = {5, 100, 1, 1, 40, 60, 1, 2, 30};
    const auto slices = SlicesBySize(sizes, 3);
    ASSERT_EQ(slices.size(), 3u);
    std::vector<std::uint32_t> all;
    std::vector<std::uint64_t> totals;
    for (const auto& slice : slices) {
        EXPECT_TRUE(std::is_sorted(slice.begin(), slice.end()));
        EXPECT_FALSE(slice.empty());
        std::uint64_t total = 0;
        // The comma keeps both steps in the loop's body: the size is added and the index noted for
        // each member of the slice.
        for (const std::uint32_t i : slice) total += sizes[i], all.push_back(i);
        totals.push_back(total);
    }
    std::sort(all.begin(), all.end());
    // Each index appears exactly once over all slices, so no file is skipped or tagged twice.
    EXPECT_EQ(all, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(*std::max_element(totals.begin(), totals.end()), 100u);  // the largest file alone, the rest beside it
    // Sixteen slices are asked for but only two files exist, so two come back: a slice is not made
    // when it would be empty, and no files give no slices.
    EXPECT_EQ(SlicesBySize({7, 8}, 16).size(), 2u);
    EXPECT_TRUE(SlicesBySize({}, 4).empty());
}

TEST(FindDefinitions, KnownNamesOfTheTreeOnAnyNumberOfProcesses) {
    const std::vector<std::string> files(std::begin(kTree), std::end(kTree));
    // In byte order, as Described sorts, so capitals come before lower case. Only definitions are
    // listed: the prototype of area and the extern shapes_made in geometry.h are absent, as are
    // the members x, y and r. Each entry holds a line number of the tree, so moving a line in a
    // fixture means changing it here and in the TreeSite tests.
    const std::vector<std::string> expected = {
        "Circle shapes.cpp:2 class",       "GEOMETRY_H geometry.h:2 macro",   "SHAPE_CIRCLE geometry.h:6 enumerator",
        "SHAPE_SQUARE geometry.h:6 enumerator", "area geometry.c:4 function", "helper one.c:1 function",
        "helper two.c:2 function",         "max geometry.h:3 macro",          "max numbers.c:1 function",
        "one one.c:2 function",            "point geometry.h:4 struct",       "point_t geometry.h:5 typedef",
        "scale shapes.cpp:3 function",     "scale shapes.cpp:4 function",     "shape_kind geometry.h:6 enum",
        "shapes_made geometry.c:2 variable", "two two.c:3 function",          "use_all shapes.cpp:5 function",
    };
    // One process takes all six files, four share them, and 64 are more than there are files. The
    // definitions must be the same each time.
    for (const unsigned processes : {1u, 4u, 64u}) {
        const DefinitionSearch search = FindDefinitions(SourcesOf(VARNIM_NAMES_TREE, files), processes);
        ASSERT_EQ(search.outcome, DefinitionSearch::Outcome::found) << search.failure;
        EXPECT_EQ(Described(search.definitions, files), expected) << processes;
    }
}

// Names that ctags would read as options, or that its list on standard
// input cannot carry, and an option file in the tree that it must not read.
TEST(FindDefinitions, HostileFileNamesAreTaggedAsFilesOnly) {
    TempFolder tree;
    const std::vector<std::string> names = {"--options=evil.c", "-L.c", " lead.c", "new\nline.c",
                                            "tab\t.c", "back\\slash.c", "ok.c"};
    // The number in the function's name is the file's position in `names`, so --options=evil.c
    // holds f_0 and ok.c holds f_6. A definition credited to the wrong file would show up in the
    // comparison.
    for (const std::string& name : names) tree.Write(name, "int f_" + std::to_string(&name - names.data()) + "(void) { return 0; }\n");
    fs::create_directory(tree.path / ".ctags.d");
    // If this option file were read, it would switch off the function kind for C, and the
    // functions expected below would be missing.
    tree.Write(".ctags.d/x.ctags", "--kinds-C=-f\n");
    // The file that the first name would point to if it were taken as an option. It is not among
    // the sources.
    tree.Write("evil.c", "int evil(void);\n");
    const fs::path here = fs::current_path();
    // The sources are given as bare names relative to this folder. With the folder in front, a
    // path would no longer begin with a dash or a space, and the test would lose its point.
    fs::current_path(tree.path);  // as a run in the tree would be
    std::vector<TagSource> sources;
    for (const std::string& name : names) sources.push_back({name, fs::file_size(name)});
    const DefinitionSearch search = FindDefinitions(sources, 3);
    // Restored before the first ASSERT, which leaves the test on failure and would otherwise
    // strand later tests in a folder that is about to be removed.
    fs::current_path(here);
    ASSERT_EQ(search.outcome, DefinitionSearch::Outcome::found) << search.failure;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) expected.push_back("f_" + std::to_string(i) + " " + names[i] + ":1 function");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Described(search.definitions, names), expected);
}

// Names that only the command line can carry, more than one command line
// holds, and a source too large to give to ctags (as its size says).
TEST(FindDefinitions, EveryFileThatCtagsCanTakeIsTaggedWhateverItsNames) {
    TempFolder tree;
    std::vector<TagSource> sources;
    for (int i = 0; i < 10000; ++i) {
        // The line feed keeps the name off a list that has one file per line. Each name is at
        // least 208 bytes long, so 10000 of them come to more than two million bytes even before
        // the folder's path is added.
        const std::string name = "line\n" + std::to_string(i) + std::string(200, 'x') + ".c";
        sources.push_back({tree.Write(name, "int f" + std::to_string(i) + ";\n").string(), 0});
    }
    // The size is only claimed: one byte more than 64 MiB, while the file itself holds a single
    // short line. The search has to go by the size it is given for huge to be left out.
    sources.push_back({tree.Write("huge.c", "int huge;\n").string(), (64 << 20) + 1});
    const DefinitionSearch search = FindDefinitions(sources, 2);
    ASSERT_EQ(search.outcome, DefinitionSearch::Outcome::found) << search.failure;
    std::set<std::string> found;
    for (const FoundDefinition& definition : search.definitions) found.insert(definition.name);
    // Every source defines a different variable, f0 to f9999, so a count of 10000 in the set means
    // that no batch of files was dropped.
    EXPECT_EQ(found.size(), 10000u);
    EXPECT_FALSE(found.contains("huge"));
}

// The outcome tells a program that can't be found from one that runs and fails, and both leave the
// definitions empty. `false` serves as the failing program because it does nothing but exit with
// status 1.
TEST(FindDefinitions, MissingOrFailingCtagsGivesNoNames) {
    const std::vector<TagSource> sources = SourcesOf(VARNIM_NAMES_TREE, {"one.c", "two.c"});
    const DefinitionSearch missing = FindDefinitions(sources, 2, "varnim-test-no-such-ctags");
    EXPECT_EQ(missing.outcome, DefinitionSearch::Outcome::missing);
    EXPECT_TRUE(missing.definitions.empty());
    const DefinitionSearch failed = FindDefinitions(sources, 2, "false");
    EXPECT_EQ(failed.outcome, DefinitionSearch::Outcome::failed);
    EXPECT_EQ(failed.failure, "exit status 1");
    EXPECT_TRUE(failed.definitions.empty());
}

// A "ctags" that writes what no ctags should: lines of no form, a name of
// a megabyte, a file it was not given, no line end at the end.
TEST(FindDefinitions, WhatCtagsWritesIsReadAsData) {
    TempFolder tree;
    const fs::path source = tree.Write("a.c", "int a;\n");
    const std::string longName(1 << 20, 'n');
    // Four things in one output: two lines that are no tags, a tag with a name of 1048576 bytes, a
    // tag for a path that was not among the sources, and a last tag without a line end. Only the
    // second and the fourth may come through.
    tree.Write("out", "\x01\x02garbage\n\n" + longName + "\t" + source.string() + "\t1;\"\tkind:macro\n" +
                          "x\t/etc/passwd\t1;\"\tkind:function\n" + "a\t" + source.string() + "\t1;\"\tkind:variable");
    // The script first reads its standard input to the end, so that whoever writes the list of
    // files does not meet a closed pipe. It then prints the file `out` that lies beside it, found
    // through $0. It needs owner_all to be executable.
    const fs::path fake = tree.Write("fake-ctags", "#!/bin/sh\ncat >/dev/null\nexec cat \"$(dirname \"$0\")/out\"\n",
                                     fs::perms::owner_all);
    const DefinitionSearch search = FindDefinitions({{source.string(), 7}}, 1, fake.string());
    ASSERT_EQ(search.outcome, DefinitionSearch::Outcome::found) << search.failure;
    EXPECT_EQ(Described(search.definitions, {"a.c"}),
              (std::vector<std::string>{"a a.c:1 variable", longName + " a.c:1 macro"}));
}

// Taking the vector by value lets the tests pass a braced list, which is then moved into the
// table.
NameTable TableOf(std::vector<FoundDefinition> found) { return NameTable(std::move(found)); }

TEST(NameTable, FindsEachNameByItsBytesOnly) {
    const std::string longName(300, 'L');
    // Six definitions make four names: the three of foo share one entry, and its repeated macro is
    // dropped. Names are ordered by bytes, so Foo comes first, then the name of L's, foo and
    // fooBar.
    const NameTable table = TableOf({{"Foo", {0, 1, NameKind::function}},
                                     {"foo", {1, 2, NameKind::macro}},
                                     {"foo", {0, 9, NameKind::function}},
                                     {"foo", {1, 2, NameKind::macro}},  // once only
                                     {longName, {2, 3, NameKind::typeName}},
                                     {"fooBar", {2, 4, NameKind::variable}}});
    ASSERT_EQ(table.Size(), 4u);
    EXPECT_EQ(table.Name(0), "Foo");  // byte order
    const auto foo = table.Find("foo");
    ASSERT_TRUE(foo);
    const auto definitions = table.Definitions(*foo);
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0], (Definition{0, 9, NameKind::function}));
    EXPECT_EQ(definitions[1], (Definition{1, 2, NameKind::macro}));
    EXPECT_TRUE(table.DefinedAt(*foo, 1, 2));
    EXPECT_FALSE(table.DefinedAt(*foo, 1, 9));
    EXPECT_EQ(table.Name(*table.Find(longName)), longName);
    // Other cases, shorter beginnings and longer forms of names in the table, and the empty name:
    // a lookup must compare the full length and not stop at a common start.
    for (const char* absent : {"FOO", "fo", "foob", "fooBa", "fooBarr", "", "LLL"}) EXPECT_FALSE(table.Find(absent)) << absent;
    EXPECT_FALSE(NameTable().Find("foo"));
}

// Names that differ only in case meet in one folder, where the site's map
// keeps them apart (the site's hostile names test).
TEST(NamePagePath, SafeForAnyNameAndOneFolderForEachNameInAnyCase) {
    const std::string longName(1000, 'x');
    std::vector<std::string> paths;
    for (const std::string& name : {std::string("Foo"), std::string("index"), std::string("Index"), longName,
                                    longName + "y", std::string("$")}) {
        const std::string path = NamePagePath(name);
        const std::string file = path.substr(path.rfind('/') + 1);
        // 255 bytes is the usual limit for one file name, so the names of 1000 and 1001 letters
        // can't be used whole.
        EXPECT_LE(file.size(), 255u) << name;
        std::string lowered = file;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
        // Compared in lower case because on a file system that ignores case, Index.html would take
        // the place of index.html as well.
        EXPECT_NE(lowered, "index.html");
        // The shape is n/, two hex digits, a slash and the file: the digits are at positions 2 and
        // 3, so the slash is at 4.
        EXPECT_TRUE(path.starts_with("n/") && path[4] == '/' && path.ends_with(".html")) << path;
        EXPECT_EQ(path.find_first_not_of("abcdef0123456789", 2), 4u) << path;  // the folder: two hex digits
        EXPECT_EQ(file.find_first_not_of("-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$."),
                  std::string::npos) << path;
        paths.push_back(path);
    }
    EXPECT_EQ(NamePagePath("Foo"), "n/" + NamePagePath("foo").substr(2, 2) + "/Foo.html");
    // The first five characters, n/ with the folder and its slash, are the same for Foo, foo and
    // fOO, so the folder is chosen without regard to case while the file keeps the name's own
    // spelling.
    EXPECT_EQ(paths[0].substr(0, 5), NamePagePath("fOO").substr(0, 5));
    EXPECT_NE(paths[3], paths[4]);  // long names apart by their hash
}

// A page's words, each linked the way the fake says, so that the engine's
// part is seen alone: which words it asks about, and on which lines.
struct RecordingLinks final : WordLinks {
    TextStore store;
    std::vector<std::string> asked;
    // Notes the question before deciding, so that refused words are recorded too. An entry reads
    // as the line's text before the word, the word in brackets, and the line: "int [linked]@1".
    bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) override {
        asked.push_back(std::string(before) + "[" + std::string(word) + "]@" + std::to_string(line));
        if (word != "linked") return false;
        open = store.Keep("<a>");
        close = store.Keep("</a>");
        return true;
    }
};

// Refuses each word, to show that merely being asked leaves the page as it is without any links.
struct NoLinks final : WordLinks {
    bool Link(std::string_view, std::string_view, std::size_t, Text&, Text&) override { return false; }
};

// Runs one source through the converter in a single piece and collects the page. The links are set
// before the first byte is fed, and a null pointer leaves them unset. `page` is complete only
// after Finish.
std::string Convert(const std::string& source, const KeywordSet& keywords, WordLinks* links,
                    const DocumentStyle& style = StyleFor({})) {
    std::string page;
    StreamConverter converter(style, keywords, [&page](std::string_view bytes) { page += bytes; });
    if (links) converter.LinkWords(*links);
    converter.Feed(source.data(), source.size());
    converter.Finish();
    return page;
}

TEST(WordLinks, EngineAsksOnlyForWordsOfCodeThatAreNoKeyword) {
    const KeywordSet keywords = KeywordSetFromBytes("int\nreturn\nlt\n").set;
    const std::string source =
        "int linked(x) { return a < linked; }\n"
        "/* linked */ \"linked\" // linked\n"
        "//{{\n"
        "linked\n"
        "//}}\n"
        "x<y&z linked\n";
    RecordingLinks links;
    const std::string page = Convert(source, keywords, &links);
    EXPECT_EQ(links.asked, (std::vector<std::string>{"int [linked]@1", "int linked([x]@1", "int linked(x) { return [a]@1",
                                                      "int linked(x) { return a < [linked]@1", "[x]@6", "x<[y]@6",
                                                      "x<y&[z]@6", "x<y&z [linked]@6"}));
    EXPECT_NE(page.find("<font color=#0000FF>int</font> <a>linked</a>(x) {"), std::string::npos) << page;
    EXPECT_NE(page.find("x&<font color=#0000FF>lt</font>;y&amp;z <a>linked</a>\r\n"), std::string::npos) << page;
    NoLinks none;
    EXPECT_EQ(Convert(source, keywords, &none), Convert(source, keywords, nullptr));
}

// The fixture tree as a site: its pages with links, and its name pages.
class TreeSite : public ::testing::Test {
protected:
    // Goes over the sources twice, because a link depends on the whole tree. The first pass
    // records the uses and marks which names are used at all; the site map is built from that; the
    // second pass makes the pages with their links. The table comes before either, since `uses`
    // and `used` are sized by it.
    void SetUp() override {
        // From memory: a load from the file holds it for exclusive use, which
        // the command-line tests reading it at the same time would refuse.
        KeywordLoad load = KeywordSetFromBytes(ReadFile(VARNIM_PRESET));
        ASSERT_FALSE(load.error);
        keywords = std::move(load.set);
        DefinitionSearch search = FindDefinitions(SourcesOf(VARNIM_NAMES_TREE, files), 2);
        ASSERT_EQ(search.outcome, DefinitionSearch::Outcome::found) << search.failure;
        table = NameTable(std::move(search.definitions));
        std::vector<std::string> below;
        for (const std::string& file : files) below.push_back("src/" + file);
        uses.emplace(table.Size());
        std::vector<std::vector<NameUse>> recorded;
        std::vector<bool> used(table.Size());
        for (std::uint32_t file = 0; file < files.size(); ++file) {
            recorded.emplace_back();
            // Uses arrive in batches and are appended to this file's own list. Finish is called
            // before the list is handed to `uses`, so batches delivered up to then are included.
            NameUseRecorder recorder(table, file, [&](const std::vector<NameUse>& batch) {
                recorded.back().insert(recorded.back().end(), batch.begin(), batch.end());
            });
            Convert(Source(file), keywords, &recorder, Style());
            recorder.Finish();
            uses->Add(file, recorded.back());
            // The names are looked up in a view that ends where the source ends, while kPadding
            // zero bytes stay readable behind it. `padded` has to outlive the call for that.
            const std::string padded = Source(file) + std::string(NameTable::kPadding, '\0');
            ForEachName(table, std::string_view(padded).substr(0, padded.size() - NameTable::kPadding), 1,
                        [&](std::uint32_t name, std::uint32_t line) { used[name] = used[name] || !table.DefinedAt(name, file, line); });
        }
        site.emplace(table, used, std::vector<bool>(files.size(), true), below, ".site/");
        for (std::uint32_t file = 0; file < files.size(); ++file) {
            PageNameLinks links(*site, file);
            pages[files[file]] = Convert(Source(file), keywords, &links, Style());
            EXPECT_EQ(links.TakeUses(), recorded[file]) << files[file];  // a page counts the uses it links
        }
    }
    // Both options are needed by the tests: the expected text has class names such as k and c, and
    // Line finds its place by the line numbers.
    static DocumentStyle Style() {
        PageOptions options;
        options.css = true;
        options.lineNumbers = true;
        return StyleFor(options);
    }
    // Only for names that are in the table, since the result of Find is dereferenced unchecked.
    std::uint32_t Id(const char* name) const { return *table.Find(name); }
    std::string Source(std::uint32_t file) const { return Read(fs::path(VARNIM_NAMES_TREE) / files[file]); }
    // The page's line `number` (from 1), without its number.
    std::string Line(const std::string& file, int number) const {
        const std::string& page = pages.at(file);
        const std::string mark = "<span class=n id=L" + std::to_string(number) + ">" + std::to_string(number) + "</span>";
        const std::size_t begin = page.find(mark);
        if (begin == std::string::npos) return "(no line " + std::to_string(number) + ")";
        return page.substr(begin + mark.size(), page.find("\r\n", begin) - begin - mark.size());
    }

    const std::vector<std::string> files{std::begin(kTree), std::end(kTree)};
    KeywordSet keywords;
    NameTable table;
    // Optional because the map and the uses can be built only in SetUp, once the table is filled.
    std::optional<NameSiteMap> site;
    std::optional<NameUses> uses;
    std::map<std::string, std::string> pages;
};

// A name with one definition links straight to it, by #L5 on the same page and by
// geometry.h.html#L5 from another. A name with several links to its own page instead. The links to
// name pages begin with ../ because the source pages lie in src/.
TEST_F(TreeSite, EachNameLinksToItsOneDefinitionOrToItsPage) {
    const std::string areaPage = "../.site/" + NamePagePath("area"), maxPage = "../.site/" + NamePagePath("max");
    const std::string helperPage = "../.site/" + NamePagePath("helper"), scalePage = "../.site/" + NamePagePath("scale");
    const struct {
        const char* file;
        int line;
        std::string shown;
    } cases[] = {
        // the definition itself leads to the name's page, where its uses are
        {"geometry.c", 4, "<span class=k>int</span> <a href=" + areaPage + ">area</a>(<span class=k>const</span> "
                          "<a href=geometry.h.html#L5>point_t</a> *p) { <span class=k>return</span> <a href=" + maxPage +
                          ">max</a>(p->x, p->y) * 2; }"},
        // comments and strings stay plain
        {"geometry.c", 3, "<span class=c>/* area and max are named in this comment, <span class=s>\"area\"</span> in "
                          "this string */</span>"},
        // a declaration is a use of the one definition
        {"geometry.h", 7, "<span class=k>int</span> <a href=geometry.c.html#L4>area</a>(<span class=k>const</span> "
                          "<a href=#L5>point_t</a> *p);"},
        // a macro and a function of one name, a static function in two files, overloads: their pages
        {"numbers.c", 1, "<span class=k>int</span> <a href=" + maxPage + ">max</a>("},
        // a header's name is no use of a name
        {"two.c", 1, "<span class=k>#include</span> &lt;one.h>"},
        // a name defined once and used nowhere has no page to lead to
        {"two.c", 3, "<span class=k>int</span> two(<span class=k>void</span>) { <span class=k>return</span> <a href=" + helperPage +
                     ">helper</a>() + <a href=one.c.html#L2>one</a>(); }"},
        {"one.c", 2, "<span class=k>int</span> <a href=" + ("../.site/" + NamePagePath("one")) +
                     ">one</a>(<span class=k>void</span>) { <span class=k>return</span> <a href=" + helperPage +
                     ">helper</a>(); }"},
        {"shapes.cpp", 5, "<span class=k>int</span> use_all() { <a href=#L2>Circle</a> c; <a href=geometry.c.html#L2>shapes_made</a>++; "
                          "<span class=k>return</span> <a href=" + scalePage + ">scale</a>(3) + "
                          "<a href=geometry.c.html#L4>area</a>(<span class=k>nullptr</span>) + "
                          "<a href=geometry.h.html#L6>SHAPE_SQUARE</a>; }"},
    };
    for (const auto& c : cases) {
        const std::string line = Line(c.file, c.line);
        // Only the beginning of the line is compared, as far as the expected text goes, so a case
        // may stop early, as the one for numbers.c does after "max(".
        EXPECT_EQ(line.substr(0, c.shown.size()), c.shown) << c.file << ":" << c.line;
    }
}

TEST_F(TreeSite, UsesLeaveOutDefinitionsAndCountEachLineOnce) {
    // Reads the listed places only; the total is kept apart in `count`, which can be larger than
    // the list.
    const auto placesOf = [&](const char* name) {
        std::vector<std::string> places;
        for (const NameUses::Place& place : uses->Of(Id(name)).first)
            places.push_back(files[place.file] + ":" + std::to_string(place.line));
        return places;
    };
    EXPECT_EQ(placesOf("area"), (std::vector<std::string>{"geometry.h:7", "shapes.cpp:5"}));
    EXPECT_EQ(placesOf("helper"), (std::vector<std::string>{"one.c:2", "two.c:3"}));
    EXPECT_EQ(placesOf("point_t"), (std::vector<std::string>{"geometry.h:7", "geometry.c:4"}));  // in the order given
    EXPECT_EQ(placesOf("max"), (std::vector<std::string>{"geometry.c:4"}));
    EXPECT_TRUE(placesOf("use_all").empty());
    // One definition and no use leave nothing for a page to show beyond the place itself.
    EXPECT_FALSE(site->HasPage(Id("use_all")));
    EXPECT_TRUE(site->HasPage(Id("helper")));  // defined twice, whether used or not
    EXPECT_TRUE(site->HasPage(Id("GEOMETRY_H")));  // used by the #ifndef before it
    EXPECT_EQ(uses->Of(Id("area")).count, 2u);
}

TEST_F(TreeSite, NamePageShowsDefinitionsThenUsesByFile) {
    // The sources are listed in the order of `files` again, because the site's definitions refer
    // to them by number. Only the path is set here, not the size.
    const DefinitionLines lines(*site, [&] {
        std::vector<TagSource> sources;
        for (const std::string& file : files) sources.push_back({(fs::path(VARNIM_NAMES_TREE) / file).string()});
        return sources;
    }(), 2);
    const std::string up = "src/";  // from the top, the page's base
    const std::string body = NamePageBody(*site, *uses, lines, Id("max"), Style().markup, keywords);
    // The macro comes first because geometry.h is file 0 and numbers.c is file 2. The definition
    // lines are coloured but carry no links on their words, and a single use gets the heading "1
    // use".
    const std::string expected =
        "<h2>2 definitions</h2>\n<pre class=definitions>\n"
        "<a href=" + up + "geometry.h.html#L3>src/geometry.h:3</a> <i>macro</i> "
        "<span class=k>#define</span> max(a, b) ((a) > (b) ? (a) : (b))\n"
        "<a href=" + up + "numbers.c.html#L1>src/numbers.c:1</a> <i>function</i> "
        "<span class=k>int</span> max(<span class=k>int</span> a, <span class=k>int</span> b) { "
        "<span class=k>return</span> a > b ? a : b; }\n</pre>\n"
        "<h2>1 use</h2>\n<h3><a href=" + up + "geometry.c.html>src/geometry.c</a></h3>\n"
        "<p class=uses><a href=" + up + "geometry.c.html#L4>4</a></p>\n";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(site->NamePage(Id("max")), ".site/" + NamePagePath("max"));
}

TEST_F(TreeSite, SourcePageListsTheNamesItDefines) {
    const auto defined = DefinedByFile(table, files.size());
    // Element 5 is shapes.cpp. The count is of definitions, not of different names: the two
    // overloads of scale make it 4. A file that defines nothing gets no list at all, not an empty
    // one.
    EXPECT_EQ(DefinedNamesList(*site, defined[5]),
              "<details class=defines open><summary>Defines 4 names</summary> <a href=#L2>Circle</a> "
              "<a href=#L3>scale</a> <a href=#L4>scale</a> <a href=#L5>use_all</a></details>\n");
    EXPECT_EQ(DefinedNamesList(*site, {}), "");
}

TEST(NameUses, KeepsTheFirstUsesInTheOrderOfSourcesWhateverOrderPagesEndIn) {
    NameUses uses(2);
    const std::size_t many = NameUses::kListedUses + 5;
    std::vector<NameUse> late, early;
    for (std::uint32_t line = 1; line <= many; ++line) late.push_back({0, line});
    early.push_back({0, 7});
    early.push_back({1, 3});
    uses.Add(9, late);
    uses.Add(2, early);
    const NameUses::Listed& listed = uses.Of(0);
    // The count takes in uses that are not listed: all of file 9's and the one of file 2.
    EXPECT_EQ(listed.count, many + 1);
    ASSERT_EQ(listed.first.size(), NameUses::kListedUses);
    EXPECT_EQ(listed.first.front(), (NameUses::Place{2, 7}));
    EXPECT_EQ(listed.first.back(), (NameUses::Place{9, static_cast<std::uint32_t>(NameUses::kListedUses - 1)}));
    EXPECT_EQ(uses.Of(1).count, 1u);
}

}  // namespace
