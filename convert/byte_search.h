#pragma once
// Searching a line for the first of a few bytes, 8 bytes at a time.

#include <bit>
#include <cstdint>
#include <cstring>

// The first byte from `at` on that equals one of `Bytes`, or `end`.
//
// A byte equal to b leaves a zero byte in chunk ^ (b * kOnes), and the
// classic test (x - kOnes) & ~x & kHighs marks zero bytes. It may also mark
// bytes above a true zero byte, never below one, so the lowest mark is exact.
template <unsigned char... Bytes>
const char* FindFirstOf(const char* at, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    for (; end - at >= 8; at += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, at, 8);
        std::uint64_t marks = 0;
        for (const unsigned char b : {Bytes...}) {
            const std::uint64_t x = chunk ^ (kOnes * b);
            marks |= (x - kOnes) & ~x & kHighs;
        }
        if (marks != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                                        : std::countl_zero(marks);
            return at + bit / 8;
        }
    }
    while (at < end && ((static_cast<unsigned char>(*at) != Bytes) && ...)) ++at;
    return at;
}
