#include "convert/byte_blocks.h"

#include <gtest/gtest.h>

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
#endif

}  // namespace
