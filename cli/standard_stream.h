#pragma once
// "-" in place of a file name: standard input where a source is read,
// standard output where a page is written.

#include <string>
#include <string_view>

#include "cli/printable_name.h"

inline constexpr std::string_view kStandardStream = "-";

inline bool IsStandardStream(std::string_view name) { return name == kStandardStream; }

// The name a message or a page's title gives a source or an output.
inline std::string InputName(const std::string& source) { return IsStandardStream(source) ? "standard input" : source; }
inline std::string OutputName(const std::string& output) {
    return IsStandardStream(output) ? "standard output" : PrintableName(output);
}
