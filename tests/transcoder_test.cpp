// Sources in other encodings, turned into UTF-8 piece by piece.
#include "cli/transcoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

// The input fed in pieces of the given sizes (the rest as a last piece);
// the UTF-8, or the error's text.
std::string Transcode(Utf8Transcoder& transcoder, const std::string& input, const std::vector<std::size_t>& pieces = {}) {
    std::string utf8;
    try {
        std::size_t at = 0;
        for (const std::size_t size : pieces) {
            utf8 += transcoder.Feed(std::string_view(input).substr(at, size));
            at = std::min(at + size, input.size());
        }
        utf8 += transcoder.Feed(std::string_view(input).substr(at));
        utf8 += transcoder.Finish();
    } catch (const InvalidInput& error) {
        return "error: " + std::string(error.what());
    }
    return utf8;
}

std::string Transcode(const std::string& encoding, const std::string& input, const std::vector<std::size_t>& pieces = {}) {
    Utf8Transcoder transcoder(encoding);
    return Transcode(transcoder, input, pieces);
}

struct Case {
    const char* encoding;
    std::string input;
    std::string expected;  // UTF-8, or "error: ..."
};

const Case kCases[] = {
    // Each of these ends in 0x5C in Shift-JIS; a string of them must still end at its quote.
    {"cp932", "\"\x95\x5c\x83\x5c\x94\x5c\"", "\"表ソ能\""},
    {"CP932", "a\\b\r\n", "a\\b\r\n"},  // a backslash stays one
    {"cp932", "\xb1\xb2", "ｱｲ"},        // half-width katakana: 1 byte in, 3 out
    {"shift_jis", "\x82\xa0", "あ"},
    {"euc-jp", "\xc9\xbd\xbc\xa8", "表示"},
    {"euc-jp", "\x8e\xb1", "ｱ"},
    {"latin1", "caf\xe9 \xa9", "café ©"},
    {"utf-16le", std::string("a\0\n\0\x68\x88", 6), "a\n表"},
    {"utf-8", "表", "表"},
    // Tamil: a consonant is held back until what follows it is known.
    {"tscii", "\xb8", "க"},
    {"tscii", "\xa6\xb8", "கெ"},
    {"cp932", "", ""},
    // Trail bytes in the ASCII range, next to ASCII bytes.
    {"cp932", "\\\x95\x5c\\\x95\x5c\x5c\"\x83\x41\x41", "\\表\\表\\\"アA"},
    {"gbk", "\x81\x40\x40\x81\x7e", "丂@亊"},
    {"big5", "a\xa4\x40\x40\x40", "a一@@"},
    {"gb18030", "a\x81\x30\x81\x30" "12", "a\u0080" "12"},
    // Invalid: the line is where the bad bytes start.
    {"cp932", "\x80", "error: line 1: invalid cp932 byte sequence"},
    {"cp932", "a\r\nb\n\n  \xa0 x\n", "error: line 4: invalid cp932 byte sequence"},
    {"cp932", "a\n\x95\nb", "error: line 2: invalid cp932 byte sequence"},  // a lead byte before a line end
    {"euc-jp", "\n\xa4\x41", "error: line 2: invalid euc-jp byte sequence"},
    {"utf-8", "ok\n\xff", "error: line 2: invalid utf-8 byte sequence"},
    {"utf-16le", std::string("\n\0\n\0\x00\xdc", 6), "error: line 3: invalid utf-16le byte sequence"},
    {"utf-16le", std::string("\x0a\x4e\x00\xdc", 4), "error: line 1: invalid utf-16le byte sequence"},  // 上 holds a 0x0A byte
    {"cp932", "ab\n\n\x95  x", "error: line 3: invalid cp932 byte sequence"},   // a lead byte before two ASCII bytes
    {"gb18030", "\x81\x30\x41\x41", "error: line 1: invalid gb18030 byte sequence"},
    // Cut off at the end.
    {"cp932", "a\nb\x95", "error: line 2: incomplete cp932 byte sequence at the end"},
    {"euc-jp", "\xa4", "error: line 1: incomplete euc-jp byte sequence at the end"},
    {"utf-16le", std::string("a\0b", 3), "error: line 1: incomplete utf-16le byte sequence at the end"},
};

// Ways to feed an input of `size` bytes, by their pieces' sizes: whole,
// every byte a piece of its own, and cut once at each place.
std::vector<std::vector<std::size_t>> Cuttings(std::size_t size) {
    std::vector<std::vector<std::size_t>> cuttings{{}, std::vector<std::size_t>(size, 1)};
    for (std::size_t cut = 0; cut <= size; ++cut) cuttings.push_back({cut});
    return cuttings;
}

// A character may be cut between pieces anywhere: the result is the same.
TEST(Utf8Transcoder, ConvertsEachEncodingOrNamesTheLineHoweverCut) {
    for (const auto& c : kCases)
        for (const auto& pieces : Cuttings(c.input.size()))
            EXPECT_EQ(Transcode(c.encoding, c.input, pieces), c.expected)
                << c.encoding << " " << testing::PrintToString(c.input) << " in pieces of " << testing::PrintToString(pieces);
}

// The UTF-8 that glibc's iconv makes of the whole input in one call, or
// the error with the line where it starts.
std::string WholeIconv(const char* encoding, const std::string& input) {
    const iconv_t converter = iconv_open("UTF-8", encoding);
    std::string utf8(4 * input.size() + 16, '\0');
    char* in = const_cast<char*>(input.data());
    char* out = utf8.data();
    std::size_t inLeft = input.size(), room = utf8.size();
    const bool failed = iconv(converter, &in, &inLeft, &out, &room) == static_cast<std::size_t>(-1);
    const bool incomplete = failed && errno == EINVAL;
    iconv_close(converter);
    utf8.resize(out - utf8.data());
    if (!failed) return utf8;
    const std::string line = std::to_string(std::count(utf8.begin(), utf8.end(), '\n') + 1);
    return "error: line " + line + ": " + (incomplete ? "incomplete " : "invalid ") + encoding + " byte sequence" +
           (incomplete ? " at the end" : "");
}

// Trail bytes that are ASCII bytes (0x5C, a backslash, ends "表" in cp932)
// at every place a read can end: in pieces of 1 to 8 bytes the page's
// UTF-8, or the error and its line, are those of iconv over the whole input.
TEST(Utf8Transcoder, AsciiTrailBytesAtEveryReadBoundary) {
    const struct {
        const char* encoding;
        std::string input;
    } cases[] = {
        {"cp932", "s = \"\x95\x5c\";\n\t\x95\x5c\x95\x5c\\\"\x83\x5c\x83\x41x\n// \x94\x5c\n\xb1\\\x95\x5c"},
        {"cp932", "ok\n\x95\x5c\x95\x5c\n\x95\x5c\x95\n\x5c"},
        {"cp932", "a\n\x95\x5c\x95"},
        {"gbk", "\x81\x40\x40\x81\x5c\\\"\n\x81\x7e\x7e\xd6\xd0"},
        {"big5", "\xa4\x40\\\xa4\x5c\\\"\n\xa5\x5c\x5c\x5c"},
        {"gb18030", "\x81\x30\x81\x30\x30\x81\x39\xfe\x39\n12\x81\x30\x81"},
        {"euc-jp", "\xc9\xbd\\\"\n\x8e\xb1\\\xa4"},
        {"utf-8", "\xe8\xa1\xa8\\\"\n\xc3\xa9 \xe8\xa1"},
        {"latin1", "caf\xe9\\\"\n\xff\\"},
    };
    for (const auto& c : cases) {
        const std::string expected = WholeIconv(c.encoding, c.input);
        for (std::size_t piece = 1; piece <= 8; ++piece)
            EXPECT_EQ(Transcode(c.encoding, c.input, std::vector<std::size_t>(c.input.size() / piece, piece)), expected)
                << c.encoding << " " << testing::PrintToString(c.input) << " in pieces of " << piece;
    }
}

TEST(Utf8Transcoder, EachInputStartsAtLineOne) {
    Utf8Transcoder transcoder("cp932");
    EXPECT_EQ(Transcode(transcoder, "\n\n\x80"), "error: line 3: invalid cp932 byte sequence");
    EXPECT_EQ(Transcode(transcoder, "\x95"), "error: line 1: incomplete cp932 byte sequence at the end");
    EXPECT_EQ(Transcode(transcoder, "a\n\x95\x5c"), "a\n表");  // nothing of the failed inputs is left over
    EXPECT_EQ(Transcode(transcoder, "\n\x80"), "error: line 2: invalid cp932 byte sequence");
}

TEST(Utf8Transcoder, UnknownEncodingIsNamed) {
    for (const char* name : {"no-such-encoding", ""}) {
        try {
            Utf8Transcoder transcoder(name);
            ADD_FAILURE() << "'" << name << "' was taken";
        } catch (const UnknownEncoding& error) {
            EXPECT_NE(std::string(error.what()).find("unknown encoding '" + std::string(name) + "'"), std::string::npos)
                << error.what();
        }
    }
}

// Large pieces, of many-byte characters: the output outgrows its room.
TEST(Utf8Transcoder, OutputGrowsWithThePiece) {
    constexpr int kLines = 100000;
    const struct {
        const char* encoding;
        std::string line;
        std::string utf8Line;
    } cases[] = {{"cp932", "\xb1\x95\x5c\n", "ｱ表\n"}, {"euc-jp", "\xa4\xa2\n", "あ\n"}};
    for (const auto& c : cases) {
        std::string input, utf8;
        for (int i = 0; i < kLines; ++i) {
            input += c.line;
            utf8 += c.utf8Line;
        }
        Utf8Transcoder transcoder(c.encoding);
        // Not EXPECT_EQ: its diff of two such strings takes minutes.
        EXPECT_TRUE(Transcode(transcoder, input, {3, 1000, 200000}) == utf8) << c.encoding;
        EXPECT_TRUE(Transcode(transcoder, input) == utf8) << c.encoding;
        EXPECT_EQ(Transcode(transcoder, input + "\xff").substr(0, 100),
                  "error: line " + std::to_string(kLines + 1) + ": invalid " + c.encoding + " byte sequence");
    }
}

// Both Japanese examples become the same UTF-8 program: the strings hold
// their characters, and the one backslash left is the "\n" escape's.
TEST(Utf8Transcoder, JapaneseExamples) {
    for (const auto& [name, encoding] : {std::pair{"sjis.c", "cp932"}, std::pair{"eucjp.c", "euc-jp"}}) {
        const std::string utf8 = Transcode(encoding, ReadFile(std::string(VARNIM_EXAMPLES) + "/" + name));
        ASSERT_EQ(utf8.rfind("error", 0), std::string::npos) << name << ": " << utf8;
        for (const char* line : {"const char *greeting = \"こんにちは、世界\";", "const char *label = \"表示\";",
                                 "printf(\"%s: %s\\n\", label, greeting);"})
            EXPECT_NE(utf8.find(line), std::string::npos) << name << ": " << line;
        EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '\\'), 1) << name;
    }
}

}  // namespace
