#pragma once
// Turns a source line into a prepared line: every "<" becomes "&lt;" and
// every "&" "&amp;", so that a browser shows the source's text as it is;
// then every tab becomes 1 to 4 spaces up to the next multiple of 4 bytes.

#include <string>
#include <string_view>

// Returns the prepared line: `line` itself when it holds no "<", "&" or tab,
// otherwise a view of `buffer`, which is overwritten.
std::string_view PrepareLine(std::string_view line, std::string& buffer);
