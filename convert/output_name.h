#pragma once
// The name of a source's page: the whole source name with a suffix added,
// so that its own extension stays and the page lies beside it.

#include <string>
#include <string_view>

// ".html" for a page, ".txt" for a fragment.
std::string_view OutputSuffix(bool htmlPage);

std::string OutputPath(const std::string& sourcePath, bool htmlPage);
