// Parts of the command line that a run through the program shows only in
// part: names in an index page, the order jobs are reported in, and the
// figures of the progress line and the summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cli/content_hash.h"
#include "cli/convert_page.h"
#include "cli/folder.h"
#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/utf8.h"
#include "cli/manifest.h"
#include "cli/page_targets.h"
#include "cli/progress.h"
#include "cli/temporary_file.h"
#include "convert/keyword_set.h"
#include "file/line_buffer.h"
#include "tests/support/test_files.h"

namespace {

// UrlOf works byte by byte and HtmlText character by character. The bytes 83 65 give "%83e" in a
// link, so the link still names the same file, but "&#xFFFD;e" as text, where a byte that belongs
// to no valid sequence gets one replacement character of its own. The colon is escaped in links
// because a relative link such as "i:j.c" would be read as one with the scheme "i".
TEST(IndexPage, NamesAreEscapedForLinksAndText) {
    const struct {
        std::string name;
        std::string url;
        std::string text;
    } cases[] = {
        {"plain/a_b-c.d~e.h", "plain/a_b-c.d~e.h", "plain/a_b-c.d~e.h"},
        {"a b&c<d>\"e'f#g?h%i:j.c", "a%20b%26c%3Cd%3E%22e%27f%23g%3Fh%25i%3Aj.c", "a b&amp;c&lt;d&gt;&quot;e'f#g?h%i:j.c"},
        {"\xC3\xBC", "%C3%BC", "&#xFC;"},                  // two bytes
        {"\xE3\x83\x86", "%E3%83%86", "&#x30C6;"},         // three
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80", "&#x1F600;"},  // four
        {"\x83\x65", "%83e", "&#xFFFD;e"},                  // Shift-JIS: no UTF-8
        {"\xC0\xAF", "%C0%AF", "&#xFFFD;&#xFFFD;"},         // an overlong '/'
        {"\xED\xA0\x80", "%ED%A0%80", "&#xFFFD;&#xFFFD;&#xFFFD;"},  // a surrogate
        {"\xE3\x83", "%E3%83", "&#xFFFD;&#xFFFD;"},         // cut short
        {"tab\there\x7F", "tab%09here%7F", "tab&#xFFFD;here&#xFFFD;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlOf(c.name), c.url) << c.name;
        EXPECT_EQ(HtmlText(c.name), c.text) << c.name;
    }
}

// The rows place the first bad or multi-byte sequence before, across and after whole runs of
// ASCII, so that a check which skips ASCII in runs and one which steps through bytes are both held
// to the same answer. The empty text counts as UTF-8.
TEST(IndexPage, Utf8IsTheWholeTextOrNot) {
    // Seventy letters are two runs of 32 and a tail of 6. With 31 of them in front, the two bytes
    // of C3 BC lie at offsets 31 and 32, one on each side of the boundary.
    const std::string ascii(70, 'a');
    const struct {
        std::string text;
        bool utf8;
    } cases[] = {
        {"", true},
        {ascii, true},
        {ascii.substr(0, 31) + "\xC3\xBC" + ascii, true},  // across a run of 32
        {ascii.substr(0, 40) + "\xE9" + ascii, false},      // latin-1, after a run of ASCII
        {ascii + "\xF0\x9F\x98\x80", true},
        {ascii + "\xE3\x83", false},                        // cut short at the end
        {ascii + "\xC0\xAF", false},                        // overlong
        {ascii + "\xED\xA0\x80" + ascii, false},           // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

// The expected value comes from IsUtf8 on the whole text, which the test above holds to fixed
// answers. A check that judged each piece alone would fail here: "a C3 BC" cut after the C3 is two
// invalid pieces but one valid text.
TEST(Utf8Check, SaysWhatIsUtf8OfThePiecesJoinedWhereverTheyAreCut) {
    // Among the invalid texts are F4 90 80 80, which would stand for a code point just past
    // U+10FFFF, and E3 83 E3 83 BC, a sequence cut short by a complete one, where the second E3
    // must not be taken as a continuation byte.
    const std::string texts[] = {"", "a\xC3\xBC", "\xE9t\xE9", "\xF0\x9F\x98\x80\xE8\xA1\xA8", "x\xE3\x83", "\xE3\x83x",
                                 "\xC0\xAF", "\xED\xA0\x80", "\x80\x80", "\xF4\x90\x80\x80", "\xE3\x83\xE3\x83\xBC"};
    for (const std::string& text : texts) {
        // The cut runs from 0 up to and including the size, so the first or the second piece is
        // empty at the ends. An empty piece must change nothing, even in the middle of a sequence.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            Utf8Check check;
            check.Add(std::string_view(text).substr(0, cut));
            check.Add(std::string_view(text).substr(cut));
            EXPECT_EQ(check.Valid(), IsUtf8(text)) << text << " cut at " << cut;
        }
        Utf8Check bytes;
        // The view points at the loop's own copy of the byte, which ends with the iteration. What
        // the check needs of earlier bytes it therefore has to keep itself, not as a view of them.
        for (const char c : text) bytes.Add({&c, 1});
        EXPECT_EQ(bytes.Valid(), IsUtf8(text)) << text << " a byte at a time";
    }
}

// Entries go in unsorted and come out by folder, then by name: pages in no folder under "./"
// first, then a/, then b/ with x.c before z.c although z.c was given first. The totals are 1+2+3+4
// = 10, for bytes and for lines.
TEST(IndexPage, GroupsByFolderInNameOrder) {
    const std::string page = IndexPage({{"b/z.c.html", "z.c", 1, 1}, {"top.c.html", "top.c", 2, 2},
                                        {"a/y.c.html", "y.c", 3, 3}, {"b/x.c.html", "x.c", 4, 4}});
    std::vector<std::size_t> at;
    for (const char* part : {"<h2>./</h2>", "top.c", "<h2>a/</h2>", "y.c", "<h2>b/</h2>", "x.c", "z.c"}) {
        at.push_back(page.find(part));
        // A part that is missing must fail here: find gives npos, the largest value, and as the
        // last position that would still count as sorted below.
        EXPECT_NE(at.back(), std::string::npos) << part;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << page;
    EXPECT_NE(page.find("4 pages"), std::string::npos);
    EXPECT_NE(page.find("10 bytes, 10 lines"), std::string::npos);
}

TEST(IndexPage, CountsOnePageAsOne) {
    const std::string page = IndexPage({{"a.c.html", "a.c", 1, 1}});
    // The closing tag is part of what is searched for, since a bare "1 page" would also be found
    // within "1 pages".
    EXPECT_NE(page.find("<title>Varnim: 1 page</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h1>1 page</h1>"), std::string::npos) << page;
}

// Tab and newline separate the fields and the entries of the text, and '%' starts an escape, so a
// name that holds them comes back unchanged only if all three are escaped. The round trip goes
// through Merge, Text and Parse, and then compares the fields of each entry.
TEST(Manifest, KeepsAnyNameOnItsLineAndReadsItBack) {
    Manifest written;
    // Sources below a folder, or not; made as the entry with a source before, or not.
    const SharedText options(std::string("--css --from=cp932"));
    written.Merge({{"b/x.c.html", "src/b/x.c", HashOfBytes("int a;\n"), 14, 2, options, HashOfBytes("int\n"), {1, 2, 3, 4, 0644}},
                   {"b/y.c.html", "src/b/y.c", HashOfBytes("int b;\n"), 15, 3, options, HashOfBytes("int\n")},
                   {"b/index.html"},
                   {"b/z.c.html", "elsewhere/%z.c", {}, 1, 1, options, HashOfBytes("int\n")},
                   {"b/zz.c.html", "other/b/zz.c", {}, 1, 1, std::string("--css"), {}},
                   {"c.c.html", std::string(257, 'f') + "/c.c"},
                   {"README", "src/README"},
                   {"a\tb\nc%d\x01\x7F\xC3\xBC.c.html", "src/a\tb\nc%d\x01\x7F\xC3\xBC.c"},
                   {"index.html"}});
    // The two folder lines are those of src/ and other/, where the source is the folder followed
    // by the page's path less its suffix: src/ and b/x.c for b/x.c.html. The folder of 257 letters
    // is past the 256 bytes that Parse accepts for one, so its source has to stand in the entry
    // itself.
    const std::string text = written.Text();
    // The first line, one a folder of sources and one an entry.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 9) << text;
    Manifest read;
    std::string error;
    ASSERT_TRUE(read.Parse(text, error)) << error;
    // Equal counts, together with each written path being found, leave no room for an extra entry
    // in the list read back.
    ASSERT_EQ(read.Entries().size(), written.Entries().size());
    for (const auto& entry : written.Entries()) {
        const ManifestEntry* found = read.Find(entry.path);
        // This one must stop the test, because the pointer is used in the lines that follow.
        ASSERT_NE(found, nullptr) << entry.path;
        EXPECT_EQ(found->source, entry.source);
        EXPECT_EQ(found->sourceHash, entry.sourceHash);
        EXPECT_EQ(found->size, entry.size);
        EXPECT_EQ(found->lines, entry.lines);
        EXPECT_EQ(found->options, entry.options);
        EXPECT_EQ(found->keywordsHash, entry.keywordsHash);
        EXPECT_EQ(found->stamp, entry.stamp);
    }
}

TEST(Manifest, EntriesThatLeadOutOfTheFolderAreRefused) {
    // An entry of this form has seven fields: path, source, source hash, size, lines, options and
    // keywords hash. The path is judged after its escapes are undone, which is why "%2E%2E/x.html"
    // is refused just as "../x.html" is.
    const std::string first = "varnim manifest 1\n";
    // This form has 13 fields and lines "/", tab, folder in its head. The second field of an entry
    // counts these folders from 0: with one folder, "1" names none, and "0" needs a path with a
    // suffix to take off. A "%" for the options takes them from an earlier entry that has a
    // source.
    const std::string third = "varnim manifest 3\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {first + "../x.html\ts\t\t1\t1\t\t\n", "line 2: a path that is not plain and relative"},
        {first + "a/../../x.html\ts\t\t1\t1\t\t\n", "line 2: a path that is not plain and relative"},
        {first + "%2E%2E/x.html\ts\t\t1\t1\t\t\n", "line 2: a path that is not plain and relative"},
        {first + "/etc/x\ts\t\t1\t1\t\t\n", "line 2: a path that is not plain and relative"},
        {first + "a//x.html\ts\t\t1\t1\t\t\n", "line 2: a path that is not plain and relative"},
        {first + "\ts\t\t1\t1\t\t\n", "line 2: a path that is not plain and relative"},
        {first + "x.html\ts\t\t1\t1\t\n", "line 2: not an entry of 7 fields"},
        {first + "x.html\ts\tzz\t1\t1\t\t\n", "line 2: a hash that is not hex"},
        {first + "x.html\ts\t0123\t1\t1\t\t\n", "line 2: a hash that is not hex"},  // too short
        {first + "x.html\ts\t\t-1\t1\t\t\n", "line 2: a size or line count that is no number"},
        {first + "x.html\ts%4\t\t1\t1\t\t\n", "line 2: a source that is not escaped"},
        {first + "x.html\ts\t\t1\t1\t\t", "line 2: cut short"},
        {"", "line 1: not a varnim manifest"},
        {"varnim manifest 4\n", "line 1: not a varnim manifest"},
        {third + "/\tsrc/\nx.c.html\t1\t\t\t1\t1\t\t\t0\t0\t0\t0\t0\n", "line 3: a source folder that the head does not name"},
        {third + "/\tsrc/\nx\t0\t\t\t1\t1\t\t\t0\t0\t0\t0\t0\n", "line 3: a source named by a path without a suffix"},
        {third + "/\ts%4\n", "line 2: a source folder that is not escaped or longer than 256 bytes"},
        {third + "/\t" + std::string(257, 's') + "\n", "line 2: a source folder that is not escaped or longer than 256 bytes"},
        {third + "/\tsrc/", "line 2: cut short"},
        {third + "x.c.html\t\ts\t\t1\t1\t%\t\t0\t0\t0\t0\t0\n", "line 2: made as no entry before it"},
        {third + "x.c.html\t\ts\t\t1\t1\t\t\t0\t0\t0\t0\n", "line 2: not an entry of 13 fields"},
    };
    // Each text gets a manifest of its own, so nothing read before a refusal reaches the next row.
    // The whole message is compared, its line number included, and the head's lines count towards
    // that number.
    for (const auto& c : cases) {
        Manifest manifest;
        std::string error;
        EXPECT_FALSE(manifest.Parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A page made with other flags is another page: every choice of the format
// is told apart in what the manifest keeps of it.
TEST(Manifest, EveryChoiceOfTheFormatIsRecorded) {
    // Lambdas without a capture convert to plain function pointers, so the changes fit in one
    // list. Each is applied to a default format of its own. A choice added to PageFormat is held
    // to this test only once it has a row here.
    const std::vector<void (*)(PageFormat&)> changes{
        [](PageFormat& f) { f.page.breakTag = true; },
        [](PageFormat& f) { f.page.lineEnd = LineEnd::lf; },
        [](PageFormat& f) { f.page.lineEnd = LineEnd::none; },
        [](PageFormat& f) { f.page.htmlPage = false; },
        [](PageFormat& f) { f.encoding = "cp932"; },
        [](PageFormat& f) { f.page.charset = "utf-8"; },
        [](PageFormat& f) { f.page.lineNumbers = true; },
        [](PageFormat& f) { f.page.css = true; },
        [](PageFormat& f) { f.page.css = true, f.page.styleSheet = "/v.css"; },
        [](PageFormat& f) { f.compilerRules = true; },
    };
    // The first text is that of the untouched format, so a change that leaves no trace is caught
    // as well as two that look alike. Ten changes and the default make 11 texts and 55 pairs.
    std::vector<std::string> texts{FormatText(PageFormat{})};
    for (const auto& change : changes) {
        PageFormat format;
        change(format);
        texts.push_back(FormatText(format));
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]) << i << " and " << j;
}

// Pieces of a large list are read on threads of their own: what an entry
// takes from the one before may lie in another piece, and lines out of
// order still give the list in order.
TEST(Manifest, ALargeListReadsTheSameOnOneThreadOrMany) {
    // A hundred files share a folder, and runs of 500 entries with a source alternate with runs of
    // 500 without. The entry that a line takes its options from can thus be hundreds of lines
    // back.
    std::vector<ManifestEntry> entries;
    const SharedText options(std::string("--css --site"));
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        // The numbers are padded with zeros so that the order of the names is the order of the
        // numbers: 1234 gives "d012/f01234.c".
        std::snprintf(name, sizeof name, "d%03d/f%05d.c", i / 100, i);
        if (i % 1000 < 500)
            entries.push_back({std::string(name) + ".html", "src/" + std::string(name), HashOfBytes(name), 1, 1, options,
                               HashOfBytes("int\n"), {1, 2, 3, 4, 0644}});
        else
            entries.push_back({std::string(name) + ".html"});  // runs of files of no source between
    }
    Manifest written;
    written.Merge(entries);
    const std::string text = written.Text();
    // The bound is 4 * 2^18 bytes, that is 1 MiB. A shorter list might be read as a single piece,
    // and the comparison of thread counts below would then show nothing.
    ASSERT_GT(text.size(), std::size_t{4} << 18) << "a list of several pieces";
    // The lines after the first entry backwards: each is still made as the
    // one with a source before it, the first entry, which gives its own.
    const std::size_t secondEntry = text.find('\n', text.find("\nd000/") + 1) + 1;
    // The lines are kept with their newlines, so that they can be joined again in any order
    // without further work.
    std::vector<std::string> lines;
    // This relies on the text ending in a newline. Without one, find would give npos at the last
    // line, npos + 1 is 0, and the loop would start over from the top.
    for (std::size_t from = secondEntry; from < text.size(); from = text.find('\n', from) + 1)
        lines.push_back(text.substr(from, text.find('\n', from) + 1 - from));
    // The head and the first entry keep their place: a list has to start with its first line, and
    // the entries that say "as before" need one with a source ahead of them.
    std::string backwards = text.substr(0, secondEntry);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) backwards += *line;
    for (const std::string& list : {text, backwards}) {
        // One thread and eight must give the same entries for both orders of the lines, and the
        // same as the list they were written from.
        for (const unsigned threads : {1u, 8u}) {
            Manifest read;
            std::string error;
            ASSERT_TRUE(read.Parse(list, error, Manifest::Kind::manifest, threads)) << error;
            EXPECT_TRUE(read.Entries() == written.Entries()) << threads << " threads";
        }
    }
    // One that takes from an entry before it, where no entry before has a source.
    std::string orphan = "varnim manifest 3\n";
    for (int i = 0; i < 20000; ++i) orphan += "own" + std::to_string(i) + ".js\t\t\t\t0\t0\t\t\t0\t0\t0\t0\t0\n";
    orphan += "x.c.html\t\tx.c\t\t1\t1\t%\t\t0\t0\t0\t0\t0\n";
    Manifest read;
    std::string error;
    EXPECT_FALSE(read.Parse(orphan, error, Manifest::Kind::manifest, 8));
    EXPECT_EQ(error, "line 20002: made as no entry before it");
}

// The last entry of a path wins wherever the duplicate comes from: within one parsed text, between
// the list and what is merged into it, and within one call of Merge, as "c2" over "c". The list
// stays in order of path.
TEST(Manifest, LaterEntriesReplaceEarlierOnes) {
    Manifest manifest;
    std::string error;
    ASSERT_TRUE(manifest.Parse("varnim manifest 1\nb.html\told\t\t1\t1\t\t\nb.html\tnew\t\t2\t2\t\t\n", error)) << error;
    ASSERT_EQ(manifest.Entries().size(), 1u);
    EXPECT_EQ(manifest.Entries()[0].source, "new");
    manifest.Merge({{"c.html", "c"}, {"a.html", "a"}, {"b.html", "newer"}, {"c.html", "c2"}});
    std::vector<std::string> listed;
    for (const auto& entry : manifest.Entries()) listed.push_back(entry.path + "=" + entry.source);
    EXPECT_EQ(listed, (std::vector<std::string>{"a.html=a", "b.html=newer", "c.html=c2"}));
    // A journal's last line, cut short by an end of its run, is dropped.
    ASSERT_TRUE(manifest.Parse("d.html\td\t\t1\t1\t\t\ne.ht", error, Manifest::Kind::journal)) << error;
    // The journal needs no first line, and reading it starts the list afresh: none of the three
    // entries merged above is left.
    ASSERT_EQ(manifest.Entries().size(), 1u);
    EXPECT_EQ(manifest.Entries()[0].path, "d.html");
}

// Below walks a path step by step from an open folder and, where asked to, makes the steps that
// are missing. A link on the way ends the walk with an error even if it leads to an existing
// folder, and so does a "..", whatever it would lead to.
TEST(Folder, StepsBelowItNeverFollowALink) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "top/real");
    std::filesystem::create_directories(dir / "elsewhere");
    // The target of a relative link counts from the folder that holds the link, here top, so this
    // one leads to the folder beside it.
    std::filesystem::create_directory_symlink("../elsewhere", dir / "top/linked");
    WriteFile(dir / "top/file", "");
    Folder top;
    // Open returns an error code, which is false when there was none.
    ASSERT_FALSE(Folder::Open(dir / "top", top));
    const struct {
        const char* below;
        bool make;
        std::errc error;  // {} for none
    } cases[] = {
        {"real", false, {}},
        {"real/new/deeper/", true, {}},
        {"missing", false, std::errc::no_such_file_or_directory},
        {"linked", false, std::errc::too_many_symbolic_link_levels},
        {"linked/x", true, std::errc::too_many_symbolic_link_levels},
        {"file/x", true, std::errc::not_a_directory},
        {"real/../linked", false, std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        Folder below;
        // The numbers are compared, so a default errc, which is 0, stands for success.
        EXPECT_EQ(top.Below(c.below, c.make, below).value(), static_cast<int>(c.error)) << c.below;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "top/real/new/deeper"));
    // The row "linked/x" asks for missing folders to be made. Had the link been followed, an x
    // would now be here.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

// The hash that a page gives of its source is of every byte of it: those
// after a Ctrl-Z (where the page ends) and past a read's end, read as they
// are or transcoded.
TEST(ConvertPage, HashesEveryByteOfTheSource) {
    ScratchDir dir;
    const KeywordSet keywords;
    const OutputTarget target{RunFiles{}};
    // The literal of ended.c is split after \x1a because a hex escape takes in every hex digit
    // that follows, and the "af" of "after" would become part of it. In long.c the Ctrl-Z lies 17
    // bytes past the first chunk and eight whole chunks follow it, so the hash must go on well
    // after the page has ended.
    const struct {
        std::string name;
        std::string bytes;
        std::string encoding;
    } cases[] = {
        {"empty.c", "", ""},
        {"ended.c", "int a;\x1a" "after the end\n", ""},
        {"long.c", std::string(LineBuffer::kChunk + 17, 'x') + "\x1a" + std::string(8 * LineBuffer::kChunk, 'y'), ""},
        {"latin1.c", "caf\xe9\x1a" "\xe9\n", "latin1"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        PageTarget page = PageAt(dir / (c.name + ".html"));
        page.hashSource = true;
        PageFormat format;
        format.encoding = c.encoding;
        const PageResult result = ConvertPage(dir / c.name, &page, format, keywords, target);
        EXPECT_TRUE(result.written) << c.name << ": " << result.messages;
        // The hash is of the bytes as they lie in the file, also where the page is made from
        // transcoded text. Both sides are turned into hex so that a failure prints something
        // readable.
        EXPECT_EQ(HexOf(result.sourceHash), HexOf(HashOfBytes(c.bytes))) << c.name;
    }
}

// The number of the run is what stands between the prefix and the second dash. Zero is the answer
// for a name of another shape, so a name with run 0 is not counted as one of a run either. Both
// numbers must be whole and nothing may follow ".tmp".
TEST(TemporaryFile, NamesOfARunAreKnownByTheirShape) {
    const struct {
        const char* name;
        long run;
    } cases[] = {{".varnim-123-0.tmp", 123}, {".varnim-7-99.tmp", 7},   {".varnim-123.tmp", 0},
                 {".varnim--1-0.tmp", 0},    {".varnim-0-1.tmp", 0},    {".varnim-12-.tmp", 0},
                 {"varnim-1-2.tmp", 0},      {".varnim-1-2.tmp.x", 0}, {".varnim-1x-2.tmp", 0}};
    for (const auto& c : cases) EXPECT_EQ(RunOfTemporaryName(c.name), c.run) << c.name;
}

TEST(RunJobs, EachJobOnceByItsBatchReportedInOrder) {
    // A batching lists where each batch ends. {3, 4, 50, 51, 200} means the jobs 0 to 2, 3, 4 to
    // 49, 50 and 51 to 199, so batches of one job stand between long ones. The empty list is a run
    // without jobs.
    const std::vector<std::size_t> batchings[] = {{}, {1}, {3, 4, 50, 51, 200}};
    // Sixty-four threads are more than the five batches, so some of them can find nothing to do.
    for (const unsigned threads : {1u, 3u, 64u}) {
        for (const auto& batchEnds : batchings) {
            const std::size_t count = batchEnds.empty() ? 0 : batchEnds.back();
            std::vector<std::atomic<int>> worked(count);
            // This needs no lock: each job writes the one element that is its own, and the
            // elements are read after RunJobs has returned.
            std::vector<std::thread::id> worker(count);
            std::vector<std::size_t> reported;
            std::atomic<int> reporting{0};
            RunJobs(
                batchEnds, threads,
                [&](std::size_t i) {
                    // Later jobs finish first now and then.
                    std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 7 * 100));
                    ++worked[i];
                    worker[i] = std::this_thread::get_id();
                },
                [&](std::size_t i) {
                    // The counter is above 1 if a second report starts before the first has ended.
                    // The list of reported jobs is a plain vector and depends on this too.
                    EXPECT_EQ(++reporting, 1) << "two reports at once";
                    EXPECT_EQ(worked[i], 1) << "reported before its work";
                    reported.push_back(i);
                    --reporting;
                });
            std::vector<std::size_t> inOrder(count);
            for (std::size_t i = 0; i < count; ++i) inOrder[i] = i;
            EXPECT_EQ(reported, inOrder) << threads << " threads, " << count << " jobs";
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(worked[i], 1) << i;
            // The step reads the end of the batch just checked as the start of the next one and
            // moves on: after the batch that ends at 4, start is 4 and the jobs 4 to 49 follow.
            // All jobs of a batch must have run on the thread of its first.
            for (std::size_t b = 0, start = 0; b < batchEnds.size(); start = batchEnds[b++])
                for (std::size_t i = start; i < batchEnds[b]; ++i) EXPECT_EQ(worker[i], worker[start]) << "batch " << b;
        }
    }
}

TEST(ForEachJob, EachNumberOnce) {
    // The counts include none at all, and one just below and one just above 1024.
    for (const std::size_t count : {0u, 1u, 1023u, 1025u, 5000u}) {
        std::vector<std::atomic<int>> worked(count);
        ForEachJob(count, 4, [&](std::size_t i) { ++worked[i]; });
        // Counting the ones catches both errors: a job left out holds 0, one done twice holds 2,
        // and either makes the count too small.
        EXPECT_EQ(std::count(worked.begin(), worked.end(), 1), static_cast<std::ptrdiff_t>(count)) << count;
    }
}

// The threads kept for a run's steps serve one step at a time, of any
// width, each on as many threads as come before the calling one is done; a
// step within a step, or one started beside it, has threads of its own.
TEST(OnThreads, StepsWithinAndBesideStepsRunOnUpToTheirThreads) {
    // The widths go up and down, so that a wide step comes after a narrow one and a narrow one
    // after a wide one.
    for (const unsigned threads : {2u, 64u, 3u, 1u}) {
        std::atomic<unsigned> calls{0}, within{0}, waiting{threads};
        OnThreads(threads, [&] {
            ++calls;
            OnThreads(3, [&] { ++within; });
            // The first calls wait a moment for the others, so that all take part.
            --waiting;
            // The wait is bounded at 2000 sleeps of 100 microseconds, at least 0.2 seconds in all.
            // If a thread never comes, the check below fails and the test does not hang.
            for (int spin = 0; waiting > 0 && spin < 2000; ++spin) std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
        EXPECT_EQ(calls, threads);
        // Each inner step runs on at least the thread that started it and on at most three. With
        // 64 outer calls, that makes 64 to 192 inner ones.
        EXPECT_GE(within, calls);
        EXPECT_LE(within, 3 * calls);
    }
    std::atomic<int> worked{0};
    {
        const auto steps = [&] {
            for (int step = 0; step < 50; ++step) ForEachJob(100, 4, [&](std::size_t) { ++worked; });
        };
        // Both threads are joined where this block ends, so the count below is read after the last
        // step: twice 50 steps of 100 jobs.
        std::jthread one(steps), other(steps);
    }
    EXPECT_EQ(worked, 2 * 50 * 100);
}

// An exception in a job ends its thread's share and reaches the caller once
// every thread is done; the jobs after it are not reported.
TEST(RunJobs, AnExceptionInAJobReachesTheCaller) {
    for (const unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> reported;
        std::atomic<int> worked{0};
        EXPECT_THROW(RunJobs(
                         EvenBatches(100, 10), threads,
                         [&](std::size_t i) {
                             if (i == 42) throw std::bad_alloc();
                             ++worked;
                         },
                         [&](std::size_t i) { reported.push_back(i); }),
                     std::bad_alloc)
            << threads << " threads";
        // Reports come in order and job 42 never gets done, so at most the jobs 0 to 41 are
        // reported. Fewer are allowed, because how far the others got when the exception ended the
        // run depends on the threads.
        EXPECT_LE(reported.size(), 42u);
        for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], i);
    }
}

// Scrambled, in order already, in order but turned about a third of the
// way (each part in order, not the parts), in order but for the last.
TEST(SortOnThreads, SortsAsStdSortWhateverTheNumberOfPartsAndTheOrderBefore) {
    const std::vector<void (*)(std::vector<std::uint32_t>&)> shapes{
        [](std::vector<std::uint32_t>&) {},
        [](std::vector<std::uint32_t>& items) { std::sort(items.begin(), items.end()); },
        [](std::vector<std::uint32_t>& items) {
            std::sort(items.begin(), items.end());
            // Of 12305 items, the one at 4101 becomes the first. Both parts are still sorted, but
            // the larger items now come before the smaller ones.
            std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() / 3), items.end());
        },
        [](std::vector<std::uint32_t>& items) {
            std::sort(items.begin(), items.end());
            // Zero is the smallest value there can be, so the last item belongs at the front. The
            // empty list has no last item to set.
            if (!items.empty()) items.back() = 0;
        },
    };
    // Five items are fewer than the 7 and 16 threads asked for, and the two large counts do not
    // divide evenly among the threads.
    for (const std::size_t count : {0u, 5u, 4096u * 3 + 17, 4096u * 7 + 1}) {
        for (std::size_t shape = 0; shape < shapes.size(); ++shape) {
            for (const unsigned threads : {1u, 3u, 7u, 16u}) {
                std::vector<std::uint32_t> items(count);
                // Multiplying by a large odd number scatters the items the same way on each run.
                // The remainder leaves only 1000 different values, so the larger lists are full of
                // duplicates.
                for (std::size_t i = 0; i < count; ++i) items[i] = static_cast<std::uint32_t>(i * 2654435761u % 1000);
                shapes[shape](items);
                std::vector<std::uint32_t> sorted = items;
                std::sort(sorted.begin(), sorted.end());
                SortOnThreads(items, threads, std::less<>());
                EXPECT_EQ(items, sorted) << count << " items of shape " << shape << " on " << threads << " threads";
            }
        }
    }
}

// A clock that stands still until the test moves it.
class TestClock {
public:
    Progress::Clock::time_point Now() const { return m_now; }
    void Pass(double seconds) {
        // The cast turns fractional seconds into the clock's own ticks. Adding them directly would
        // not compile where those ticks are whole numbers.
        m_now += std::chrono::duration_cast<Progress::Clock::duration>(std::chrono::duration<double>(seconds));
    }

private:
    Progress::Clock::time_point m_now{};
};

constexpr std::uint64_t kMiB = 1024 * 1024;

// The rate is the bytes done over the time since the start, and the time left is the remaining
// bytes over that rate: 1 MiB in 2 s is 0.5 MiB/s, and the other 3 MiB take 6 s. With no bytes
// done there is no rate to divide by, and with all done nothing remains, so neither line ends in a
// time left.
TEST(Progress, LineShowsWhatIsDoneAndTheTimeLeftAtTheRateSoFar) {
    const struct {
        std::size_t files;
        std::uint64_t bytes;
        std::vector<std::uint64_t> done;  // the files done, by their bytes
        double seconds;
        std::string line;
    } cases[] = {
        {4, 4 * kMiB, {}, 0, "varnim: 0/4 files, 0.0/4.0 MiB, 0.0 MiB/s"},
        {4, 4 * kMiB, {}, 3, "varnim: 0/4 files, 0.0/4.0 MiB, 0.0 MiB/s"},
        {4, 4 * kMiB, {kMiB}, 2, "varnim: 1/4 files, 1.0/4.0 MiB, 0.5 MiB/s, 0:06 left"},
        {4, 4 * kMiB, {kMiB, 2 * kMiB}, 2, "varnim: 2/4 files, 3.0/4.0 MiB, 1.5 MiB/s, 0:01 left"},
        {2, 62 * kMiB, {2 * kMiB}, 1, "varnim: 1/2 files, 2.0/62.0 MiB, 2.0 MiB/s, 0:30 left"},
        {2, 3601 * kMiB, {kMiB}, 1, "varnim: 1/2 files, 1.0/3601.0 MiB, 1.0 MiB/s, 1:00:00 left"},
        {2, 2 * kMiB, {kMiB, kMiB}, 4, "varnim: 2/2 files, 2.0/2.0 MiB, 0.5 MiB/s"},
    };
    for (const auto& c : cases) {
        TestClock clock;
        // Progress gets its clock as a function, and this one reads the test's clock by reference,
        // so that time passed after the construction is seen.
        Progress progress(false, c.files, c.bytes, [&] { return clock.Now(); });
        for (const std::uint64_t bytes : c.done) progress.Done(bytes);
        // Time moves after the files are done, so the rate has to be worked out when the line is
        // asked for, not when a file ends.
        clock.Pass(c.seconds);
        EXPECT_EQ(progress.Line(), c.line);
    }
}

// The number of pages written is given by the caller, apart from what Done has counted. All three
// files are done here, so the 4 MiB over 8 s count in full although just one page was written.
TEST(Progress, SummaryCountsThePagesWrittenNotTheFilesDone) {
    TestClock clock;
    Progress progress(false, 3, 4 * kMiB, [&] { return clock.Now(); });
    progress.Done(kMiB);
    progress.Done(kMiB);
    progress.Done(2 * kMiB);
    clock.Pass(8);
    EXPECT_EQ(progress.Summary(1), "varnim: 1 of 3 pages written, 4.0 MiB in 8.0 s (0.5 MiB/s)\n");
}

}  // namespace
