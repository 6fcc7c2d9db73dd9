#pragma once
// UTF-8 as names are read: a sequence at a time, invalid ones told apart.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// `c` in small letters when it is an ASCII capital: names told apart by
// their letters' case alone, as a file system blind to it would.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the sequence that a byte `lead` of at least 0x80 starts; 1
// for one that starts none.
inline std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The length of the UTF-8 sequence at the start of `text` and its code
// point; 0 when it is no valid sequence (overlong forms and surrogates included).
inline std::size_t DecodeUtf8(std::string_view text, unsigned long& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    static constexpr unsigned long kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    const std::size_t length = Utf8SequenceLength(lead);
    if (length == 1) return 0;
    const unsigned long minimum = kMinimum[length];
    codePoint = lead & kLeadBits[length];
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

// Whether bytes handed over in pieces, split anywhere, are valid UTF-8 as a
// whole, as IsUtf8 would say of them joined: a sequence cut by a piece's end
// is kept (3 bytes at most) until the next piece completes it.
class Utf8Check {
public:
    void Add(std::string_view bytes) {
        if (!m_valid) return;
        if (m_cutSize > 0) {
            const std::size_t wanted = Utf8SequenceLength(static_cast<unsigned char>(m_cut[0]));
            const std::size_t taken = std::min(wanted - m_cutSize, bytes.size());
            std::memcpy(m_cut + m_cutSize, bytes.data(), taken);
            m_cutSize += taken;
            bytes.remove_prefix(taken);
            if (m_cutSize < wanted) return;
            unsigned long codePoint = 0;
            m_valid = DecodeUtf8({m_cut, m_cutSize}, codePoint) == m_cutSize;
            m_cutSize = 0;
        }
        // A lead byte among the last three whose sequence runs past the end waits for the next piece.
        std::size_t whole = bytes.size();
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80) continue;
            if (byte >= 0x80 && Utf8SequenceLength(byte) > back) whole = bytes.size() - back;
            break;
        }
        m_valid = m_valid && IsUtf8(bytes.substr(0, whole));
        m_cutSize = bytes.size() - whole;
        std::memcpy(m_cut, bytes.data() + whole, m_cutSize);
    }

    // Once every piece is in: a sequence cut by the end is none.
    bool Valid() const { return m_valid && m_cutSize == 0; }

private:
    bool m_valid = true;
    char m_cut[4] = {};
    std::size_t m_cutSize = 0;
};
