#include "cli/transcoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// The output's room at first; it doubles whenever a piece's UTF-8 does not fit,
// and then stays, so that pieces of one size soon find room enough.
constexpr std::size_t kFirstRoom = 4096;

}  // namespace

Utf8Transcoder::Utf8Transcoder(const std::string& encoding) : m_encoding(encoding), m_output(kFirstRoom) {
    // iconv reads an empty name as the locale's encoding, which nobody asking by name means.
    m_iconv = encoding.empty() ? kNoIconv : iconv_open("UTF-8", encoding.c_str());
    if (m_iconv == kNoIconv) {
        const int error = encoding.empty() ? EINVAL : errno;
        if (error == EINVAL) throw UnknownEncoding("unknown encoding '" + encoding + "' (iconv -l lists the known ones)");
        throw std::system_error(error, std::generic_category(), "iconv_open");
    }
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
    if (m_heldBack.empty()) m_heldBack.assign(bytes.substr(bytes.size() - Convert(bytes)));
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

std::size_t Utf8Transcoder::Convert(std::string_view bytes) {
    if (bytes.empty()) return 0;  // iconv would take a null pointer for an end-of-input flush
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it only reads
    std::size_t inLeft = bytes.size();
    for (;;) {
        char* const start = m_output.data() + m_made;
        char* out = start;
        std::size_t room = m_output.size() - m_made;
        const std::size_t result = iconv(static_cast<iconv_t>(m_iconv), &in, &inLeft, &out, &room);
        const int error = errno;
        // Counted in the UTF-8, where LF is always the one byte 0x0A, whatever
        // the source encoding (UTF-16 too).
        m_lineFeeds += std::count(start, out, '\n');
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
