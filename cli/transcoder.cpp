#include "cli/transcoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>

namespace {

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// The output's room at first; it doubles whenever a piece's UTF-8 does not fit,
// and then stays, so that pieces of one size soon find room enough.
constexpr std::size_t kFirstRoom = 4096;

// Encodings whose ASCII bytes need no iconv: stateless, every ASCII byte at a
// character's start is that character and comes out at once, no character of
// several bytes starts with an ASCII byte or holds two in a row (a trail byte
// of cp932, GBK or Big5 may be 0x40 to 0x7E, one of GB18030 0x30 to 0x39).
// Named as iconv -l names them, in capitals without "-" and "_".
constexpr std::string_view kAsciiRunEncodings[] = {
    "UTF8",     "ASCII",     "USASCII",   "ANSIX3.41968", "CP932",     "WINDOWS31J", "MS932",
    "EUCJP",    "EUCKR",     "CP949",     "UHC",          "GBK",       "CP936",      "GB2312",
    "EUCCN",    "GB18030",   "BIG5",      "CP950",        "KOI8R",     "KOI8U",      "CP437",
    "CP850",    "CP1250",    "CP1251",    "CP1252",       "CP1253",    "CP1254",     "CP1256",
    "CP1257",   "WINDOWS1250", "WINDOWS1251", "WINDOWS1252", "WINDOWS1253", "WINDOWS1254", "WINDOWS1256",
    "WINDOWS1257", "LATIN1", "LATIN2",    "LATIN3",       "LATIN4",    "LATIN5",     "LATIN6",
    "LATIN7",   "LATIN8",    "LATIN9",    "LATIN10",      "ISO88591",  "ISO88592",   "ISO88593",
    "ISO88594", "ISO88595",  "ISO88596",  "ISO88597",     "ISO88598",  "ISO88599",   "ISO885910",
    "ISO885911", "ISO885913", "ISO885914", "ISO885915",   "ISO885916",
};

bool ListedForAsciiRuns(const std::string& encoding) {
    std::string name;
    for (const char c : encoding)
        if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return std::find(std::begin(kAsciiRunEncodings), std::end(kAsciiRunEncodings), name) != std::end(kAsciiRunEncodings);
}

// Whether this iconv gives each ASCII byte back at once, from its first state.
bool PassesAsciiThrough(iconv_t iconv) {
    for (int byte = 0; byte < 0x80; ++byte) {
        char in = static_cast<char>(byte), out[8];
        char* from = &in;
        char* to = out;
        std::size_t inLeft = 1, room = sizeof out;
        const bool converted = ::iconv(iconv, &from, &inLeft, &to, &room) == 0 && to == out + 1 && out[0] == in;
        ::iconv(iconv, nullptr, nullptr, nullptr, nullptr);
        if (!converted) return false;
    }
    return true;
}

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Copies the ASCII bytes at the start of `bytes` to `out`, eight at a time,
// and adds their LFs to `lineFeeds`; returns how many there are.
std::size_t CopyAsciiPrefix(std::string_view bytes, char* out, std::size_t& lineFeeds) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLows = kOnes * 0x7F;
    std::size_t at = 0;
    for (std::uint64_t eight; at + 8 <= bytes.size(); at += 8) {
        std::memcpy(&eight, bytes.data() + at, 8);
        if ((eight & ~kLows) != 0) break;
        std::memcpy(out + at, &eight, 8);
        // A byte of t is zero where an LF was; the high bit of each such byte
        // is set in `lfs` (no carry crosses a byte), and a multiplication adds them.
        const std::uint64_t t = eight ^ (kOnes * '\n');
        const std::uint64_t lfs = ~(((t & kLows) + kLows) | t | kLows);
        lineFeeds += (lfs >> 7) * kOnes >> 56;
    }
    for (; at < bytes.size() && IsAscii(bytes[at]); ++at) {
        out[at] = bytes[at];
        lineFeeds += bytes[at] == '\n';
    }
    return at;
}

}  // namespace

Utf8Transcoder::Utf8Transcoder(const std::string& encoding) : m_encoding(encoding), m_output(kFirstRoom) {
    // iconv reads an empty name as the locale's encoding, which nobody asking by name means.
    m_iconv = encoding.empty() ? kNoIconv : iconv_open("UTF-8", encoding.c_str());
    if (m_iconv == kNoIconv) {
        const int error = encoding.empty() ? EINVAL : errno;
        if (error == EINVAL) throw UnknownEncoding("unknown encoding '" + encoding + "' (iconv -l lists the known ones)");
        throw std::system_error(error, std::generic_category(), "iconv_open");
    }
    m_asciiRuns = ListedForAsciiRuns(encoding) && PassesAsciiThrough(static_cast<iconv_t>(m_iconv));
}

Utf8Transcoder::~Utf8Transcoder() { iconv_close(static_cast<iconv_t>(m_iconv)); }

std::string_view Utf8Transcoder::Feed(std::string_view bytes) {
    m_made = 0;
    // A held-back character needs only a few more bytes: add them one by one.
    while (!m_heldBack.empty() && !bytes.empty()) {
        m_heldBack += bytes.front();
        bytes.remove_prefix(1);
        m_heldBack.erase(0, m_heldBack.size() - Convert(m_heldBack));
    }
    if (m_heldBack.empty()) {
        const std::size_t held = m_asciiRuns ? ConvertAroundAscii(bytes) : Convert(bytes);
        m_heldBack.assign(bytes.substr(bytes.size() - held));
    }
    return {m_output.data(), m_made};
}

std::string_view Utf8Transcoder::Finish() {
    m_made = 0;
    if (!m_heldBack.empty()) Fail("incomplete", " at the end");
    // A few decoders hold the last character back (to combine it with a
    // following accent); this flush lets it out.
    for (;;) {
        char* out = m_output.data();
        std::size_t room = m_output.size();
        if (iconv(static_cast<iconv_t>(m_iconv), nullptr, nullptr, &out, &room) != static_cast<std::size_t>(-1)) {
            m_made = out - m_output.data();
            break;
        }
        Grow();  // E2BIG, the only error a flush can have
    }
    Restart();
    return {m_output.data(), m_made};
}

// Between two ASCII runs, iconv gets the bytes up to two ASCII bytes in a
// row: the second starts a character, as no character holds two.
std::size_t Utf8Transcoder::ConvertAroundAscii(std::string_view bytes) {
    while (!bytes.empty()) {
        while (m_output.size() - m_made < bytes.size()) Grow();
        const std::size_t ascii = CopyAsciiPrefix(bytes, m_output.data() + m_made, m_lineFeeds);
        m_made += ascii;
        bytes.remove_prefix(ascii);
        if (bytes.empty()) break;
        std::size_t other = 1;
        while (other < bytes.size() && !(IsAscii(bytes[other - 1]) && IsAscii(bytes[other]))) ++other;
        const std::size_t held = Convert(bytes.substr(0, other));
        if (other == bytes.size()) return held;
        if (held != 0) Fail("invalid");  // a character cut off by one that starts
        bytes.remove_prefix(other);
    }
    return 0;
}

std::size_t Utf8Transcoder::Convert(std::string_view bytes) {
    if (bytes.empty()) return 0;  // iconv would take a null pointer for an end-of-input flush
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it only reads
    std::size_t inLeft = bytes.size();
    for (;;) {
        char* out = m_output.data() + m_made;
        std::size_t room = m_output.size() - m_made;
        const std::size_t result = iconv(static_cast<iconv_t>(m_iconv), &in, &inLeft, &out, &room);
        const int error = errno;
        // Counted in the UTF-8, where LF is always the one byte 0x0A, whatever
        // the source encoding (UTF-16 too).
        m_lineFeeds += std::count(m_output.data() + m_made, out, '\n');
        m_made = out - m_output.data();
        if (result != static_cast<std::size_t>(-1)) return 0;
        if (error == EINVAL) return inLeft;
        if (error != E2BIG) Fail("invalid");
        Grow();
    }
}

void Utf8Transcoder::Grow() { m_output.resize(2 * m_output.size()); }

void Utf8Transcoder::Fail(const char* what, const char* where) {
    const std::size_t line = m_lineFeeds + 1;
    Restart();
    throw InvalidInput(line, "line " + std::to_string(line) + ": " + what + " " + m_encoding + " byte sequence" + where);
}

void Utf8Transcoder::Restart() {
    iconv(static_cast<iconv_t>(m_iconv), nullptr, nullptr, nullptr, nullptr);
    m_heldBack.clear();
    m_lineFeeds = 0;
}
