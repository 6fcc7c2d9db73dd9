#pragma once
// Reads the lines that Universal Ctags writes in its own tags format
// (--output-format=u-ctags --excmd=number --fields=zK): a name, a file, a
// line number and a kind. Its output is data from files of any origin: a
// line that is not exactly of that form, a name that cannot be a word of
// C or C++ code, or a kind the site does not show is left out.

#include <optional>
#include <string>
#include <string_view>

#include "cli/names/definitions.h"

struct TagRecord {
    std::string name;
    std::string path;  // as ctags was given it
    std::uint32_t line = 0;
    NameKind kind = NameKind::function;
};

// The record of one line, without its line end; none for anything else.
std::optional<TagRecord> ReadTagLine(std::string_view line);

// The options that make ctags write lines that ReadTagLine reads, for the
// kinds it shows.
const char* const* TagOutputOptions();
