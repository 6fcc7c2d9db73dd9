#include "convert/convert_file.h"

#include <new>
#include <string_view>

#include "convert/color_line.h"
#include "convert/prepare_line.h"
#include "framework/exceptions.h"
#include "framework/stdio_file.h"

namespace {

constexpr std::string_view kPageHeader = "<html><head><title>Varnim</title></head><body><pre>";
constexpr std::string_view kPageFooter = "</pre></body></html>";

// Writes the line-end additions, asking the options as each line is ended.
void EndLine(CStdioFile& output, const ConversionOptions& options) {
    if (options.BreakTag()) output.WriteString("<br>");
    if (options.CrLf()) output.WriteString("\r\n");
}

}  // namespace

// Each output line goes straight into the output's buffer, its line ends
// behind it, so that it is never held whole: a line of any length costs no
// more memory than its prepared copy.
void WriteDocument(CStdioFile& source, CStdioFile& output, bool htmlPage,
                   const ConversionOptions& options) {
    ColorState state;
    std::string prepareBuffer;
    if (htmlPage) {
        output.WriteString(kPageHeader);
        EndLine(output, options);
    }
    std::string_view line;
    while (source.ReadString(line)) {
        ColorLine(PrepareLine(line, prepareBuffer), state, output);
        EndLine(output, options);
    }
    if (options.HtmlPage()) {
        output.WriteString(kPageFooter);
        EndLine(output, options);
    }
}

RunOutcome ConvertFile(const std::string& sourcePath, const ConversionOptions& options,
                       std::error_code& why) {
    try {
        CStdioFile source;
        if (!source.Open(sourcePath, CStdioFile::modeRead, &why)) return RunOutcome::sourceNotOpened;
        const bool htmlPage = options.HtmlPage();
        CStdioFile output;
        if (!output.Open(sourcePath + (htmlPage ? ".html" : ".txt"),
                         CStdioFile::modeCreate | CStdioFile::modeReadWrite | CStdioFile::typeBinary, &why))
            return RunOutcome::outputNotCreated;
        WriteDocument(source, output, htmlPage, options);
        source.Close();
        output.Close();
        return RunOutcome::converted;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();  // both files are closed by now, the output holding what was written
    }
}
