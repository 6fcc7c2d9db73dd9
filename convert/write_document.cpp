#include "convert/write_document.h"

#include <string_view>

#include "convert/stream_converter.h"
#include "file/stdio_file.h"

// The page goes from the converter's buffer straight to the output.
std::size_t WriteDocument(CStdioFile& output, const DocumentStyle& style, const KeywordSet& keywords,
                          const std::function<void(StreamConverter&)>& feed) {
    StreamConverter converter(style, keywords, [&output](std::string_view bytes) { output.Write(bytes); });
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
std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const DocumentStyle& style,
                          const KeywordSet& keywords) {
    return WriteDocument(output, style, keywords, [&source](StreamConverter& converter) {
        converter.FeedFrom([&source](char* into, std::size_t size) { return source.Read(into, size); });
    });
}
