#include "cli/index_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void AppendReference(std::string& out, unsigned long codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "&#x%lX;", codePoint);
    out += text;
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, unsigned long& codePoint) {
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

bool IsUtf8(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::size_t kRun = 32;
    for (std::size_t at = 0; at < text.size();) {
        // Most pages are ASCII: a run of bytes at a time, where none has its high bit.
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

namespace {

std::string Folder(const std::string& page) {
    const std::size_t slash = page.rfind('/');
    return slash == std::string::npos ? "" : page.substr(0, slash + 1);
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::string UrlOf(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte) || byte == '/') {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;  // with any ':' encoded, never read as a scheme
}

std::string HtmlText(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        unsigned long codePoint = 0;
        if (byte >= 0x80) {
            const std::size_t length = DecodeUtf8(text.substr(at), codePoint);
            AppendReference(out, length ? codePoint : 0xFFFD);  // a byte of another character set: shown as unknown
            at += length ? length : 1;
            continue;
        }
        if (byte == '&') out += "&amp;";
        else if (byte == '<') out += "&lt;";
        else if (byte == '>') out += "&gt;";
        else if (byte == '"') out += "&quot;";
        else if (byte < 0x20 || byte == 0x7F) AppendReference(out, 0xFFFD);  // controls cannot be shown
        else out += text[at];
        ++at;
    }
    return out;
}

std::string IndexPage(std::vector<IndexEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        const std::string folderA = Folder(a.page), folderB = Folder(b.page);
        return folderA != folderB ? folderA < folderB : a.page < b.page;
    });
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    for (const auto& entry : entries) bytes += entry.size, lines += entry.lines;

    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Varnim: " + Number(entries.size()) +
        " pages</title>\n"
        "<style>body{font-family:sans-serif}table{border-collapse:collapse}th{text-align:left}"
        "td,th{padding:0 1em 0 0}td:first-child{min-width:24em}.n{text-align:right;min-width:5em}</style>"
        "</head>\n<body>\n<h1>" +
        Number(entries.size()) + " pages</h1>\n<p>" + Number(bytes) + " bytes, " + Number(lines) +
        " lines of source.</p>\n";
    std::string folder;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& entry = entries[i];
        if (i == 0 || Folder(entry.page) != folder) {
            if (i != 0) page += "</table>\n";
            folder = Folder(entry.page);
            page += "<h2>" + (folder.empty() ? std::string("./") : HtmlText(folder)) +
                    "</h2>\n<table>\n<tr><th>source</th><th class=n>bytes</th><th class=n>lines</th></tr>\n";
        }
        page += "<tr><td><a href=\"" + UrlOf(entry.page) + "\">" + HtmlText(entry.source) + "</a></td><td class=n>" +
                Number(entry.size) + "</td><td class=n>" + Number(entry.lines) + "</td></tr>\n";
    }
    if (!entries.empty()) page += "</table>\n";
    page += "</body></html>\n";
    return page;
}
