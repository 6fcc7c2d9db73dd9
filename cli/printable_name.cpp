/*
 * Turns a name of arbitrary bytes into text fit for a message. A first pass looks for a character
 * that may not be shown raw, and without one the name comes back as it was. Otherwise a second
 * pass builds the quoted form, asking the same helper about each character.
 */
#include "cli/printable_name.h"

#include "cli/utf8.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the character at the start of `text` when it may be shown
// as it is; 0 when it is a control or no valid UTF-8.
std::size_t ShownAsItIs(std::string_view text) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) return IsControl(byte) ? 0 : 1;
    unsigned long codePoint = 0;
    const std::size_t length = DecodeUtf8(text, codePoint);
    // C1 controls take two bytes in UTF-8, so the single-byte test above cannot catch them.
    return codePoint >= 0x80 && codePoint <= 0x9F ? 0 : length;
}

}  // namespace

std::string PrintableName(std::string_view name) {
    bool plain = true;
    for (std::size_t at = 0; plain && at < name.size();) {
        const std::size_t length = ShownAsItIs(name.substr(at));
        plain = length != 0;
        at += length;
    }
    if (plain) return std::string(name);
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown = "$'";
    for (std::size_t at = 0; at < name.size();) {
        const char c = name[at];
        const std::size_t length = ShownAsItIs(name.substr(at));
        if (length > 1) {
            shown.append(name.substr(at, length));
            at += length;
            continue;
        }
        // A name whose only oddities are backslashes or quotes was returned above; they need
        // escaping just inside the quotes.
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\t': shown += "\\t"; break;
        case '\r': shown += "\\r"; break;
        case '\\': shown += "\\\\"; break;
        case '\'': shown += "\\'"; break;
        default:
            if (length == 0) {
                const auto byte = static_cast<unsigned char>(c);
                shown += "\\x";
                shown += kHex[byte >> 4];
                shown += kHex[byte & 0xF];
            } else {
                shown += c;
            }
        }
        // One byte on, even within a refused sequence: U+0085, bytes C2 85, becomes \xC2\x85.
        ++at;
    }
    return shown + "'";
}
