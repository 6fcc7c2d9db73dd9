#pragma once
// UTF-8 as names are read: a sequence at a time, invalid ones told apart.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The length of the UTF-8 sequence at the start of `text` and its code
// point; 0 when it is no valid sequence (overlong forms and surrogates included).
inline std::size_t DecodeUtf8(std::string_view text, unsigned long& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned long minimum;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    else return 0;
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < minimum || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

// Whether all of `text` is valid UTF-8; most pages are ASCII, looked at a
// run of bytes at a time.
inline bool IsUtf8(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::size_t kRun = 32;
    for (std::size_t at = 0; at < text.size();) {
        if (at + kRun <= text.size()) {
            std::uint64_t words[kRun / 8];
            std::memcpy(words, text.data() + at, kRun);
            if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
                at += kRun;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        unsigned long codePoint = 0;
        const std::size_t length = DecodeUtf8(text.substr(at), codePoint);
        if (!length) return false;
        at += length;
    }
    return true;
}
