#pragma once
// Links from a page's #include lines to the pages of the headers they name.
//
// "x.h" is looked for beside the including file, then in each include folder
// in the order given, then as the one file of the site whose path ends with
// it; <x.h> in the include folders, then by the same unique ending. A name
// found nowhere, or found twice by its ending, stays plain text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/color_line.h"

class IncludeResolver {
public:
    // `paths`: every source of the site, '/' between folders, held by the
    // caller while the resolver is used. `folders`: the include folders as
    // site paths, "" for the site's top or "a/b/". The file names are hashed
    // on up to `threads` threads.
    IncludeResolver(const std::vector<std::string_view>& paths, std::vector<std::string> folders, unsigned threads = 1);

    // The site path that `included` leads to from the source `from`.
    std::optional<std::string> Resolve(std::string_view from, std::string_view included, bool quoted) const;

private:
    std::optional<std::string> Existing(const std::string& path) const;
    std::optional<std::string> UniqueEnding(std::string_view included) const;

    // The paths ranged by the hashes of their file names.
    struct Named {
        std::size_t nameHash;
        std::string_view path;
    };
    // Calls `each` for every path whose file name is `name`, until it returns false.
    template <typename Each>
    void ForEachNamed(std::string_view name, Each each) const;
    std::vector<Named> m_byName;
    std::vector<std::string> m_folders;
};

// `path` with "." and empty parts dropped and ".." taken back; none when
// ".." would climb above the top.
std::optional<std::string> NormalPath(std::string_view path);

// How much of a line's text a directive may take: its blanks (before "#",
// after it, after "include") and its name, each as far as the compiler's
// rules look, each byte escaped at most as "&amp;". A line of megabytes is
// looked at no further, so that its look costs no more than a short one's.
inline constexpr std::size_t kDirectiveText = 4 * kDirectiveLookahead * 5;
// The bytes of a line without mark-up, its number's besides, that hold that
// much of its text: all that its include link looks at.
inline constexpr std::size_t kIncludeLineBytes = kDirectiveText + 256;

// Adds links to the include lines of `body`, the converted lines of the
// source `from` (each line after its number mark-up `numberClose`), as URLs
// relative to the page's folder `up` ("../" once for each folder level).
// A directive whose name the mark-up cuts in two is left as it is.
void LinkIncludes(std::string& body, std::string_view numberClose, std::string_view from, const std::string& up,
                  const IncludeResolver& resolver);
