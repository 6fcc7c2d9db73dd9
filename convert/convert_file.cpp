#include "convert/convert_file.h"

#include <new>
#include <string_view>

#include "convert/document_style.h"
#include "convert/stream_converter.h"
#include "file/exceptions.h"
#include "file/stdio_file.h"

// The page goes from the converter's buffer straight to the output.
std::size_t WriteDocument(CStdioFile& output, const DocumentStyle& style,
                          const std::function<void(StreamConverter&)>& feed) {
    StreamConverter converter(style, [&output](std::string_view bytes) { output.Write(bytes); });
    try {
        feed(converter);
    } catch (...) {
        converter.Flush();
        throw;
    }
    converter.Finish();
    return converter.Lines();
}

// The source is read straight into the converter's buffer.
std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const DocumentStyle& style) {
    return WriteDocument(output, style, [&source](StreamConverter& converter) {
        converter.FeedFrom([&source](char* into, std::size_t size) { return source.Read(into, size); });
    });
}

std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const ConversionOptions& options) {
    return WriteDocument(source, output, StyleFor(options));
}

std::string_view OutputSuffix(bool htmlPage) { return htmlPage ? ".html" : ".txt"; }

std::string OutputPath(const std::string& sourcePath, bool htmlPage) {
    return sourcePath + std::string(OutputSuffix(htmlPage));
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
