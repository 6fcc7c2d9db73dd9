#pragma once
// A whole document from source bytes fed in chunks of any size, for the
// browser page, which has no files. Stands in until the engine has a
// streaming entry of its own; it mirrors WriteDocument and the line rules of
// CStdioFile::ReadString, so that its pages equal the command line's.

#include <cstddef>
#include <string>

#include "convert/color_line.h"
#include "convert/convert_file.h"

class InterimStreamConverter {
public:
    // Appends the page header (when the page option is on) to `sink`, and
    // every later output byte as soon as it is known.
    InterimStreamConverter(const ConversionOptions& options, std::string& sink);

    // Takes the next bytes of the source and appends the lines they end.
    // Bytes after a Ctrl-Z are ignored.
    void Feed(const char* bytes, std::size_t size);

    // Appends the last line (if it has no line end) and the footer.
    void Finish();

private:
    void WriteLine(std::string_view line);
    void EndLine();

    const ConversionOptions m_options;
    std::string& m_sink;
    ColorState m_state;
    std::string m_partLine;  // the bytes of a line whose end has not come yet
    std::string m_prepared;
    std::string m_colored;
    bool m_ended = false;    // a Ctrl-Z was seen
};
