#pragma once
// Searching a line for the first of a few bytes, 16 or 8 bytes at a time.

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first byte from `at` on that equals one of `Bytes`, or `end`; the
// bytes from `begin` to `at` must be readable too (`begin` <= `at`).
//
// A byte equal to b leaves a zero byte in chunk ^ (b * kOnes). In x, the
// sum (x & kLows) + kLows sets the high bit of each byte whose low 7 bits
// are not all zero, without a carry into the next byte; or-ed with x itself
// that leaves exactly the zero bytes without their high bit.
// The last bytes are taken as the 8 bytes that end at `end`, when there are
// so many from `begin` on, with the marks of bytes before `at` cleared: a
// byte loop there would cost a mispredicted branch on most lines.
template <unsigned char... Bytes>
const char* FindFirstOf(const char* begin, const char* at, const char* end) {
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLows = 0x7f7f7f7f7f7f7f7fu;
    const auto marksAt = [](const char* from) {
        std::uint64_t chunk;
        std::memcpy(&chunk, from, 8);
        std::uint64_t marks = 0;
        for (const unsigned char b : {Bytes...}) {
            const std::uint64_t x = chunk ^ (kOnes * b);
            marks |= ~(((x & kLows) + kLows) | x | kLows);
        }
        return marks;
    };
    const auto firstMarked = [](std::uint64_t marks) {
        return (kLittle ? std::countr_zero(marks) : std::countl_zero(marks)) / 8;
    };
#if defined(__SSE2__)
    // 16 bytes at a time where the processor has SSE2 (every x86-64 one).
    for (; end - at >= 16; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i hits = _mm_setzero_si128();
        for (const unsigned char b : {Bytes...})
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(b))));
        if (const int mask = _mm_movemask_epi8(hits)) return at + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    for (; end - at >= 8; at += 8) {
        if (const std::uint64_t marks = marksAt(at)) return at + firstMarked(marks);
    }
    if (at == end) return end;
    if (end - begin >= 8) {
        const char* const last = end - 8;
        const int skipped = static_cast<int>(at - last) * 8;  // bits of the bytes before `at`, 8 to 56
        const std::uint64_t marks = marksAt(last) & (kLittle ? ~std::uint64_t{0} << skipped : ~std::uint64_t{0} >> skipped);
        return marks != 0 ? last + firstMarked(marks) : end;
    }
    while (at < end && ((static_cast<unsigned char>(*at) != Bytes) && ...)) ++at;
    return at;
}
