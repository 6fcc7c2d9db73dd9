/*
 * Names a page "a.cpp.html" or a fragment "a.cpp.txt", and lists the source extensions.
 */
#include "convert/output_name.h"

std::string_view OutputSuffix(bool htmlPage) { return htmlPage ? ".html" : ".txt"; }

std::string OutputPath(const std::string& sourcePath, bool htmlPage) {
    return sourcePath + std::string(OutputSuffix(htmlPage));
}

const std::vector<std::string>& DefaultExtensions() {
    // Built on the first call; later calls return the same vector.
    static const std::vector<std::string> extensions{"c",   "h",   "cc",  "cpp", "cxx", "c++", "hh",
                                                     "hpp", "hxx", "h++", "inl", "ipp", "tcc"};
    return extensions;
}
