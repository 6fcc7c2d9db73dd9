#include "convert/output_name.h"

std::string_view OutputSuffix(bool htmlPage) { return htmlPage ? ".html" : ".txt"; }

std::string OutputPath(const std::string& sourcePath, bool htmlPage) {
    return sourcePath + std::string(OutputSuffix(htmlPage));
}
