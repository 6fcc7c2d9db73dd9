#pragma once
// What each byte is to the coloring, and a block of a line classified at
// once into one bit mask per role, so that a walk jumps from one byte that
// matters to the next with countr_zero instead of looking at every byte.

#include <array>
#include <initializer_list>
#include <climits>
#include <cstdint>
#include <cstddef>
#include <type_traits>
#include <vector>

// The SSE2 classification exists where the compiler targets SSE2 (every
// x86-64), and on 32-bit x86 for the processors that have it (HasSse2).
// VARNIM_NO_SSE2 builds the engine as a processor without SSE2 runs it.
#if !defined(VARNIM_NO_SSE2) && (defined(__SSE2__) || defined(__i386__))
#define VARNIM_SSE2_BLOCKS 1
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

// The roles. Word bytes make words, which are looked up as keywords; escaped
// bytes come out longer ("&lt;", "&amp;", spaces); the line feed ends a line
// (where exactly, with a CR before it or not, the line buffer says), so that
// a walk takes many lines in one go; marking bytes open or close comments
// and strings (character literals too, under the compiler's rules), or pair
// with the byte after them. Every other byte is copied and changes nothing.
inline constexpr char kWordSigns[] = {'$', '#', '_'};  // beside letters and digits
inline constexpr char kEscapedBytes[] = {'<', '&', '\t'};
inline constexpr char kLineFeed = '\n';
inline constexpr char kMarkingBytes[] = {'*', '/', '"', '\\', '\''};

constexpr bool IsWordByte(unsigned char c) {
    for (const char sign : kWordSigns)
        if (c == static_cast<unsigned char>(sign)) return true;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A block is as many bytes as a mask has bits: a machine word, so that a
// 32-bit processor walks it without 64-bit shifts.
#ifndef VARNIM_BLOCK_BITS
#define VARNIM_BLOCK_BITS (sizeof(void*) >= 8 ? 64 : 32)
#endif
using BlockMask = std::conditional_t<VARNIM_BLOCK_BITS == 64, std::uint64_t, std::uint32_t>;
inline constexpr int kBlockBytes = sizeof(BlockMask) * CHAR_BIT;

// Bit i of each mask stands for byte i of the block.
struct BlockMasks {
    BlockMask words;
    BlockMask always;  // escaped bytes and line feeds: what a walk stops at in every state
    BlockMask marking;
};

// A block's masks as a walk reads them: what it stops at, by the bytes it
// stops at (escaped bytes and line feeds; those and the marking bytes; those
// and the first bytes of words), and the word bytes, where a word ends.
struct BlockStops {
    BlockMask escaped;
    BlockMask marking;
    BlockMask everything;
    BlockMask words;
};

// The classification in plain C++: one table lookup a byte, eight bytes'
// roles gathered in one integer (words in its low byte, escaped bytes and
// line feeds in the next, marking bytes in the third).
struct PortableBlocks {
    static constexpr std::array<std::uint32_t, 256> kRoles = [] {
        std::array<std::uint32_t, 256> roles{};
        for (int c = 0; c < 256; ++c) roles[c] = IsWordByte(static_cast<unsigned char>(c));
        for (const char c : kEscapedBytes) roles[static_cast<unsigned char>(c)] = 1u << 8;
        roles[static_cast<unsigned char>(kLineFeed)] = 1u << 8;
        for (const char c : kMarkingBytes) roles[static_cast<unsigned char>(c)] = 1u << 16;
        return roles;
    }();

    static BlockMasks Classify(const char* block) {
        BlockMasks masks{};
        for (int group = 0; group < kBlockBytes; group += 8) {
            std::uint32_t roles = 0;
            for (int i = 0; i < 8; ++i) roles |= kRoles[static_cast<unsigned char>(block[group + i])] << i;
            masks.words |= static_cast<BlockMask>(roles & 0xFF) << group;
            masks.always |= static_cast<BlockMask>(roles >> 8 & 0xFF) << group;
            masks.marking |= static_cast<BlockMask>(roles >> 16) << group;
        }
        return masks;
    }
};

#if defined(VARNIM_SSE2_BLOCKS)
#if defined(__SSE2__)
#define VARNIM_TARGET_SSE2
#else
#define VARNIM_TARGET_SSE2 [[gnu::target("sse2")]]
#endif

// The classification 16 bytes at a time with SSE2.
struct Sse2Blocks {
    VARNIM_TARGET_SSE2 static BlockMasks Classify(const char* block) {
        BlockMasks masks{};
        for (int at = 0; at < kBlockBytes; at += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
            // Setting bit 5 turns "A" to "Z" into "a" to "z" and no other byte into a letter.
            const __m128i letters = InRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z');
            const __m128i words = _mm_or_si128(_mm_or_si128(letters, InRange(x, '0', '9')), AnyOf(x, kWordSigns));
            masks.words |= Bits(words) << at;
            masks.always |= Bits(_mm_or_si128(AnyOf(x, kEscapedBytes), _mm_cmpeq_epi8(x, _mm_set1_epi8(kLineFeed)))) << at;
            masks.marking |= Bits(AnyOf(x, kMarkingBytes)) << at;
        }
        return masks;
    }

private:
    // In x + (0x80 - low), the bytes from low to high are the smallest signed values.
    VARNIM_TARGET_SSE2 static __m128i InRange(__m128i x, char low, char high) {
        const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (high - low + 1))));
    }
    template <std::size_t N>
    VARNIM_TARGET_SSE2 static __m128i AnyOf(__m128i x, const char (&bytes)[N]) {
        __m128i hits = _mm_setzero_si128();
        for (const char b : bytes) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(x, _mm_set1_epi8(b)));
        return hits;
    }
    VARNIM_TARGET_SSE2 static BlockMask Bits(__m128i hits) {
        return static_cast<BlockMask>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
    }
};
#endif

#if defined(VARNIM_SSE2_BLOCKS)
// The tables of Ssse3Blocks.
struct NibbleTables {
    std::uint8_t low[16] = {};
    std::uint8_t high[16] = {};
    std::uint8_t bitsOf[3] = {};  // by role: word bytes, escaped bytes and line feeds, marking bytes
    int used = 0;
};
// Bits for the bytes whose PortableBlocks role is `role` (0, 1, 2: its byte 0, 1 or 2).
constexpr void AddNibbleRole(NibbleTables& tables, int role) {
    const auto in = [role](int c) { return (PortableBlocks::kRoles[c] >> (8 * role) & 1) != 0; };
    unsigned lowsOf[8] = {};  // by high half: the low halves of the role's bytes (all below 0x80)
    for (int c = 0; c < 128; ++c)
        if (in(c)) lowsOf[c >> 4] |= 1u << (c & 15);
    std::uint8_t bitOf[8] = {};
    for (int high = 0; high < 8; ++high) {
        if (lowsOf[high] == 0) continue;
        int same = 0;
        while (lowsOf[same] != lowsOf[high]) ++same;
        if (same == high) {
            bitOf[high] = static_cast<std::uint8_t>(1u << tables.used++);
            for (int low = 0; low < 16; ++low)
                if (lowsOf[high] >> low & 1) tables.low[low] |= bitOf[high];
            tables.bitsOf[role] |= bitOf[high];
        }
        tables.high[high] |= bitOf[same];
    }
}
constexpr NibbleTables NibbleTablesOf(std::initializer_list<int> roles) {
    NibbleTables tables;
    for (const int role : roles) AddNibbleRole(tables, role);
    return tables;
}

// The same with SSSE3's byte shuffle, on the processors that have it
// (HasSsse3): a byte's roles are the bits that two 16-entry tables give it,
// one by its low four bits and one by its high four. Each bit stands for the
// bytes of one role whose high half has the same low halves in that role,
// so that the tables come from the roles above and from nothing else.
struct Ssse3Blocks {
    [[gnu::target("ssse3")]] static BlockMasks Classify(const char* block) {
        BlockMasks masks{};
        const __m128i lowHalf = _mm_set1_epi8(0x0F);
        for (int at = 0; at < kBlockBytes; at += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
            const __m128i low = _mm_and_si128(x, lowHalf);
            const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), lowHalf);
            const __m128i others = Lookup(kOthers, low, high);
            masks.words |= AnyBit(Lookup(kWords, low, high), kWords.bitsOf[0]) << at;
            masks.always |= AnyBit(others, kOthers.bitsOf[1]) << at;
            masks.marking |= AnyBit(others, kOthers.bitsOf[2]) << at;
        }
        return masks;
    }

private:
    static constexpr NibbleTables kWords = NibbleTablesOf({0});
    static constexpr NibbleTables kOthers = NibbleTablesOf({1, 2});
    static_assert(kWords.used <= 8 && kOthers.used <= 8, "a table's entry holds 8 bits");

    [[gnu::target("ssse3")]] static __m128i Lookup(const NibbleTables& tables, __m128i low, __m128i high) {
        const __m128i byLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.low));
        const __m128i byHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.high));
        return _mm_and_si128(_mm_shuffle_epi8(byLow, low), _mm_shuffle_epi8(byHigh, high));
    }
    // The bytes that have any of `bits`.
    [[gnu::target("ssse3")]] static BlockMask AnyBit(__m128i roles, std::uint8_t bits) {
        const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(roles, _mm_set1_epi8(static_cast<char>(bits))), _mm_setzero_si128());
        return static_cast<BlockMask>(~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu);
    }
};
#endif

#if defined(__wasm_simd128__) && !defined(VARNIM_NO_SSE2)
#define VARNIM_WASM_SIMD_BLOCKS 1
#include <wasm_simd128.h>

// The same 16 bytes at a time with WebAssembly's SIMD, which the browser
// page's engine is built for.
struct WasmSimdBlocks {
    static BlockMasks Classify(const char* block) {
        BlockMasks masks{};
        for (int at = 0; at < kBlockBytes; at += 16) {
            const v128_t x = wasm_v128_load(block + at);
            // Setting bit 5 turns "A" to "Z" into "a" to "z" and no other byte into a letter.
            const v128_t letters = InRange(wasm_v128_or(x, wasm_i8x16_splat(0x20)), 'a', 'z');
            const v128_t words = wasm_v128_or(wasm_v128_or(letters, InRange(x, '0', '9')), AnyOf(x, kWordSigns));
            masks.words |= Bits(words) << at;
            masks.always |= Bits(wasm_v128_or(AnyOf(x, kEscapedBytes), wasm_i8x16_eq(x, wasm_i8x16_splat(kLineFeed)))) << at;
            masks.marking |= Bits(AnyOf(x, kMarkingBytes)) << at;
        }
        return masks;
    }

private:
    static v128_t InRange(v128_t x, char low, char high) {
        return wasm_u8x16_lt(wasm_i8x16_sub(x, wasm_i8x16_splat(low)), wasm_i8x16_splat(static_cast<char>(high - low + 1)));
    }
    template <std::size_t N>
    static v128_t AnyOf(v128_t x, const char (&bytes)[N]) {
        v128_t hits = wasm_i8x16_splat(0);
        for (const char b : bytes) hits = wasm_v128_or(hits, wasm_i8x16_eq(x, wasm_i8x16_splat(b)));
        return hits;
    }
    static BlockMask Bits(v128_t hits) { return static_cast<BlockMask>(wasm_i8x16_bitmask(hits)); }
};
#endif

// True when this processor runs Sse2Blocks, Ssse3Blocks.
bool HasSse2();
bool HasSsse3();

// The masks of a buffer's blocks, counted from its first byte: each block is
// classified once, however many lines it holds, by the classification that
// this processor runs fastest.
class BlockMap {
public:
    BlockMap();

    // Classifies the blocks that hold buffer bytes [from, to] and are not
    // classified yet; the block of `to` again later, as more may come after
    // it. The buffer must be readable to the end of that block.
    void Cover(const char* buffer, std::size_t from, std::size_t to);
    // The bytes have changed: nothing classified holds.
    void Restart() { m_classified = 0; }

    const char* buffer() const { return m_buffer; }
    const BlockStops* stops() const { return m_stops.data(); }

    using Classify = void (*)(const char* buffer, std::size_t first, std::size_t end, BlockStops* stops);

private:

    const Classify m_classify;
    const char* m_buffer = nullptr;
    std::vector<BlockStops> m_stops;
    std::size_t m_classified = 0;  // blocks before this one hold their final bytes
};
