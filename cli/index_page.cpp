/*
 * Builds the index as one HTML string. IndexPage sorts the entries by folder and then by page,
 * adds up their sizes and lines, and starts a new heading and table wherever the folder changes.
 * Names pass through UrlOf for links and HtmlText for display, so the markup around them stays
 * whole whatever bytes they hold. Nothing is written to disk here; the caller gets the text.
 */
#include "cli/index_page.h"

#include <algorithm>
#include <cstdio>

#include "cli/utf8.h"

namespace {

// Compared by ASCII ranges, so the locale has no say in what is encoded.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void AppendReference(std::string& out, unsigned long codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "&#x%lX;", codePoint);
    out += text;
}

// The slash stays on: "a/b.html" gives "a/", and a page at the top gives "".
std::string Folder(const std::string& page) {
    const std::size_t slash = page.rfind('/');
    return slash == std::string::npos ? "" : page.substr(0, slash + 1);
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Pages(std::size_t count) { return Number(count) + (count == 1 ? " page" : " pages"); }

}  // namespace

std::string UrlOf(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes from 0x80 up
        // too; a space, 0x20, becomes "%20".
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
            // A length of 0 means that no character could be decoded; one byte is then passed
            // over, so the loop moves on and tries again at the next.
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
        // Comparing whole paths would put "b/c.html" between "a.html" and "d.html" and split the
        // top folder in two. With the folder first, each one is a single run, which the loop below
        // relies on for one heading a folder.
        const std::string folderA = Folder(a.page), folderB = Folder(b.page);
        return folderA != folderB ? folderA < folderB : a.page < b.page;
    });
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    for (const auto& entry : entries) bytes += entry.size, lines += entry.lines;

    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Varnim: " + Pages(entries.size()) +
        "</title>\n"
        "<style>body{font-family:sans-serif}table{border-collapse:collapse}th{text-align:left}"
        "td,th{padding:0 1em 0 0}td:first-child{min-width:24em}.n{text-align:right;min-width:5em}</style>"
        "</head>\n<body>\n<h1>" +
        Pages(entries.size()) + "</h1>\n<p>" + Number(bytes) + " bytes, " + Number(lines) +
        " lines of source.</p>\n";
    std::string folder;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& entry = entries[i];
        // The first entry is tested by its index, since a page at the top has the folder "", which
        // `folder` already equals, and no table would be opened.
        if (i == 0 || Folder(entry.page) != folder) {
            if (i != 0) page += "</table>\n";
            folder = Folder(entry.page);
            page += "<h2>" + (folder.empty() ? std::string("./") : HtmlText(folder)) +
                    "</h2>\n<table>\n<tr><th>source</th><th class=n>bytes</th><th class=n>lines</th></tr>\n";
        }
        page += "<tr><td><a href=\"" + UrlOf(entry.page) + "\">" + HtmlText(entry.source) + "</a></td><td class=n>" +
                Number(entry.size) + "</td><td class=n>" + Number(entry.lines) + "</td></tr>\n";
    }
    // Closes the last folder's table; with no entries none was opened.
    if (!entries.empty()) page += "</table>\n";
    page += "</body></html>\n";
    return page;
}
