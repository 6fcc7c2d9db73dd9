#pragma once
// The index of a published tree: one page in the output folder that links
// every page written, grouped by folder, with each source's size and lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct IndexEntry {
    std::string page;  // its path below the output folder, '/' between folders
    std::string source;  // the name its source is shown by
    std::uint64_t size = 0;
    std::size_t lines = 0;
};

// The index page. Links are relative, so that the folder can be moved or
// served as it is; every byte of a name that is not plain ASCII, a space
// among them, is percent-encoded in a link and a character reference in text.
std::string IndexPage(std::vector<IndexEntry> entries);

// `path` (bytes, '/' between folders) as a relative URL.
std::string UrlOf(std::string_view path);

// `text` (UTF-8 where it is valid) as HTML text in any character set.
std::string HtmlText(std::string_view text);
