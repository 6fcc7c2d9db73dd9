/*
 * Checks ColorLine, which turns one source line into marked-up page text and updates a ColorState
 * that carries open strings, block comments and grey regions to the next line. Hand-written tables
 * pair source lines with exact output, and the main one also fixes the state left behind. Two
 * sweeps then generate lines: one compares the result with reference::Color, the other with an
 * expectation built on the spot. Within a table example the lines must run in order, because they
 * share one state; examples and generated lines each start from a state of their own.
 */
#include "convert/color_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "tests/support/reference.h"
#include "tests/support/test_files.h"

namespace {

// One line and its expected output, for tests that give each line a fresh ColorState and so record
// no flags.
struct Case {
    std::string source;
    std::string page;
};

// Distinct powers of two, so any mix of the three flags is one number: S | B is 3, and 0 means
// that nothing is open.
constexpr int S = 1;  // bInString
constexpr int B = 2;  // bInBlockComment
constexpr int G = 4;  // bInGreyRegion

// Each bool counts as 0 or 1, so the sum gives the same number as an OR of the set bits. It undoes
// StateOf, and a new field in ColorState needs a bit in both functions or the table cannot see it.
int Flags(const ColorState& s) { return s.bInString * S + s.bInBlockComment * B + s.bInGreyRegion * G; }

// Expands a bit mask into the state an example starts from. Every one of the three fields is
// assigned, so the result depends on the mask alone.
ColorState StateOf(int flags) {
    ColorState s;
    s.bInString = (flags & S) != 0;
    s.bInBlockComment = (flags & B) != 0;
    s.bInGreyRegion = (flags & G) != 0;
    return s;
}

// The mark-up in expected may be left unbalanced: a string or block comment still open at the
// line's end is closed by a later line of the same example, and flagsAfter records that it is
// open.
struct Line {
    std::string source;
    std::string expected;
    int flagsAfter;
};

// Consecutive lines of one file: they share one ColorState.
struct Example {
    const char* name;
    // Lets an example start in the middle of a comment, string or region without the lines that
    // opened it, as "slash after block end" does with B.
    int flagsBefore;
    std::vector<Line> lines;
};

// The grey wrapper follows the state before the line: in "grey region" the line with the start
// marker goes from 0 to G and is not wrapped, while the one with the end marker goes from G to 0
// and still is. Strings and comments can be open together: "quote in block comment" leaves S | B
// after its first line, and the second closes first the string, then the comment. A source or
// result holding a NUL must be built with an explicit length or by appending the byte, since a
// plain literal would end there.
const std::vector<Example> kExamples = {
    {"keyword", 0, {{"int x = 10;", "<font color=#0000FF>int</font> x = 10;", 0}}},
    {"whole words only", 0, {{"print(integer);", "print(integer);", 0}}},
    {"keyword at line end", 0, {{"    return", "    <font color=#0000FF>return</font>", 0}}},
    {"empty line", 0, {{"", "", 0}}},
    {"line comment", 0, {{"x = a / b; // ratio", "x = a / b; <font color=#008000>// ratio</font>", 0}}},
    {"line comment after word", 0, {{"x//y", "x<font color=#008000>//y</font>", 0}}},
    {"nothing in a line comment", 0, {{"// int here", "<font color=#008000>// int here</font>", 0}}},
    {"bare line comment", 0, {{"//", "<font color=#008000>//</font>", 0}}},
    {"block comment between keywords", 0,
     {{"int/*c*/int",
       "<font color=#0000FF>int</font><font color=#008000>/*c*/</font><font color=#0000FF>int</font>", 0}}},
    {"block comment over two lines", 0,
     {{"a = 1; /* first int", "a = 1; <font color=#008000>/* first int", B},
      {"second int */ int b;", "second int */</font> <font color=#0000FF>int</font> b;", 0}}},
    {"escaped quote in string", 0, {{"s = \"a\\\"b\";", "s = <b>\"a\\\"b\"</b>;", 0}}},
    {"doubled backslash", 0,
     {{"x = \"\\\\\"; int y;", "x = <b>\"\\\\\"</b>; <font color=#0000FF>int</font> y;", 0}}},
    {"escaped quote outside string", 0, {{"a = b\\\"c", "a = b\\\"c", 0}}},
    {"keyword before string", 0, {{"return\"x\";", "<font color=#0000FF>return</font><b>\"x\"</b>;", 0}}},
    {"string over two lines", 0,
     {{"puts(\"a", "puts(<b>\"a", S}, {"b\"); int", "b\"</b>); <font color=#0000FF>int</font>", 0}}},
    {"delimiters in string", 0,
     {{"\"/* x */\" int", "<b>\"/* x */\"</b> <font color=#0000FF>int</font>", 0}}},
    {"quote between single quotes", 0, {{"c = '\"';", "c = '<b>\"';", S}}},
    {"grey region", 0,
     {{"    //{{AFX_MSG(CMyDlg)", "    <font color=#008000>//{{AFX_MSG(CMyDlg)</font>", G},
      {"    afx_msg void OnPaint();", "<font color=#707070>    afx_msg void OnPaint();</font>", G},
      {"", "<font color=#707070></font>", G},
      {"    int n; // x", "<font color=#707070>    int n; <font color=#008000>// x</font></font>", G},
      {"    //}}AFX_MSG", "<font color=#707070>    <font color=#008000>//}}AFX_MSG</font></font>", 0},
      {"    void f();", "    <font color=#0000FF>void</font> f();", 0}}},
    {"start marker inside region", G,
     {{"    //{{AFX_DATA", "<font color=#707070>    <font color=#008000>//{{AFX_DATA</font></font>", G}}},
    {"end marker outside region", 0, {{"//}}x", "<font color=#008000>//}}x</font>", 0}}},
    {"single brace is no marker", 0, {{"//{ x", "<font color=#008000>//{ x</font>", 0}}},
    {"marker after blank is no marker", 0, {{"// {{", "<font color=#008000>// {{</font>", 0}}},
    {"keyword in open block comment", 0, {{"/* int", "<font color=#008000>/* int", B}}},
    {"quote in block comment", 0,
     {{"/* say \" */ int", "<font color=#008000>/* say <b>\" */ int", S | B},
      {"int \" */ int", "int \"</b> */</font> <font color=#0000FF>int</font>", 0}}},
    {"line comment in block comment", 0,
     {{"/* a//b */ int", "<font color=#008000>/* a<font color=#008000>//b */ int</font>", B}}},
    {"block end outside comment", 0, {{"a */ b", "a */</font> b", 0}}},
    {"nested block start", 0,
     {{"/* a /* b */ int c;",
       "<font color=#008000>/* a <font color=#008000>/* b */</font> <font color=#0000FF>int</font> c;", 0}}},
    {"star shared by start and end", 0,
     {{"/*/ int", "<font color=#008000>/*/</font> <font color=#0000FF>int</font>", 0}}},
    {"preprocessor word", 0,
     {{"#include <stdio.h>", "<font color=#0000FF>#include</font> &lt;stdio.h>", 0}}},
    {"escapes end words", 0, {{"int<int&int", "<font color=#0000FF>int</font>&lt;<font color=#0000FF>int</font>&amp;<font color=#0000FF>int</font>", 0}}},
    {"escapes in comments and strings", 0,
     {{"\"<&\" /* <& */ // <&", "<b>\"&lt;&amp;\"</b> <font color=#008000>/* &lt;&amp; */</font> <font color=#008000>// &lt;&amp;</font>", 0}}},
    {"tab stops count escaped bytes", 0, {{"<\tx&\ty\t\tz", "&lt;    x&amp;  y       z", 0}}},
    {"tab stops in a line comment and after mark-up", 0,
     {{"int\t/*\t*/\t//\tx", "<font color=#0000FF>int</font> <font color=#008000>/*  */</font>  <font color=#008000>//  x</font>", 0}}},

    // The slash of a block comment end pairs with nothing after it.
    {"slash after block end", B, {{"*//x", "*/</font>/x", 0}}},
    {"line comment after block end", B, {{"*///x", "*/</font><font color=#008000>//x</font>", 0}}},
    {"star after block end", B, {{"*/*", "*/</font>*", 0}}},

    {"keyword at end of grey line", G, {{"int", "<font color=#707070>int</font>", G}}},
    {"keyword at end inside string", S, {{"int", "int", S}}},
    {"word bytes", 0, {{"a_b$1 int$ _int #int", "a_b$1 int$ _int #int", 0}}},
    {"pair split over lines", 0, {{"a /", "a /", 0}, {"* int", "* <font color=#0000FF>int</font>", 0}}},
    {"backslash at line end escapes nothing next", 0, {{"a\\", "a\\", 0}, {"\"s\"", "<b>\"s\"</b>", 0}}},
    {"three backslashes escape", 0, {{"\\\\\\\"x", "\\\\\\\"x", 0}}},
    {"double-byte second byte 0x5C escapes quote", 0, {{"\x95\x5C\" int", "\x95\x5C\" <font color=#0000FF>int</font>", 0}}},
    {"double-byte letters join the word", 0, {{"\x83\x41int", "\x83\x41int", 0}}},
    {"NUL is an ordinary byte", 0,
     {{std::string("int\0int", 7), std::string("<font color=#0000FF>int</font>") + '\0' + "<font color=#0000FF>int</font>", 0}}},
    {"line comment keeps its bytes", 0, {{"x// \"/* int */", "x<font color=#008000>// \"/* int */</font>", 0}}},
};

class ColorLineTable : public ::testing::Test {
protected:
    // The list holds one word per line. "#include" is listed with its "#", which counts as part of
    // the word, and "afx_msg" is absent, so the grey example expects it uncoloured.
    KeywordsFor keywords{"int\nvoid\nreturn\n#include\n"};
};

TEST_F(ColorLineTable, EveryExample) {
    // Stops here if the list did not load; otherwise every row that expects a coloured keyword
    // would fail and hide the cause.
    ASSERT_TRUE(keywords.loaded());
    // Shared by all lines on purpose or not, it demands that ColorLine replace the old text:
    // "empty line" expects nothing right after a row with output.
    std::string out;
    for (const Example& example : kExamples) {
        // Made once per example, outside the inner loop, so that flags set by one line reach the
        // next but never the next example.
        ColorState state = StateOf(example.flagsBefore);
        for (std::size_t i = 0; i < example.lines.size(); ++i) {
            const Line& line = example.lines[i];
            ColorLine(line.source, keywords, state, out);
            EXPECT_EQ(out, line.expected) << example.name << ", line " << i + 1;
            // The state is compared after each line, not just at the end, so a wrong flag is
            // reported at the line that caused it. Since EXPECT goes on, later lines of that
            // example may fail as a consequence.
            EXPECT_EQ(Flags(state), line.flagsAfter) << example.name << ", line " << i + 1;
        }
    }
}

// Without keywords a line comes out escaped, its tabs expanded to the
// columns of the escaped text, and otherwise as it is.
TEST(ColorLine, EscapesAndExpands) {
    KeywordsFor keywords("");
    // Tab stops lie four columns apart and a tab yields one to four blanks. In "x<\ty" the text
    // before the tab becomes five bytes, the next stop is column 8, and three blanks follow; in
    // "abcd\tx" the tab stands on a stop and yields four.
    const Case cases[] = {
        {"", ""},
        {"a < b", "a &lt; b"},
        {"<<", "&lt;&lt;"},
        {"a & b > c", "a &amp; b > c"},
        {"&&", "&amp;&amp;"},
        {"&lt;", "&amp;lt;"},  // what an escape puts out is not escaped again
        {"&\tx", "&amp;   x"},  // "&amp;" counts five columns
        {"\tx", "    x"},
        {"ab\tx", "ab  x"},
        {"abc\tx", "abc x"},
        {"abcd\tx", "abcd    x"},
        {"abcde\tx", "abcde   x"},
        {"x<\ty", "x&lt;   y"},  // the escaped text before the tab is 5 bytes
        {"\t\t", "        "},
        {"<\t<", "&lt;    &lt;"},
        {"a\rb\t", "a\rb "},  // a lone CR counts one column
        {"\x82\xa0\tx", "\x82\xa0  x"},  // a double-byte character counts two
        {std::string("\0\t", 2), std::string("\0   ", 4)},
    };
    std::string out;
    for (const Case& c : cases) {
        ColorState state;
        ColorLine(c.source, keywords, state, out);
        // PrintToString shows tabs, NUL and other control bytes as escapes, which would be
        // unreadable in the message if printed raw.
        EXPECT_EQ(out, c.page) << testing::PrintToString(c.source);
    }
}

// The letters of an escape are a word like any other, looked up only where keywords are.
TEST(ColorLine, EscapesFormTheWordsLtAndAmp) {
    KeywordsFor keywords("lt\namp\n");
    // In "a<b" the escape puts "lt" between "&" and ";", neither of which is a word byte, so it is
    // looked up and coloured. The last case has the same letters inside a string and a line
    // comment, where no lookup takes place.
    const Case cases[] = {
        {"a<b", "a&<font color=#0000FF>lt</font>;b"},
        {"&x", "&<font color=#0000FF>amp</font>;x"},
        {"lt<amp&", "<font color=#0000FF>lt</font>&<font color=#0000FF>lt</font>;<font color=#0000FF>amp</font>&<font color=#0000FF>amp</font>;"},
        {"\"<&\" // <&", "<b>\"&lt;&amp;\"</b> <font color=#008000>// &lt;&amp;</font>"},
    };
    for (const Case& c : cases) {
        ColorState state;
        std::string out;
        ColorLine(c.source, keywords, state, out);
        EXPECT_EQ(out, c.page) << c.source;
    }
}

// The walk reads the line a block at a time (and 16 bytes at a time where
// it copies): a byte of each role is found wherever it stands in lines of
// every length around those sizes, and a word ends where the line does. The
// fillers "=" and backspace differ from "<" and tab in one bit only, where a
// sloppy byte test would see them too; "a" makes words to look up.
TEST(ColorLine, FindsEveryByteAtEveryPosition) {
    KeywordsFor keywords("a\naa\n");
    // The reference takes a predicate instead of a KeywordsFor, so this must accept exactly the
    // words listed above.
    const auto isKeyword = [](const std::string& w) { return w == "a" || w == "aa"; };
    std::string out, expected;
    for (const char filler : {'a', '=', '\b'}) {
        for (const std::size_t length : {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129}) {
            for (const char special : {'<', '&', '\t', '*', '/', '"', '\\', ' '}) {
                // Over all fillers, lengths and special bytes this makes 17352 lines. With filler
                // "a", positions near either end leave words of one or two letters, which are
                // keywords, beside long runs that are not.
                for (std::size_t at = 0; at < length; ++at) {
                    std::string line(length, filler);
                    line[at] = special;
                    // A second byte goes to the mirrored position, so two roles meet at every
                    // distance. "<" is paired with a tab because its escape is three bytes longer
                    // and shifts the tab's column whenever it comes first.
                    line[length - 1 - at] = special == '<' ? '\t' : '<';
                    ColorState state, expectedState;
                    ColorLine(line, keywords, state, out);
                    // The reference works on a prepared line, while ColorLine gets the raw one and
                    // must reach the same text in a single call. Separate states keep either from
                    // influencing the other.
                    reference::Color(reference::Prepare(line), expectedState, expected, isKeyword);
                    ASSERT_EQ(out, expected) << testing::PrintToString(line);
                }
            }
        }
    }
}

// A word ends at the first byte that is no word byte, wherever in the line
// and whatever the word's length (its bytes are classified in blocks).
TEST(ColorLine, EveryByteEndsAWordOrJoinsIt) {
    std::vector<int> lengths;
    for (int length = 1; length <= 20; ++length) lengths.push_back(length);
    for (const int length : {31, 32, 33, 62, 63}) lengths.push_back(length);
    std::string lines;
    // Every length tested is itself a keyword, so whether the word is coloured depends only on the
    // byte that follows it.
    for (const int length : lengths) lines += std::string(length, 'a') + "\n";
    KeywordsFor keywords(lines);
    std::string out;
    // The indent moves the word's end across block borders: after 30 blanks a two-letter word ends
    // at byte 32, after 60 a four-letter one ends at 64.
    for (const std::size_t indentSize : {0, 30, 60}) {
        const std::string indent(indentSize, ' ');
        for (const int length : lengths) {
            const std::string word(length, 'a');
            // An int counter keeps the argument of std::isalnum within 0 to 255; a negative char
            // would be undefined behaviour there.
            for (int value = 1; value < 256; ++value) {
                const char c = static_cast<char>(value);
                // Another "a" would merely lengthen the word, perhaps into a different keyword.
                // The other bytes have roles of their own, such as "<", which would not come out
                // unchanged as the expectation below assumes.
                if (c == 'a' || std::string_view("*/\"\\<&\t").find(c) != std::string_view::npos) continue;
                const bool joins = std::isalnum(value) || c == '$' || c == '#' || c == '_';
                // The "!" is no word byte, so a joining byte adds exactly one letter: "aa" with
                // "_" gives the word "aa_", which is not listed, and the line must come out as it
                // went in.
                const std::string line = indent + word + c + "!";
                ColorState state;
                ColorLine(line, keywords, state, out);
                EXPECT_EQ(out, joins ? line : indent + "<font color=#0000FF>" + word + "</font>" + c + "!")
                    << indent.size() << " " << length << " " << value;
            }
        }
    }
}

}  // namespace
