#include "convert/convert_file.h"

#include <new>
#include <string_view>

#include "convert/color_line.h"
#include "convert/prepare_line.h"
#include "framework/file/exceptions.h"
#include "framework/file/stdio_file.h"

namespace {

constexpr std::string_view kPageHeader = "<html><head><title>Varnim</title></head><body><pre>";
constexpr std::string_view kPageFooter = "</pre></body></html>";

void EndLine(CStdioFile& output, const ConversionOptions& options) {
    if (options.breakTag) output.WriteString("<br>");
    if (options.crLf) output.WriteString("\r\n");
}

}  // namespace

// Each output line goes straight into the output's buffer, its line ends
// behind it, so that it is never held whole: a line of any length costs no
// more memory than its prepared copy.
std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const ConversionOptions& options) {
    ColorState state;
    std::string prepareBuffer;
    if (options.htmlPage) {
        output.WriteString(kPageHeader);
        EndLine(output, options);
    }
    std::string_view line;
    std::size_t lines = 0;
    for (; source.ReadString(line); ++lines) {
        ColorLine(PrepareLine(line, prepareBuffer), state, output);
        EndLine(output, options);
    }
    if (options.htmlPage) {
        output.WriteString(kPageFooter);
        EndLine(output, options);
    }
    return lines;
}

std::string OutputPath(const std::string& sourcePath, bool htmlPage) {
    return sourcePath + (htmlPage ? ".html" : ".txt");
}

RunOutcome ConvertFile(const std::string& sourcePath, const ConversionOptions& options,
                       std::error_code& why) {
    try {
        CStdioFile source;
        if (!source.Open(sourcePath, CStdioFile::modeRead, &why)) return RunOutcome::sourceNotOpened;
        CStdioFile output;
        if (!output.Open(OutputPath(sourcePath, options.htmlPage), CStdioFile::modeCreate, &why))
            return RunOutcome::outputNotCreated;
        WriteDocument(source, output, options);
        source.Close();
        output.Close();
        return RunOutcome::converted;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();  // both files are closed by now, the output holding what was written
    }
}
