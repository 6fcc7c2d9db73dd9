#include "file/line_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference.h"

namespace {

// Bytes with lines of every length from 0 to past a buffer's worth, each
// end LF or CR LF, lone CRs, NULs and words between.
std::string RandomText(std::mt19937& random, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        const std::size_t length = random() % 8 == 0 ? random() % (LineBuffer::kChunk + 1000) : random() % 100;
        for (std::size_t i = 0; i < length; ++i) text += "ab\r\0 x"[random() % 6];
        text += random() % 2 ? "\n" : "\r\n";
    }
    return text;
}

// Every complete line at once, split where LineBefore says.
void TakeAllLines(LineBuffer& buffer, std::vector<std::string>& lines) {
    std::string_view taken;
    if (!buffer.TakeLines(taken)) return;
    ASSERT_EQ(taken.back(), '\n');
    for (const char* begin = taken.data(); begin != taken.data() + taken.size();) {
        const char* const lf = static_cast<const char*>(std::memchr(begin, '\n', taken.data() + taken.size() - begin));
        lines.emplace_back(LineBuffer::LineBefore(begin, lf));
        begin = lf + 1;
    }
}

// Lines read back as the pieces arrive, however they are split and however
// many lines the reader takes between two pieces, one at a time or all at
// once, are the reader's lines.
TEST(LineBuffer, PiecesAndReadsInAnyOrderGiveTheLines) {
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        std::string text = RandomText(random, 3 * LineBuffer::kChunk);
        if (round % 2) text.resize(text.size() - 1 - random() % 10);  // no line end at the very end
        if (round == 5) text[text.size() / 2] = 0x1A;  // Ctrl-Z ends the text there
        LineBuffer buffer;
        std::vector<std::string> lines;
        std::string_view line;
        for (std::size_t at = 0; at < text.size() && !buffer.ended();) {
            const std::span<char> room = buffer.Room();
            const std::size_t size = std::min({room.size(), text.size() - at, std::size_t(1 + random() % 100000)});
            text.copy(room.data(), size, at);
            buffer.Commit(size);
            at += size;
            for (int take = random() % 4; take > 0 && buffer.NextLine(line); --take) lines.emplace_back(line);
            if (random() % 3 == 0) TakeAllLines(buffer, lines);
        }
        while (buffer.NextLine(line)) lines.emplace_back(line);
        if (buffer.LastLine(line)) lines.emplace_back(line);
        EXPECT_FALSE(buffer.LastLine(line));
        EXPECT_TRUE(lines == reference::Lines(text)) << round;
    }
}

}  // namespace
