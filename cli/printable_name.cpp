#include "cli/printable_name.h"

#include <algorithm>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string PrintableName(std::string_view name) {
    if (std::none_of(name.begin(), name.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return std::string(name);
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown = "$'";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\t': shown += "\\t"; break;
        case '\r': shown += "\\r"; break;
        case '\\': shown += "\\\\"; break;
        case '\'': shown += "\\'"; break;
        default:
            if (IsControl(byte)) {
                shown += "\\x";
                shown += kHex[byte >> 4];
                shown += kHex[byte & 0xF];
            } else {
                shown += c;
            }
        }
    }
    return shown + "'";
}
