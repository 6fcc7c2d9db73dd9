// The compiler's rules: each case of real code that the dialog's rules show
// wrong, and two promises held over the bundled examples and generated text:
// no string goes on over a line end that no backslash continues, and no "*/"
// is hidden inside a block comment that goes on past it.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/color_line.h"
#include "convert/document_style.h"
#include "convert/stream_converter.h"
#include "tests/support/reference.h"
#include "tests/support/test_files.h"

namespace {

// The directives are listed with their hash, and the examples expect "# define" and "#  include"
// to be found by the same entries.
constexpr std::string_view kKeywords = "int\nvoid\nreturn\nconst\n#include\n#define\n";

// K opens a keyword, C a comment and G a grey line; F closes any of them. Strings and character
// literals are set in bold instead.
const std::string K = "<font color=#0000FF>";
const std::string C = "<font color=#008000>";
const std::string G = "<font color=#707070>";
const std::string F = "</font>";

struct Line {
    std::string source;
    std::string page;
};

// Consecutive lines of one file.
struct Example {
    const char* name;
    Rules rules;
    // They share one ColorState, so an open comment, string or grey region carries over from one
    // entry to the next.
    std::vector<Line> lines;
};

// Many cases end in an int, which is coloured only if the token before it was closed at the right
// place. A string continued by a backslash leaves its bold open at the line end, while a continued
// line comment closes its font and opens it again on the next line. In a grey region the opening
// marker is not grey yet, but the closing one still is. The table must stay below K, C, G and F,
// because globals of one file are initialised in the order they are written.
const std::vector<Example> kExamples = {
    // A lone quote in a comment (mm/gup.c:105) and in a font's table (lib/fonts/font_*.c).
    {"quote in a block comment", Rules::c,
     {{"/* a \"reference */", C + "/* a \"reference */" + F}, {"int f(void);", K + "int" + F + " f(" + K + "void" + F + ");"}}},
    {"quote between single quotes in a comment", Rules::c,
     {{"\t/* 34 0x22 '\"' */", "    " + C + "/* 34 0x22 '\"' */" + F}, {"\t0x00,", "    0x00,"}}},
    // kernel/audit.c:2102.
    {"double quote as a character", Rules::c,
     {{"if (c == '\"' || c < 0x21)", "if (c == <b>'\"'</b> || c &lt; 0x21)"}, {"return 1;", K + "return" + F + " 1;"}}},
    {"character literals", Rules::c,
     {{"'\\'' '\\\\' 'ab' int", "<b>'\\''</b> <b>'\\\\'</b> <b>'ab'</b> " + K + "int" + F}}},
    {"quoted word in a block comment", Rules::c, {{"/* the \"int\" type */ int", C + "/* the \"int\" type */" + F + " " + K + "int" + F}}},
    {"string ends with its line", Rules::c,
     {{"puts(\"a", "puts(<b>\"a</b>"}, {"int b\");", K + "int" + F + " b<b>\");</b>"}}},
    {"string continued by a backslash", Rules::c,
     {{"puts(\"a\\", "puts(<b>\"a\\"}, {"b\"); int", "b\"</b>); " + K + "int" + F}}},
    {"line comment continued by a backslash", Rules::c,
     {{"x; // a \\", "x; " + C + "// a \\" + F}, {"int b;", C + "int b;" + F}, {"int", K + "int" + F}}},
    {"comment marks in a line comment and a string", Rules::c,
     {{"\"/*\" // /* int", "<b>\"/*\"</b> " + C + "// /* int" + F}, {"int", K + "int" + F}}},
    {"block comments do not nest", Rules::c, {{"/* a /* b */ int", C + "/* a /* b */" + F + " " + K + "int" + F}}},
    {"an end without a start", Rules::c, {{"a */ int", "a */ " + K + "int" + F}}},
    {"/*/ starts a comment only", Rules::c, {{"/*/ int */ int", C + "/*/ int */" + F + " " + K + "int" + F}}},
    // <linux/const.h> on 21,769 pages.
    {"header name", Rules::c, {{"#include <linux/const.h>", K + "#include" + F + " &lt;linux/const.h>"}}},
    {"quoted header name", Rules::c, {{"#include \"a//b.h\" // x", K + "#include" + F + " <b>\"a//b.h\"</b> " + C + "// x" + F}}},
    // "# define" in 1,079 files.
    {"blanks around the hash", Rules::c,
     {{"# define N 1", K + "# define" + F + " N 1"}, {"  #  include\t<const>", "  " + K + "#  include" + F + "    &lt;const>"}}},
    {"hash after code is no directive", Rules::c, {{"x # define", "x # define"}}},
    {"numbers", Rules::c,
     {{"n = 1'000 + 0x1f + 1e+10; int", "n = 1'000 + 0x1f + 1e+10; " + K + "int" + F},
      {"1.int 1e+int 1'int int", "1.int 1e+int 1'int " + K + "int" + F}}},
    {"prefixed literals", Rules::c, {{"u8\"s\" L'\"' int", "<b>u8\"s\"</b> <b>L'\"'</b> " + K + "int" + F}}},
    {"raw string", Rules::cPlusPlus,
     {{"R\"x(a \" */ b)x\" int", "<b>R\"x(a \" */ b)x\"</b> " + K + "int" + F}}},
    {"raw string over lines", Rules::cPlusPlus,
     {{"s = u8R\"(a\\", "s = <b>u8R\"(a\\"}, {"\"b)\" int", "\"b)\"</b> " + K + "int" + F}}},
    {"no raw string in C", Rules::c,
     {{"R\"x(a)x\" int", "R<b>\"x(a)x\"</b> " + K + "int" + F}}},
    {"grey region", Rules::c,
     {{"//{{AFX", C + "//{{AFX" + F},
      {"int c = '\"';", G + "int c = <b>'\"'</b>;" + F},
      {"//}}AFX", G + C + "//}}AFX" + F + F},
      {"int", K + "int" + F}}},
};

TEST(CompilerRules, EveryExample) {
    KeywordsFor keywords{std::string(kKeywords)};
    ASSERT_TRUE(keywords.loaded());
    std::string out;
    for (const Example& example : kExamples) {
        ColorState state;
        for (std::size_t i = 0; i < example.lines.size(); ++i) {
            // out is not cleared here: the comparison holds only if ColorLine replaces what the
            // line before left in it.
            ColorLine(example.lines[i].source, keywords, state, out, example.rules);
            EXPECT_EQ(out, example.lines[i].page) << example.name << ", line " << i + 1;
        }
    }
}

// The escapes inside a header's name and a raw string are found from the
// blocks' masks: wherever they stand, across the edges of blocks. An LF, a
// stop of those masks too, is a byte like any other in a line given alone.
TEST(CompilerRules, EscapesInTokensAtEveryPosition) {
    KeywordsFor keywords{"int\n#include\n"};
    // The reference asks this function where ColorLine asks the keyword set, so both must know the
    // same two words.
    const auto isKeyword = [](const std::string& w) { return w == "int" || w == "#include"; };
    std::string out, expected;
    for (const auto& [open, close] : {std::pair{"#include <", ">"}, {"#include \"", "\""}, {"x = R\"(", ")\""}}) {
        // Besides 1, these are one below, at and one above 16, 32, 64 and 128. With a body of 16
        // after "#include <", which is 10 characters long, the special character moves through
        // offsets 10 to 25 of the line. In all, 8,652 lines are compared.
        for (const std::size_t length : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129}) {
            for (const char special : {'<', '&', '\t', '\n'}) {
                for (std::size_t at = 0; at < length; ++at) {
                    std::string body(length, 'a');
                    body[at] = special;
                    const std::string line = open + body + close + " int";
                    ColorState state, expectedState;
                    ColorLine(line, keywords, state, out, Rules::cPlusPlus);
                    reference::ColorCompiled(line, expectedState, expected, isKeyword, true);
                    ASSERT_EQ(out, expected) << testing::PrintToString(line);
                }
            }
        }
    }
}

// The dialog's rules stay as they are beside them.
TEST(CompilerRules, AreChosenPerRun) {
    KeywordsFor keywords{std::string(kKeywords)};
    const std::string source = "c = '\"';\nint x; /* \" */\n";
    const auto page = [&](Rules rules) {
        std::string bytes;
        StreamConverter converter(StyleFor({.htmlPage = false, .rules = rules}), keywords,
                                  [&bytes](std::string_view piece) { bytes += piece; });
        converter.Feed(source.data(), source.size());
        converter.Finish();
        return bytes;
    };
    // The dialog's rules open a string at the lone quote and end it at the quote in the next
    // line's comment. So int stays uncoloured, and the end of the comment closes a font that was
    // not opened.
    EXPECT_EQ(page(Rules::dialog), "c = '<b>\"';\r\nint x; /* \"</b> */</font>\r\n");
    EXPECT_EQ(page(Rules::c), "c = <b>'\"'</b>;\r\n" + K + "int" + F + " x; " + C + "/* \" */" + F + "\r\n");
}

// Of these names only a.c gets the C rules; a header, an upper-case .C and a name without a dot
// get those of C++.
TEST(CompilerRules, RawStringsOutsideCFiles) {
    for (const auto& [name, rules] : {std::pair{"a.c", Rules::c}, {"a.cpp", Rules::cPlusPlus}, {"a.h", Rules::cPlusPlus},
                                      {"a.C", Rules::cPlusPlus}, {"c", Rules::cPlusPlus}})
        EXPECT_EQ(CompilerRulesFor(name), rules) << name;
}

// What misleads a reader in the page's lines of `source`: a string open at
// a line end that no backslash continues (a raw string may go on), a "*/"
// inside a block comment that does not end it, a string inside a block
// comment. Empty when nothing does.
std::string Misleading(std::string_view source, std::string_view page) {
    // The page is walked beside the source, one page line for each source line. It must therefore
    // have no frame and an LF after each line, as CompilerPage makes it.
    const std::vector<std::string> lines = reference::Lines(source);
    // A character literal counts as a string, since both are bold. The raw string is kept apart
    // because it may run over a line end.
    enum Span { keyword, blockComment, lineComment, string, rawString };
    // The spans open at this point, innermost last. It lives outside the loop because a span may
    // stay open from line to line.
    std::vector<Span> open;
    const auto inside = [&](Span span) { return std::find(open.begin(), open.end(), span) != open.end(); };
    std::size_t at = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::size_t end = page.find('\n', at);
        std::string_view line = page.substr(at, end - at);
        at = end + 1;
        // A grey line's font is its first and last tag.
        if (line.starts_with(G)) line = line.substr(G.size(), line.size() - G.size() - F.size());
        const std::string where = "line " + std::to_string(n + 1) + ": " + std::string(line);
        for (std::size_t i = 0; i < line.size();) {
            const std::string_view rest = line.substr(i);
            if (rest.starts_with("*/") && inside(blockComment) && !inside(lineComment) &&
                !line.substr(i + 2).starts_with("</font>"))
                return "a hidden */ on " + where;
            // Moves i only on a match, so at most one branch below consumes a tag, and
            // line.substr(i) then begins right after it.
            const auto tag = [&](std::string_view text) {
                if (!rest.starts_with(text)) return false;
                i += text.size();
                return true;
            };
            if (tag(K)) {
                open.push_back(keyword);
            } else if (tag(C)) {
                // A line carried on from a line comment opens the font without a comment mark, as
                // "int b;" does after "// a \", and counts as a line comment too.
                const bool block = line.substr(i).starts_with("/*");
                open.push_back(block ? blockComment : lineComment);
                if (block) i += 2;  // its star ends nothing
            } else if (tag("<b>")) {
                if (inside(blockComment)) return "a string in a block comment on " + where;
                const std::string_view literal = line.substr(i);
                bool raw = false;
                // The bold begins before the prefix, as the examples show for u8R, so the prefixes
                // are looked for at the literal's start.
                for (const std::string_view prefix : {"R\"", "LR\"", "uR\"", "UR\"", "u8R\""}) raw |= literal.starts_with(prefix);
                open.push_back(raw ? rawString : string);
            } else if (tag("</b>") || tag(F)) {
                if (open.empty()) return "a close without an open on " + where;
                open.pop_back();
            } else {
                ++i;
            }
        }
        // The backslash is read from the source line, where no tag can stand behind it.
        if (inside(string) && !lines[n].ends_with('\\')) return "a string over the end of " + where;
    }
    return {};
}

// LF line ends and no frame keep page lines and source lines in step, which Misleading counts on.
std::string CompilerPage(std::string_view source, const KeywordSet& keywords, Rules rules) {
    std::string page;
    StreamConverter converter(StyleFor({.htmlPage = false, .lineEnd = LineEnd::lf, .rules = rules}), keywords,
                              [&page](std::string_view bytes) { page += bytes; });
    converter.Feed(source.data(), source.size());
    converter.Finish();
    return page;
}

// The check sees what the dialog's rules show wrong.
TEST(CompilerRules, TheCheckFindsTheDialogsFaults) {
    KeywordsFor keywords{std::string(kKeywords)};
    for (const std::string source : {"/* a \"reference */\nint f(void); /* b */\n", "c = '\"';\nint x;\n"}) {
        EXPECT_NE(Misleading(source, CompilerPage(source, keywords, Rules::dialog)), "") << source;
        EXPECT_EQ(Misleading(source, CompilerPage(source, keywords, Rules::c)), "") << source;
    }
}

TEST(CompilerRules, NothingMisleadsInTheExamples) {
    KeywordsFor keywords(ReadFile(VARNIM_PRESET));
    for (const auto& entry : std::filesystem::directory_iterator(VARNIM_EXAMPLES)) {
        const std::string source = ReadFile(entry.path().string());
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(Misleading(source, CompilerPage(source, keywords, CompilerRulesFor(name))), "") << name;
    }
}

// Lines made of the pieces that mislead the dialog's rules, in every order.
TEST(CompilerRules, NothingMisleadsInGeneratedText) {
    KeywordsFor keywords{std::string(kKeywords)};
    const std::vector<std::string> pieces = {
        "/*", "*/", "\"", "'", "\\", "//", "//{{", "//}}", "int", " ", "\t", "<", "&", "R\"x(", ")x\"", "u8", "L",
        "#include <a/b.h>", "# define", "1'000", "0x1e+", "'\"'", "*", "/", "x", "(", ")",
    };
    // A fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(19);
    for (int file = 0; file < 200; ++file) {
        std::string source;
        for (int line = 0; line < 20; ++line) {
            // The count is drawn once, when the loop starts: 0 to 12 pieces, with 0 giving an
            // empty line.
            for (int n = std::uniform_int_distribution(0, 12)(random); n > 0; --n)
                source += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
            source += '\n';
        }
        // Both rules get the same text, because R"x( starts a raw string in C++ but is an R before
        // an ordinary string in C.
        for (const Rules rules : {Rules::c, Rules::cPlusPlus})
            ASSERT_EQ(Misleading(source, CompilerPage(source, keywords, rules)), "") << testing::PrintToString(source);
    }
}

}  // namespace
