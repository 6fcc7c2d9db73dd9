#include "convert/byte_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kEscaped(kEscapedBytes, sizeof kEscapedBytes);
constexpr std::string_view kMarking(kMarkingBytes, sizeof kMarkingBytes);

// Every byte value at every place of a block, among fillers of each role:
// its bit says its role and no other bit changes.
template <class Blocks>
void ExpectEveryRole() {
    for (const char filler : {'x', ' ', '*', '\xff'}) {
        const BlockMasks plain = [&] {
            char block[kBlockBytes];
            std::fill(std::begin(block), std::end(block), filler);
            return Blocks::Classify(block);
        }();
        for (int value = 0; value < 256; ++value) {
            const char c = static_cast<char>(value);
            for (int at = 0; at < kBlockBytes; ++at) {
                char block[kBlockBytes];
                std::fill(std::begin(block), std::end(block), filler);
                block[at] = c;
                const BlockMasks masks = Blocks::Classify(block);
                const BlockMask bit = BlockMask{1} << at;
                const auto expect = [&](BlockMask mask, BlockMask fillers, bool role, const char* name) {
                    EXPECT_EQ((mask & bit) != 0, role) << name << " " << value << " at " << at;
                    EXPECT_EQ(mask & ~bit, fillers & ~bit) << name << " " << value << " at " << at;
                };
                expect(masks.words, plain.words, IsWordByte(static_cast<unsigned char>(c)), "word");
                expect(masks.always, plain.always, kEscaped.find(c) != std::string_view::npos || c == kLineFeed, "always");
                expect(masks.marking, plain.marking, kMarking.find(c) != std::string_view::npos, "marking");
            }
        }
    }
}

TEST(ByteBlocks, PortableClassificationGivesEachByteItsRole) { ExpectEveryRole<PortableBlocks>(); }

#if defined(VARNIM_SSE2_BLOCKS)
TEST(ByteBlocks, Sse2ClassificationGivesEachByteItsRole) {
    if (!HasSse2()) GTEST_SKIP() << "this processor has no SSE2";
    ExpectEveryRole<Sse2Blocks>();
}

TEST(ByteBlocks, Ssse3ClassificationGivesEachByteItsRole) {
    if (!HasSsse3()) GTEST_SKIP() << "this processor has no SSSE3";
    ExpectEveryRole<Ssse3Blocks>();
}
#endif

// What a walk stops at, block by block, against the bytes one at a time: a
// word's first byte (and, where a word goes on from the block before, the
// block's first, which the walk passes over), and every escaped or marking
// byte by the stops that take it.
TEST(ByteBlocks, WalkStopsAtTheFirstByteOfEachWordAndAtEachEscapedOrMarkingByte) {
    std::string text = "int a=b+cd; // x<y & \"q\" 'r' /*z*/\t\n#if 1e5\n";
    text.resize(kBlockBytes - 3, ' ');
    text += "word_that_goes_on_into_the_next_block<T>&";
    text.resize(3 * kBlockBytes, '\n');  // two blocks and what the last one may read
    const std::size_t end = 2 * kBlockBytes - 1;
    BlockMap map;
    map.Cover(text.data(), 0, end);
    const auto is = [&](std::string_view set, std::size_t at) { return set.find(text[at]) != std::string_view::npos; };
    const auto word = [&](std::size_t at) { return IsWordByte(static_cast<unsigned char>(text[at])); };
    for (std::size_t block = 0; block * kBlockBytes <= end; ++block) {
        BlockStops expected{};
        for (int bit = 0; bit < kBlockBytes; ++bit) {
            const std::size_t at = block * kBlockBytes + bit;
            const BlockMask mask = BlockMask{1} << bit;
            const bool escaped = is(kEscaped, at) || text[at] == kLineFeed;
            if (escaped) expected.escaped |= mask;
            if (escaped || is(kMarking, at)) expected.marking |= mask;
            if (escaped || is(kMarking, at) || (word(at) && (bit == 0 || !word(at - 1)))) expected.everything |= mask;
            if (word(at)) expected.words |= mask;
        }
        const BlockStops& stops = map.stops()[block];
        EXPECT_EQ(stops.escaped, expected.escaped) << "block " << block;
        EXPECT_EQ(stops.marking, expected.marking) << "block " << block;
        EXPECT_EQ(stops.everything, expected.everything) << "block " << block;
        EXPECT_EQ(stops.words, expected.words) << "block " << block;
    }
}

}  // namespace
