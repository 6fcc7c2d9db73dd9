#include "convert/stream_converter.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "convert/convert_file.h"
#include "convert/output_name.h"
#include "convert/word_links.h"
#include "file/line_buffer.h"
#include "tests/support/reference.h"
#include "tests/support/test_files.h"

namespace {

// The page for `source`, fed in the pieces that `cuts` (offsets, in order) make.
std::string ConvertInPieces(const KeywordSet& keywords, std::string_view source, const DocumentStyle& style,
                            const std::vector<std::size_t>& cuts) {
    std::string page;
    StreamConverter converter(style, keywords, [&page](std::string_view bytes) { page += bytes; });
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        converter.Feed(source.data() + at, cut - at);
        at = cut;
    }
    converter.Feed(source.data() + at, source.size() - at);
    converter.Finish();
    return page;
}

// The cuts that make pieces of `piece` bytes of `size` (none for 0).
std::vector<std::size_t> CutsEvery(std::size_t piece, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = piece; piece && cut < size; cut += piece) cuts.push_back(cut);
    return cuts;
}

// The page for `source`, fed in pieces of `piece` bytes (all at once for 0).
std::string Convert(const KeywordSet& keywords, std::string_view source, const DocumentStyle& style,
                    std::size_t piece = 0) {
    return ConvertInPieces(keywords, source, style, CutsEvery(piece, source.size()));
}

// Ways to cut a source of `size` bytes: into pieces of a few sizes, one of
// them smaller than any character; a short one also at every one or two places.
std::vector<std::vector<std::size_t>> Cuttings(std::size_t size) {
    std::vector<std::vector<std::size_t>> cuttings;
    for (const std::size_t piece : {0, 1, 2, 3, 7, 64, 1000}) cuttings.push_back(CutsEvery(piece, size));
    if (size > 100) return cuttings;
    for (std::size_t cut1 = 0; cut1 <= size; ++cut1)
        for (std::size_t cut2 = cut1; cut2 <= size; ++cut2) cuttings.push_back({cut1, cut2});
    return cuttings;
}

// However a source is cut, the page is the one ConvertFile writes.
TEST(StreamConverter, PiecesCutAnywhereGiveTheFilesPage) {
    const KeywordsFor keywords("int\nchar\n");
    const std::string sources[] = {
        // Every line rule at a piece's edge: CR LF split, a lone CR, an empty
        // line, NUL, no end after the last line; and a line longer than a piece.
        std::string("int a;\r\n\r\nb\rc\n\tx<y & z\n/* open\nstill */ \"s\\\"\"\n") + std::string(3000, 'w') + " int\n" +
            std::string("n\0l\nlast", 8),
        "int a;\r\nb < c\tx\n\n/* open\r\n still */ \"s\\\"\" // c\n",
        "a\rb\r\n\r",             // a lone CR is a byte, at the end too
        "char\r\n\r\n",           // a line end at the end adds no line
        "int a\x1A" "b\nint c\n",  // Ctrl-Z ends the source
        "//{{\ngrey int\n//}}\nint",
        "",
    };
    const PageOptions settings[] = {{}, {.htmlPage = false}, {.breakTag = true}, {.lineEnd = LineEnd::none},
                                    BoxOptions(false, true, false)};
    ScratchDir dir;
    for (const auto& source : sources) {
        WriteFile(dir / "s.cpp", source);
        for (const auto& options : settings) {
            std::error_code why;
            ASSERT_EQ(ConvertFile(dir / "s.cpp", options, keywords, why), RunOutcome::converted) << why.message();
            const std::string expected = ReadFile(OutputPath(dir / "s.cpp", options.htmlPage));
            for (const auto& cuts : Cuttings(source.size()))
                ASSERT_EQ(ConvertInPieces(keywords, source, StyleFor(options), cuts), expected)
                    << testing::PrintToString(source.substr(0, 80)) << " cut at " << testing::PrintToString(cuts);
        }
    }
}

// A line of a piece or more is colored in pieces, never held whole. Wherever
// the cut between two pieces falls in these bytes, the page is the model's.
TEST(StreamConverter, ALongLineCutAnywhereColorsAsAWhole) {
    const std::string longest = std::string(62, 'k') + "w";  // the longest a keyword can be
    const KeywordsFor keywords("int\nlt\namp\n" + longest + "\n");
    const std::string around[] = {
        " " + longest + " ",                     // a keyword of 63 bytes
        " x" + longest + " " + longest + "x ",   // words of 64 bytes, a keyword at their end and start
        std::string(1, ' ').append(130, 'w') + "int ",  // a word far longer than a keyword
        "a/*b*/c//{{ x",                         // comment delimiters, a grey region's start
        "/*a*//b*///c",                          // a slash after a block comment's end
        "\"a\\\"b\\\\\" int \\\"",                // quotes escaped and not
        "a&lt;b&amp;c<d",                        // escapes, and the words of one
        "a\tb\t\tc &\t",                         // tabs counted across the cut
        "a\rb\r\nint",                           // a lone CR, and a CR LF
    };
    const PageOptions fragment{.htmlPage = false};
    const auto isKeyword = [&](const std::string& word) { return word == "int" || word == "lt" || word == "amp" || word == longest; };
    for (const std::string& bytes : around) {
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            const std::string source = std::string(LineBuffer::kChunk - cut, ' ') + bytes + " int\nint\n";
            std::string page;
            StreamConverter converter(StyleFor(fragment), keywords, [&page](std::string_view out) { page += out; });
            converter.Feed(source.data(), LineBuffer::kChunk);  // a whole piece at once: the first cut falls here
            converter.Feed(source.data() + LineBuffer::kChunk, source.size() - LineBuffer::kChunk);
            converter.Finish();

            std::string expected, line;
            ColorState state;
            for (const std::string& sourceLine : reference::Lines(source)) {
                reference::Color(reference::Prepare(sourceLine), state, line, isKeyword);
                expected += line + "\r\n";
            }
            ASSERT_EQ(page, expected) << testing::PrintToString(bytes) << " cut after " << cut;
        }
    }
}

// Under the compiler's rules too, wherever the cut falls in a token whose
// meaning the bytes after it decide, or in one that goes on past it.
TEST(StreamConverter, ALongLineCutAnywhereColorsAsAWholeByTheCompilersRules) {
    const KeywordsFor keywords("int\nlt\n#include\n#define\n");
    const std::string lookahead(kDirectiveLookahead, 'h');
    const std::string around[] = {
        " n = 1'000 + 1'a; 0x1p-3 1e+10 1.5e-int 1'' ",  // numbers, a separator and quotes after one
        " 1" + std::string(100, 'M') + "'00 int",        // a number's word longer than a keyword
        "#  include <a/b.h> int",                       // a directive's blanks, a header's name
        "#include \"a\\\"b.h\" int",                   // a quoted one ends at its first quote
        "#\t\tdefine N int",
        " x = R\"delim(a)delim )delim\" int",             // a raw string's end, a false one first
        " u8R\"(a<\t)\" R\"x\" R\"0123456789abcdef(y)0123456789abcdef\" int",
        " R\"x(" + std::string(130, 'w') + ")x\" int",  // a raw string's word far longer than a keyword
        " '\"' '\\'' 'ab' u8'c' L\"s\" int",             // character literals, prefixes
        " x; // c \\",                                  // a line comment carried on by a backslash
        " \"s \\",                                      // a string carried on
        "#include <" + lookahead + "> int",            // the longest header name
        "#include <" + lookahead + "h> int",           // one too long: no header name
        "#" + std::string(kDirectiveLookahead + 1, ' ') + "define int",  // blanks too many
    };
    const auto isKeyword = [](const std::string& word) {
        return word == "int" || word == "lt" || word == "#include" || word == "#define";
    };
    for (const Rules rules : {Rules::c, Rules::cPlusPlus}) {
        const PageOptions fragment{.htmlPage = false, .rules = rules};
        for (const std::string& bytes : around) {
            // Every cut near the ends of a long fragment and a few within.
            std::vector<std::size_t> cuts;
            for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
                if (bytes.size() < 100 || cut < 30 || bytes.size() - cut < 30 || cut % 997 == 0) cuts.push_back(cut);
            for (const std::size_t cut : cuts) {
                const std::string source = std::string(LineBuffer::kChunk - cut, ' ') + bytes + " int\nint 1'2\n";
                std::string page;
                StreamConverter converter(StyleFor(fragment), keywords, [&page](std::string_view out) { page += out; });
                converter.Feed(source.data(), LineBuffer::kChunk);
                converter.Feed(source.data() + LineBuffer::kChunk, source.size() - LineBuffer::kChunk);
                converter.Finish();

                std::string expected, line;
                ColorState state;
                for (const std::string& sourceLine : reference::Lines(source)) {
                    reference::ColorCompiled(sourceLine, state, line, isKeyword, rules == Rules::cPlusPlus);
                    expected += line + "\r\n";
                }
                const std::size_t differs = std::mismatch(page.begin(), page.end(), expected.begin(), expected.end()).first - page.begin();
                ASSERT_TRUE(page == expected) << testing::PrintToString(bytes.substr(0, 80)) << " cut after " << cut
                                          << (rules == Rules::c ? " (C)" : " (C++)") << ", from byte " << differs << ": "
                                          << testing::PrintToString(page.substr(differs < 40 ? 0 : differs - 40, 120)) << " for "
                                          << testing::PrintToString(expected.substr(differs < 40 ? 0 : differs - 40, 120));
            }
        }
    }
}

// The words that a page's links are asked about, each with its line and what it is told of the line before it.
class Asked final : public WordLinks {
public:
    bool Link(std::string_view before, std::string_view word, std::size_t line, Text&, Text&) override {
        asked.push_back(std::to_string(line) + ":" + std::string(before) + "|" + std::string(word));
        return false;
    }
    std::vector<std::string> asked;
};

// A line colored in pieces asks the links what the line colored whole does,
// wherever the pieces are cut: a word as long as a link may be waits for its
// end, and the line's start is kept for the later pieces.
TEST(StreamConverter, ALongLineCutAnywhereAsksTheLinksAsAWhole) {
    const KeywordsFor keywords("int\n");
    const std::string longest(WordLinks::kLongestWord, 'w');
    const std::string bytes = " " + longest + " a" + longest + " name int ";
    const std::string head = "#include NAME ";
    for (std::size_t cut = 0; cut <= bytes.size(); cut += cut < 30 || bytes.size() - cut < 30 ? 1 : 97) {
        const std::string line = head + std::string(LineBuffer::kChunk - head.size() - cut, ' ') + bytes;
        Asked inPieces;
        StreamConverter converter(StyleFor(PageOptions{.rules = Rules::c}), keywords.set(), [](std::string_view) {});
        converter.LinkWords(inPieces);
        const std::string source = line + "\nnext\n";
        converter.Feed(source.data(), LineBuffer::kChunk);
        converter.Feed(source.data() + LineBuffer::kChunk, source.size() - LineBuffer::kChunk);
        converter.Finish();

        Asked whole;
        std::vector<char> buffer(4096);
        PageBuffer page(buffer, [](std::string_view) {});
        LineColorer colorer(Markup(), keywords.set(), page, std::nullopt, Rules::c);
        colorer.links = &whole;
        const std::string padded = line + std::string(LineBuffer::kSlack, ' ');
        colorer.ColorLine(std::string_view(padded).substr(0, line.size()));
        whole.asked.push_back("2:|next");
        ASSERT_EQ(inPieces.asked, whole.asked) << "cut after " << cut;
        const std::string lineHead = line.substr(0, WordLinks::kLineHead);
        EXPECT_EQ(whole.asked, (std::vector<std::string>{"1:#include |NAME", "1:" + lineHead + "|" + longest,
                                                         "1:" + lineHead + "|name", "2:|next"}));
    }
}

TEST(StreamConverter, CtrlZEndsTheSourceEvenInALaterPiece) {
    KeywordsFor keywords("");
    const DocumentStyle fragment = StyleFor(BoxOptions(false, false, true));
    EXPECT_EQ(Convert(keywords, "a\nb\x1A" "c\nd\n", fragment, 1), "a\r\nb\r\n");
    EXPECT_EQ(Convert(keywords, "", fragment), "");
    EXPECT_EQ(Convert(keywords, "\n", fragment), "\r\n");
}

// On a thread of its own, so that no buffer is left from another run.
TEST(StreamConverter, NothingFedGivesThePageAlone) {
    KeywordsFor keywords("");
    std::string page;
    std::thread([&page, &keywords] { page = Convert(keywords, "", StyleFor(BoxOptions(true, false, false))); }).join();
    EXPECT_EQ(page, "<html><head><title>Varnim</title></head><body><pre></pre></body></html>");
}

// Another style's texts go where the dialog's go, with no trace of the dialog's.
TEST(StreamConverter, TheStyleChoosesEveryText) {
    KeywordsFor keywords("int\nlt\n");
    DocumentStyle style{.markup = {.keywordOpen = "[k]", .keywordClose = "[/k]", .lineCommentOpen = "[l]",
                                   .blockCommentOpen = "[c]", .commentClose = "[/c]", .stringOpen = "[s]",
                                   .stringClose = "[/s]", .greyOpen = "[g]", .greyClose = "[/g]"},
                        .header = "HEAD\n",
                        .footer = "FOOT\n",
                        .lineEnd = "\n"};
    EXPECT_EQ(Convert(keywords, "int a<b; /* c */ \"s\" // d\n//{{x\ngrey\n//}}", style),
              "HEAD\n[k]int[/k] a&[k]lt[/k];b; [c]/* c */[/c] [s]\"s\"[/s] [l]// d[/c]\n"
              "[l]//{{x[/c]\n[g]grey[/g]\n[g][l]//}}[/c][/g]\nFOOT\n");
    style.header.assign(100000, 'h');  // longer than the page's buffer
    EXPECT_EQ(Convert(keywords, "", style), style.header + "FOOT\n");
}

// A source of every construct, lines open across line ends among them.
std::string RandomSource(std::mt19937& random, std::size_t size) {
    static const std::string_view kPieces[] = {"int", "void", " ", "x", "/*", "*/", "//", "//{{", "//}}", "\"",
                                               "\\", "<", "&", "\t", "lt", "\n", "\r\n", "\n"};
    std::string source;
    while (source.size() < size) source += kPieces[random() % std::size(kPieces)];
    return source;
}

// Numbers start every line, the last one without its line end too, over
// the widths' edges; a number stands before the grey and inside a comment
// left open.
TEST(StreamConverter, LineNumbersStartEveryLine) {
    KeywordsFor keywords("int\n");
    const DocumentStyle style{.header = "HEAD\n", .footer = "FOOT\n", .lineEnd = "\n",
                              .lineNumbers = LineNumbers{"[", "|", "]", 3}};
    EXPECT_EQ(Convert(keywords, "int a; /* c\nd */\n//{{\ngrey\n//}}\nlast", style, 1),
              "HEAD\n[1|  1]<font color=#0000FF>int</font> a; <font color=#008000>/* c\n[2|  2]d */</font>\n"
              "[3|  3]<font color=#008000>//{{</font>\n[4|  4]<font color=#707070>grey</font>\n"
              "[5|  5]<font color=#707070><font color=#008000>//}}</font></font>\n[6|  6]last\nFOOT\n");
    EXPECT_EQ(Convert(keywords, "", style), "HEAD\nFOOT\n");

    std::string source, expected = "HEAD\n";
    for (int line = 1; line <= 10001; ++line) {
        source += "x\n";
        const std::string number = std::to_string(line);
        expected += "[" + number + "|" + std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + "]x\n";
    }
    EXPECT_EQ(Convert(keywords, source, style, 1000), expected + "FOOT\n");
}

// The classes make the same decisions as the font colors, tag for tag, and
// the numbers change nothing else of a line.
TEST(StreamConverter, ClassesAndNumbersKeepTheColoring) {
    KeywordsFor keywords("int\nvoid\nlt\n");
    std::mt19937 random(13);
    for (int round = 0; round < 20; ++round) {
        const std::string source = RandomSource(random, 3000);
        const std::string classes = Convert(keywords, source, StyleFor({.htmlPage = false, .css = true}), 1 + round);
        ASSERT_EQ(classes, reference::AsClasses(Convert(keywords, source, StyleFor({.htmlPage = false})))) << source;

        std::string numbered =
            Convert(keywords, source, StyleFor({.htmlPage = false, .lineNumbers = true, .css = true}), 7);
        EXPECT_EQ(reference::TakeNumbersOut(numbered), static_cast<long>(reference::Lines(source).size()));
        EXPECT_EQ(numbered, classes);
    }
}

// Converters on several threads at once, on one keyword set.
TEST(StreamConverter, ThreadsConvertAtTheSameTime) {
    KeywordsFor keywords("int\nvoid\n");
    std::mt19937 random(11);
    std::vector<std::string> sources;
    for (int i = 0; i < 8; ++i) {
        std::string source;
        for (int n = 0; n < 20000; ++n) source += "int void /* */ \" \\ < & \t x\n"[random() % 28];
        sources.push_back(source);
    }
    const DocumentStyle style = StyleFor(PageOptions());
    std::vector<std::string> pages(sources.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) pages[i] = Convert(keywords, sources[i], style, 100 + i);
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(pages[i], Convert(keywords, sources[i], style)) << i;
}

}  // namespace
