#pragma once
// Names: a source's page is the whole source name with a suffix added, so
// that its own extension stays and the page lies beside it; sources are
// known by their extensions.

#include <string>
#include <string_view>
#include <vector>

// The extensions of C and C++ sources and headers, without the dot: what a
// walk of a folder takes unless told otherwise, in any case.
const std::vector<std::string>& DefaultExtensions();

// ".html" for a page, ".txt" for a fragment.
std::string_view OutputSuffix(bool htmlPage);

std::string OutputPath(const std::string& sourcePath, bool htmlPage);
