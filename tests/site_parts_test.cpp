// The parts of a site that its pages in Chromium show only in part: where
// an #include leads, the links put into converted lines, the folders'
// order and figures, the search's pieces, a big page's parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/convert_page.h"
#include "cli/site/include_links.h"
#include "cli/site/plain_page.h"
#include "cli/site/search_pieces.h"
#include "cli/site/site_pages.h"
#include "cli/transcoder.h"
#include "cli/utf8.h"
#include "convert/document_style.h"
#include "convert/keyword_set.h"
#include "convert/stream_converter.h"
#include "file/stdio_file.h"
#include "tests/support/test_files.h"

namespace {

// Each ".." takes back the folder before it, and a path with none left to take back gives no
// value. In "a/../../b.h" the first ".." drops "a" and the second finds nothing, so there is no
// result. An empty path is different: it gives a value, the empty string.
TEST(NormalPath, DropsDotsAndClimbsNoHigherThanTheTop) {
    const struct {
        const char* path;
        const char* normal;  // nullptr: none
    } cases[] = {
        {"a/b.h", "a/b.h"}, {"./a//b.h", "a/b.h"}, {"a/../b.h", "b.h"}, {"a/./c/../b.h", "a/b.h"},
        {"../b.h", nullptr}, {"a/../../b.h", nullptr}, {"", ""},
    };
    for (const auto& c : cases) {
        const auto normal = NormalPath(c.path);
        if (c.normal) {
            // ASSERT rather than EXPECT, since the next line reads the optional's value and must
            // not run without one.
            ASSERT_TRUE(normal) << c.path;
            EXPECT_EQ(*normal, c.normal) << c.path;
        } else {
            EXPECT_FALSE(normal) << c.path;
        }
    }
}

// The cases fix the order of the search: the includer's own folder for quoted names only, then the
// given folders in their order, then any source whose path ends in the name. "local.h" shows why
// the order matters: quoted it is src/local.h, in angle brackets inc/local.h. The last step counts
// only when exactly one path fits, so "twice.h", found below a/ and b/, stays plain text.
TEST(IncludeResolver, LooksBesideThenInTheFoldersThenForTheOneEnding) {
    // The folders are prefixes with their slash, so "" stands for the top of the tree and lets
    // "other/lib/u.h" be found as written.
    const IncludeResolver resolver({"src/main.c", "src/local.h", "src/sys/types.h", "inc/local.h", "inc/lib/u.h",
                                    "other/lib/u.h", "deep/er/only.h", "a/twice.h", "b/twice.h"},
                                   {"inc/", ""});
    const struct {
        const char* included;
        bool quoted;
        const char* found;  // nullptr: plain text
    } cases[] = {
        {"local.h", true, "src/local.h"},   // beside first
        {"local.h", false, "inc/local.h"},  // <...> never beside
        {"lib/u.h", false, "inc/lib/u.h"},  // the first folder given, though another ends so too
        {"other/lib/u.h", true, "other/lib/u.h"},  // the top as a folder
        {"only.h", true, "deep/er/only.h"},        // the one ending
        {"er/only.h", false, "deep/er/only.h"},
        {"r/only.h", true, nullptr},          // an ending is whole names
        {"twice.h", true, nullptr},           // two endings
        {"sys/types.h", false, "src/sys/types.h"},
        {"./local.h", true, "src/local.h"},
        {"../inc/local.h", true, "inc/local.h"},
        {"../../x.h", true, nullptr},
        {"/usr/include/stdio.h", false, nullptr},
        {"stdio.h", false, nullptr},
    };
    for (const auto& c : cases) {
        const auto found = resolver.Resolve("src/main.c", c.included, c.quoted);
        // Both sides fall back to the same word, so that a name that leads nowhere compares as
        // text, and no string is made from a null pointer.
        EXPECT_EQ(found.value_or("(none)"), c.found ? c.found : "(none)") << c.included << (c.quoted ? " quoted" : "");
    }
}

// Lines as the engine writes them for a site: each after its number's mark-up.
std::string Lines(const std::vector<std::string>& code) {
    std::string lines;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // The mark-up before the code ends in "></a>", the same text the tests hand to
        // LinkIncludes to tell it where a line's code begins. The two must change together.
        lines += "<a id=L" + n + " href=#L" + n + "></a>" + code[i] + "\n";
    }
    return lines;
}

// A link goes around the name with its delimiters, and tags inside it stay whole: the keyword span
// around "new" ends up within the link. Where a span starts inside the name and ends after it, as
// with the comment in "x//.h>", a link would cross the span, so the line stays as it is. Entities
// are read as their characters, even "&lt;" with a span around its letters.
TEST(LinkIncludes, LinksTheNameWithItsDelimitersWhereTheMarkupAllows) {
    const IncludeResolver resolver({"dir/main.c", "dir/x.h", "dir/new", "dir/a&b.h"}, {"dir/"});
    const struct {
        std::string line;
        std::string linked;  // the same when it stays as it is
    } cases[] = {
        {"#include <span class=s>\"x.h\"</span>", "#include <span class=s><a href=\"../dir/x.h.html\">\"x.h\"</a></span>"},
        {"  #  include &lt;x.h>", "  #  include <a href=\"../dir/x.h.html\">&lt;x.h></a>"},
        {"<span class=k>#include</span> &lt;<span class=k>new</span>>",
         "<span class=k>#include</span> <a href=\"../dir/new.html\">&lt;<span class=k>new</span>></a>"},
        {"#include &<span class=k>lt</span>;x.h>", "#include <a href=\"../dir/x.h.html\">&<span class=k>lt</span>;x.h></a>"},
        {"#include <span class=s>\"a&amp;b.h\"</span>", "#include <span class=s><a href=\"../dir/a%26b.h.html\">\"a&amp;b.h\"</a></span>"},
        {"#include &lt;x<span class=c>//.h></span>", "#include &lt;x<span class=c>//.h></span>"},  // cut by a comment
        {"#include <span class=s>\"missing.h\"</span>", "#include <span class=s>\"missing.h\"</span>"},
        {"#include x.h", "#include x.h"},
        {"int include;", "int include;"},
        {"#define include <span class=s>\"x.h\"</span>", "#define include <span class=s>\"x.h\"</span>"},
    };
    for (const auto& c : cases) {
        // The second line must come back unchanged, which shows that text put into the first does
        // not upset the lines after it.
        std::string lines = Lines({c.line, "int a;"});
        // The address is the "../" given here, then the path found with its special characters
        // percent-encoded, then ".html": dir/a&b.h becomes ../dir/a%26b.h.html.
        LinkIncludes(lines, "></a>", "dir/main.c", "../", resolver);
        EXPECT_EQ(lines, Lines({c.linked, "int a;"})) << c.line;
    }
}

TEST(LinkIncludes, LeavesADirectiveInsideACommentOfEarlierLines) {
    const IncludeResolver resolver({"main.c", "x.h"}, {});
    const std::vector<std::string> code = {"<span class=c>/* before", "#include \"x.h\"", "*/</span>",
                                           "#include <span class=s>\"x.h\"</span>"};
    std::string lines = Lines(code);
    LinkIncludes(lines, "></a>", "main.c", "", resolver);
    std::vector<std::string> linked = code;
    linked[3] = "#include <span class=s><a href=\"x.h.html\">\"x.h\"</a></span>";
    EXPECT_EQ(lines, Lines(linked));
}

// The sources are given out of order on purpose. Figures count everything below a folder: a/ holds
// y.c (20 bytes, 2 lines) and x/z.h (40 bytes, 4 lines), hence 2 files, 60 bytes and 6 lines. A
// folder with no source of its own, such as c/, is listed too.
TEST(SiteTree, FoldersFirstEachSortedWithTheirFiguresAddedUp) {
    const SiteTree tree({{"b.c", 10, 1}, {"a/y.c", 20, 2}, {"a.c", 30, 3}, {"a/x/z.h", 40, 4}, {"c/d/e.c", 50, 5}});
    std::vector<std::string> folders;
    for (const auto& [path, folder] : tree.Folders()) folders.push_back(path);
    // Keys are whole paths with a closing slash and "" for the top, whereas a folder's own list of
    // sub-folders holds bare names without the slash.
    EXPECT_EQ(folders, (std::vector<std::string>{"", "a/", "a/x/", "c/", "c/d/"}));
    const SiteFolder& top = tree.Folders().at("");
    EXPECT_EQ(top.folders, (std::vector<std::string>{"a", "c"}));
    std::vector<std::string> sources;
    // A folder keeps indexes into Sources(), not paths, so they mean something only together with
    // the tree they came from.
    for (const std::size_t i : top.sources) sources.push_back(tree.Sources()[i].path);
    EXPECT_EQ(sources, (std::vector<std::string>{"a.c", "b.c"}));
    const SiteFolder& a = tree.Folders().at("a/");
    EXPECT_EQ(std::vector<std::uint64_t>({a.files, a.size, a.lines}), std::vector<std::uint64_t>({2, 60, 6}));
    EXPECT_EQ(std::vector<std::uint64_t>({top.files, top.size, top.lines}), std::vector<std::uint64_t>({5, 150, 15}));
    EXPECT_EQ(tree.Folders().at("c/").folders, (std::vector<std::string>{"d"}));
}

// One file name holds characters that are special in URLs, in HTML or in both. The address needs
// percent-encoding and the visible text HTML escapes, and mixing up the two would break the link
// or the page: "%" is %25 in the address but stays "%" in the text.
TEST(FolderPage, LinksEveryEntryAndTheWayUpWithNamesEscaped) {
    const SiteTree tree({{"a b/<&\"%#?>.c", 5, 1}, {"a b/sub/x.h", 7, 2}});
    const std::string page = FolderPage(tree, "a b/", SiteHeading{"top", {"src"}});
    EXPECT_NE(page.find("<title>a b/</title>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"../index.html\">top</a> / <b>a b</b>"), std::string::npos);
    EXPECT_NE(page.find("<link rel=stylesheet href=\"../.varnim/site.css\">"), std::string::npos) << page;
    const std::size_t folder = page.find("<a href=\"sub/index.html\">sub/</a>");
    const std::size_t file = page.find("<a href=\"%3C%26%22%25%23%3F%3E.c.html\">&lt;&amp;&quot;%#?&gt;.c</a>");
    EXPECT_NE(folder, std::string::npos);
    EXPECT_NE(file, std::string::npos);
    EXPECT_LT(folder, file);  // sub-folders first
    EXPECT_EQ(page.find("Published from"), std::string::npos);  // only the top says it
    // The top's figures are the sums over the tree: 5 + 7 = 12 bytes and 1 + 2 = 3 lines.
    EXPECT_NE(FolderPage(tree, "", SiteHeading{"top", {"src", "-x"}}).find("Published from <code>src</code>, <code>-x</code>: 2 files, 3 lines, 12 bytes."),
              std::string::npos);
}

// The trail climbs one "../" for each folder between the page and its target: from a/b/c.h the top
// is two up, a/ is one up, and b/ is the page's own folder. The size is 1536 / 1024 = 1.5 KiB.
TEST(SourcePageHead, NamesThePathItsFiguresAndOnlyTheCharsetAsked) {
    const SiteHeading heading{"linux", {"linux"}};
    const std::string head = SourcePageHead({"a/b/c.h", 1536, 1234}, heading, "utf-8", "\n");
    EXPECT_NE(head.find("<meta charset=\"utf-8\"><meta name=viewport content=\"width=device-width,initial-scale=1\"><title>a/b/c.h</title>"),
              std::string::npos) << head;
    EXPECT_NE(head.find("<a href=\"../../index.html\">linux</a> / <a href=\"../index.html\">a</a> / <a href=\"index.html\">b</a> / <b>c.h</b>"),
              std::string::npos) << head;
    EXPECT_NE(head.find("1,234 lines, 1.5 KiB"), std::string::npos);
    // With an empty charset the whole tag is left out, rather than written with an empty value.
    EXPECT_EQ(SourcePageHead({"x.c", 1, 1}, heading, "", "\n").find("charset"), std::string::npos);
    EXPECT_EQ(head.find("without colors"), std::string::npos);
    // One byte over kPlainPageBytes is enough for the note about colors, which the small source
    // above does not get.
    EXPECT_NE(SourcePageHead({"x.c", kPlainPageBytes + 1, 1}, heading, "", "\n").find("without colors"), std::string::npos);
}

// A tree of folders in folders: the trail shows the first and the last
// folders, each linked right, so that a page's head grows with its depth
// and no faster.
TEST(SourcePageHead, ADeepTrailShowsItsEndsLinkedAndStaysLinear) {
    const SiteHeading heading{"top", {"top"}};
    std::string path;
    for (char c = 'a'; c <= 'n'; ++c) path += std::string(1, c) + "/";  // 14 folders
    const std::string head = SourcePageHead({path + "x.c", 1, 1}, heading, "", "\n");
    const std::string up = [] { std::string up; for (int i = 0; i < 14; ++i) up += "../"; return up; }();
    // From 14 folders down the top is 14 steps up, a/ 13 and b/ 12, so each substr drops three
    // more characters, one "../". After the gap comes f/, the sixth folder, 14 - 6 = 8 steps up.
    // Only c, d and e are left out.
    EXPECT_NE(head.find("<a href=\"" + up + "index.html\">top</a> / <a href=\"" + up.substr(3) + "index.html\">a</a> / <a href=\"" +
                        up.substr(6) + "index.html\">b</a> / &hellip; / <a href=\"../../../../../../../../index.html\">f</a> / "),
              std::string::npos) << head;
    EXPECT_NE(head.find("<a href=\"index.html\">n</a> / <b>x.c</b>"), std::string::npos) << head;
    EXPECT_EQ(head.find(">c</a>"), std::string::npos);
    // Twelve folders are shown whole.
    EXPECT_EQ(SourcePageHead({path.substr(4) + "x.c", 1, 1}, heading, "", "\n").find("&hellip;"), std::string::npos);

    // A link to each folder would need an address as long as the climb to it, so the head would
    // grow with the square of the depth: about four times the size for twice the folders. The
    // bound of twice the size plus 1000 bytes fails if that comes back.
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "d/";
    std::string deeper = deep + deep;
    const std::size_t once = SourcePageHead({deep + "x.c", 1, 1}, heading, "", "\n").size();
    const std::size_t twice = SourcePageHead({deeper + "x.c", 1, 1}, heading, "", "\n").size();
    EXPECT_LT(twice, 2 * once + 1000);
}

// The 600 lines make parts of 250, 250 and 100. Each part states its height in lines and starts
// its counter at the number of lines before it (0, 250, 500), so the numbers run on across parts.
TEST(PlainCode, APlainPageInPartsThatCountOnFromTheLinesBefore) {
    std::string lines;
    for (int n = 1; n <= 600; ++n) lines += "line " + std::to_string(n) + "\n";
    std::string page;
    // The number of lines is given before any line arrives, as a part's opening tag states its
    // height ahead of its code. The third argument may edit lines before they are written and here
    // does nothing; the last receives the page's text.
    PlainCode code(600, "\n", [](std::string&) {}, [&](std::string_view text) { page += text; });
    code.Add(lines);
    code.Finish();
    // Each part's tags and its first line.
    std::vector<std::string> found;
    const std::string_view opening = "<pre class=\"code part\" style=\"contain-intrinsic-size:auto ";
    // The first line end after a match closes the <pre> line and the second ends the part's first
    // line of code, so the piece cut out runs from the height to that line.
    for (std::size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at + 1))
        found.push_back(page.substr(at + opening.size(), page.find('\n', page.find('\n', at) + 1) - at - opening.size()));
    EXPECT_EQ(found, (std::vector<std::string>{"250lh\">\n<code style=\"counter-reset:line 0\">line 1",
                                               "250lh\">\n<code style=\"counter-reset:line 250\">line 251",
                                               "100lh\">\n<code style=\"counter-reset:line 500\">line 501"}));
    // What shows: the lines, each once, in order.
    std::string shown;
    // Skipping from "<" to ">" removes just the tags, because the lines of this test hold neither
    // character.
    for (std::size_t at = 0; at < page.size(); ++at) {
        if (page[at] == '<') at = page.find('>', at);
        else shown += page[at];
    }
    for (std::size_t twice; (twice = shown.find("\n\n")) != std::string::npos;) shown.erase(twice, 1);  // after each <pre>
    EXPECT_EQ(shown, "\n" + lines);

    page.clear();
    // WriteCode puts all lines into one block without parts. The line end given is used after the
    // opening tag only, and the lines keep their own.
    WriteCode(lines, "\r\n", [&](std::string_view text) { page += text; });
    EXPECT_EQ(page, "<pre class=code>\r\n" + lines + "</pre>");
}

// A plain page's lines in parts as they were written from memory, the page's
// lines all converted first.
std::string PartsOf(std::string_view lines) {
    std::string page;
    std::size_t from = 0;
    // The test on `before` lets an empty text through once, which gives a single part of 0 lines.
    // With 500 lines the loop ends after two full parts, without an empty third one; 777 lines
    // give 250, 250, 250 and 27.
    for (std::size_t before = 0; from < lines.size() || before == 0; before += 250) {
        std::size_t to = from;
        std::size_t count = 0;
        // Each line has to end in a line feed: where find has none left it returns npos, and
        // adding 1 would wrap round to 0.
        for (; to < lines.size() && count < 250; ++count) to = lines.find('\n', to) + 1;
        page += "<pre class=\"code part\" style=\"contain-intrinsic-size:auto " + std::to_string(count) +
                "lh\">\n<code style=\"counter-reset:line " + std::to_string(before) + "\">";
        page.append(lines.substr(from, to - from)) += "</code></pre>";
        from = to;
    }
    return page;
}

const IncludeResolver& Resolver() {
    // Both are static so that the reference returned stays good for the whole run, and the paths
    // are declared first so that they exist before the resolver and outlive it.
    static const std::vector<std::string_view> paths = {"src/big.c", "src/x.h", "inc/y.h"};
    static const IncludeResolver resolver(paths, {"inc/"});
    return resolver;
}

// The expected pages and the pages under test both link through this function, so a difference
// between them comes from how the lines were cut up and not from other folders or prefixes.
void Link(std::string& lines) { LinkIncludes(lines, "></a>", "src/big.c", "../", Resolver()); }

// A line of each kind that a plain page's parts hold and its links look at.
std::string MixedLines(std::size_t count) {
    const std::string kinds[] = {"#include \"x.h\"", "  #  include &lt;y.h> // &amp;", "#include \"none.h\"", "int a; b &lt; c;",
                                 "", "#include <a href=#>\"x.h\"</a>"};
    std::string lines;
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        std::string line = kinds[n % std::size(kinds)];
        // Longer than a part holds: the first linked, its rest passed on; the second's directive ends past what is looked at.
        if (n == 300) line = "#include \"x.h\"" + std::string(5 * kIncludeLineBytes, 'w');
        if (n == 400) line = std::string(5 * kIncludeLineBytes, ' ') + "#include \"x.h\"";
        lines += "<a id=L" + number + " href=#L" + number + "></a>" + line + "\n";
    }
    return lines;
}

// The expected page links all the lines at once and then cuts them into parts. PlainCode must give
// the same bytes however its input is split, down to single bytes, where every tag and line end is
// cut apart. The counts cover no lines, one line, exactly full parts (250 and 500) and a last part
// that is not full (777).
TEST(PlainCode, WritesWhatTheWholeLinesWouldGiveInAnyPieces) {
    for (const std::size_t count : {0, 1, 250, 500, 777}) {
        std::string lines = MixedLines(count);
        std::string expected = lines;
        Link(expected);
        expected = PartsOf(expected);
        for (const std::size_t piece : {1, 7, 4096, 1 << 20}) {
            std::string page;
            PlainCode code(count, "\n", Link, [&](std::string_view text) { page += text; });
            for (std::size_t at = 0; at < lines.size(); at += piece) code.Add(std::string_view(lines).substr(at, piece));
            code.Finish();
            EXPECT_EQ(page, expected) << count << " lines in pieces of " << piece;
        }
    }
}

// A source just over the limit: includes in several parts, a long line, tabs
// and escapes, a byte that is no UTF-8 near its end, no line end at its end.
std::string BigSource() {
    std::string source;
    // The loop stops only once the size has passed kPlainPageBytes, so the source always counts as
    // big, whatever that limit is.
    for (int n = 1; source.size() <= kPlainPageBytes; ++n) {
        // Every 97th line is an include: odd multiples (97, 291) are quoted and end in CR LF, even
        // ones (194, 388) are indented, use angle brackets and end in LF.
        if (n % 97 == 0) source += n % 2 ? "#include \"x.h\"\r\n" : "  # include <y.h>\n";
        else source += "int f" + std::to_string(n) + "(void) {\treturn a < b && c; } /* \" */\n";
        if (n == 1000) source += std::string(100000, 'z') + "\n";
    }
    // These last 13 bytes have no line end, and E9 followed by "t" cannot be UTF-8. Code that cuts
    // this tail off has to know its length.
    return source + "\xE9t\xE9 int last;";
}

struct PlainFixture {
    KeywordSet keywords = KeywordSetFromBytes("int\nreturn\nvoid\n").set;
    // Header, footer and color tags are emptied so that the converter puts out just the lines with
    // their number mark-up. That mark-up ends in the "></a>" that Link looks for.
    DocumentStyle style = [] {
        DocumentStyle style = StyleFor(PageOptions{});
        style.header.clear();
        style.footer.clear();
        style.lineEnd = "\n";
        style.markup = Markup{"", "", "", "", "", "", "", "", ""};
        style.lineNumbers = LineNumbers{"<a id=L", " href=#L", "></a>", 0};
        return style;
    }();
    std::string encoding;
    // A stand-alone head that records the two facts a page's head is given, the number of lines
    // and whether the text is UTF-8, so that a wrong value shows up when pages are compared.
    static std::string Head(std::size_t lines, bool utf8) { return std::to_string(lines) + (utf8 ? " utf-8\n" : " bytes\n"); }

    // What the page was when its lines were converted into memory first.
    std::string InMemory(const std::string& source) const {
        std::string lines;
        // The plain way to the same page: convert everything into one string, link it, then cut it
        // into parts. A source with an encoding is turned into UTF-8 first, and Finish has to be
        // called on the transcoder too, for what it may still hold at the end.
        StreamConverter converter(style, keywords, [&lines](std::string_view bytes) { lines += bytes; });
        std::string utf8 = source;
        if (!encoding.empty()) {
            Utf8Transcoder transcoder(encoding);
            utf8 = transcoder.Feed(source);
            utf8 += transcoder.Finish();
        }
        converter.Feed(utf8.data(), utf8.size());
        converter.Finish();
        // The count is final only after the converter's Finish, so the head is made here although
        // it comes first on the page. Transcoded text counts as UTF-8 without a look at its bytes.
        const std::string head = Head(converter.Lines(), !encoding.empty() || IsUtf8(lines));
        Link(lines);
        return head + PartsOf(lines) + SourcePageFoot("\n");
    }

    // The page WritePlainPage writes of the file `source`, `between` its reads.
    std::string Written(const std::string& source, const std::string& page, const std::function<void()>& between) const {
        CStdioFile in;
        CStdioFile out;
        EXPECT_TRUE(in.Open(source, CStdioFile::modeRead));
        EXPECT_TRUE(out.Open(page, CStdioFile::modeCreate));
        // The size is taken before the first read, so it is that of the source before `between`
        // can change it.
        const PlainPage made{style, keywords, encoding, std::filesystem::file_size(source), Head, Link, nullptr};
        ContentHasher hasher;
        WritePlainPage(
            in,
            [&] {
                // This runs after the first read and before the second. Two reads are needed
                // because the head, written first, states the number of lines and whether the text
                // is UTF-8. Rewinding comes last, so that the second read starts at the top of
                // whatever `between` left.
                between();
                in.Rewind();
            },
            made, out, &hasher);
        // Closing comes before the page is read back, so that no bytes are still waiting in the
        // output's buffer.
        out.Close();
        // The digest must be that of the whole file, including bytes that add nothing to the page,
        // such as those after a Ctrl-Z.
        EXPECT_EQ(hasher.Digest(), HashOfBytes(ReadFile(source)));
        return ReadFile(page);
    }
};

TEST(WritePlainPage, WritesWhatTheLinesConvertedInMemoryGave) {
    const ScratchDir scratch;
    const std::string big = BigSource();
    // Cuts the 13 bytes of the tail and two more, which takes the last line end away, then adds
    // two characters of 2 and 3 bytes. The result is valid UTF-8 without a line end, and at three
    // bytes more than the loop in BigSource made it is still over the limit.
    const std::string valid = big.substr(0, big.size() - 15) + "\xC3\xA9\xE8\xA1\xA8";
    const struct {
        std::string source;
        std::string encoding;
    } cases[] = {
        {big, ""},
        {valid, ""},
        {valid + "\n", ""},
        {valid + "\r\n\r", ""},  // a lone CR is a line's byte
        {valid + "\xC3\r\n\xA9\n", ""},
        {big.substr(0, 1000) + "\x1A" + big, ""},  // a Ctrl-Z ends the lines, not the hash
        {valid + "\n\x1A\xFF", ""},
        {big + "\n", "latin1"},
    };
    for (const auto& c : cases) {
        WriteFile(scratch / "big.c", c.source);
        PlainFixture fixture;
        fixture.encoding = c.encoding;
        const std::string page = fixture.Written(scratch / "big.c", scratch / "big.c.html", [] {});
        EXPECT_EQ(page, fixture.InMemory(c.source)) << c.encoding << " " << testing::PrintToString(c.source.substr(c.source.size() - 8));
    }
    const PlainFixture fixture;
    const std::string page = fixture.InMemory(big);
    // The source does not end in a line end, so its last line adds one to the count of line feeds.
    // This and the next check look at the expected page itself, as two pages wrong in the same way
    // would still be equal.
    EXPECT_TRUE(page.starts_with(std::to_string(std::count(big.begin(), big.end(), '\n') + 1) + " bytes\n"));
    EXPECT_NE(page.find("<a href=\"../inc/y.h.html\">&lt;y.h></a>"), std::string::npos);
}

TEST(WritePlainPage, ASourceChangedBetweenItsReadsGivesNoPage) {
    const ScratchDir scratch;
    const std::string source = BigSource();
    const PlainFixture fixture;
    // One change keeps the size, one adds a byte and one takes a byte away. Comparing sizes would
    // miss the first.
    const std::string changes[] = {"x" + source.substr(1), source + "\n", source.substr(0, source.size() - 1)};
    for (const std::string& changed : changes) {
        // Written anew in each round, since the round before left its changed bytes in the file.
        WriteFile(scratch / "big.c", source);
        EXPECT_THROW(fixture.Written(scratch / "big.c", scratch / "big.c.html", [&] { WriteFile(scratch / "big.c", changed); }),
                     SourceChanged);
    }
}

TEST(Figures, GroupedAndSized) {
    EXPECT_EQ(Grouped(0), "0");
    EXPECT_EQ(Grouped(999), "999");
    EXPECT_EQ(Grouped(1000), "1,000");
    EXPECT_EQ(Grouped(55437123), "55,437,123");
    EXPECT_EQ(SizeText(1), "1 byte");
    EXPECT_EQ(SizeText(1023), "1,023 bytes");
    EXPECT_EQ(SizeText(1024), "1 KiB");
    EXPECT_EQ(SizeText(1536), "1.5 KiB");
    EXPECT_EQ(SizeText(1181116006), "1.1 GiB");
}

// Characters above U+FFFF need a surrogate pair: F0 9F 98 80 is U+1F600, less 0x10000 leaves
// 0xF600, whose upper ten bits give d83d and lower ten de00. A byte that is no UTF-8 becomes fffd
// and reading goes on after it, so in the last case the "e" is the letter 0x65 and not part of the
// escape.
TEST(ScriptString, AsciiOnlyWhateverTheName) {
    const struct {
        std::string text;
        std::string script;
    } cases[] = {
        {"a/b.c", "\"a/b.c\""},
        {"q\"b\\s", "\"q\\\"b\\\\s\""},
        {"new\nline\x7f", "\"new\\u000aline\\u007f\""},
        {"\xC3\xBC\xE3\x83\x86", "\"\\u00fc\\u30c6\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"\x83\x65", "\"\\ufffde\""},  // Shift-JIS: no UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptString(c.text), c.script) << c.text;
}

// The entries a sequence of three bytes leads to, read back from the pieces.
std::set<std::string> Holding(const std::vector<SearchPiece>& pieces, const std::vector<std::string>& paths,
                              std::string_view three) {
    const std::string& about = pieces.front().text;
    // The number of pieces is read from the about piece, because GramPiece needs it to tell which
    // file a key went to.
    const auto count = static_cast<std::uint32_t>(std::stoul(about.substr(about.find("pieces:") + 7)));
    // The three bytes make one number, the first one highest: "lib" is 0x6C6962, or 7104866. The
    // casts keep bytes from 0x80 up from turning negative and filling the upper bits. No case is
    // folded here, so callers pass small letters.
    const std::uint32_t key = static_cast<unsigned char>(three[0]) << 16 | static_cast<unsigned char>(three[1]) << 8 |
                              static_cast<unsigned char>(three[2]);
    char name[32];
    std::snprintf(name, sizeof name, "search/g%02x.js", GramPiece(key, count));
    for (const auto& piece : pieces) {
        if (piece.name != name) continue;
        // The line feed in front keeps a key from matching the end of a longer one, as 104866
        // would inside 7104866.
        const std::string opening = "\n" + std::to_string(key) + ":[";
        const std::size_t start = piece.text.find(opening);
        // A piece without the key means that no entry holds the sequence, which is a valid answer.
        // A missing piece is a failure, reported below.
        if (start == std::string::npos) return {};
        const std::size_t first = start + opening.size();
        const std::string list = piece.text.substr(first, piece.text.find(']', first) - first);
        std::set<std::string> found;
        std::uint32_t id = 0;
        for (std::size_t from = 0; from < list.size();) {
            const std::size_t comma = std::min(list.find(',', from), list.size());
            // The list holds each id as its distance from the one before, so they are added up:
            // 3,2,5 stands for the entries 3, 5 and 10. The last number has no comma after it,
            // hence the min above.
            id += static_cast<std::uint32_t>(std::stoul(list.substr(from, comma - from)));
            found.insert(paths[id]);
            from = comma + 1;
        }
        return found;
    }
    ADD_FAILURE() << "no piece " << name;
    return {};
}

// On one thread, in the order they are made.
std::vector<SearchPiece> PiecesOf(const std::vector<std::string>& paths) {
    std::vector<SearchPiece> pieces;
    SearchPieces(paths, 1, {}, [&pieces](SearchPiece piece) { pieces.push_back(std::move(piece)); });
    return pieces;
}

TEST(SearchPieces, EverySequenceLeadsToTheEntriesThatHoldItInAnyCase) {
    std::vector<std::string> paths;
    for (int i = 0; i < 2500; ++i) paths.push_back("dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".c");
    paths.push_back("Include/LIB/util.h");
    paths.push_back("odd <&\"%#?>/x.c");
    const auto pieces = PiecesOf(paths);
    EXPECT_EQ(pieces.front().name, "search/about.js");
    EXPECT_EQ(Holding(pieces, paths, "lib"), (std::set<std::string>{"Include/LIB/util.h"}));
    EXPECT_EQ(Holding(pieces, paths, "<&\""), (std::set<std::string>{"odd <&\"%#?>/x.c"}));
    // The digits must follow "e" directly, so the files are 24, 240 to 249 and 2400 to 2499: 1 +
    // 10 + 100 = 111.
    EXPECT_EQ(Holding(pieces, paths, "e24").size(), 111u);  // file24, file240..249, file1240..1249, ...
    EXPECT_TRUE(Holding(pieces, paths, "zzz").empty());
    // Entries in chunks, in order; a name a URL would change carries its page's address.
    std::vector<std::string> chunks;
    for (const auto& piece : pieces)
        if (piece.name.starts_with("search/p")) chunks.push_back(piece.name);
    EXPECT_EQ(chunks, (std::vector<std::string>{"search/p0.js", "search/p1.js", "search/p2.js"}));
    // The about piece comes first and the three chunks of entries follow, so index 3 is the last
    // chunk, where the path added last stands. The entry is a pair: the name escaped for a script
    // string, then the address percent-encoded.
    EXPECT_NE(pieces[3].text.find("[\"odd <&\\\"%#?>/x.c\",\"odd%20%3C%26%22%25%23%3F%3E/x.c.html\"]"), std::string::npos);
}

}  // namespace
