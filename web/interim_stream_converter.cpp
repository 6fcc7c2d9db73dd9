#include "web/interim_stream_converter.h"

#include <cstring>
#include <string_view>

#include "convert/prepare_line.h"

namespace {

// As in convert_file.cpp.
constexpr std::string_view kPageHeader = "<html><head><title>Varnim</title></head><body><pre>";
constexpr std::string_view kPageFooter = "</pre></body></html>";
constexpr char kCtrlZ = 0x1A;

}  // namespace

InterimStreamConverter::InterimStreamConverter(const ConversionOptions& options, std::string& sink)
    : m_options(options), m_sink(sink) {
    if (m_options.htmlPage) {
        m_sink.append(kPageHeader);
        EndLine();
    }
}

// A line that lies whole in the chunk is colored where it lies; only a line
// cut by a chunk's end is gathered in m_partLine.
void InterimStreamConverter::Feed(const char* bytes, std::size_t size) {
    if (m_ended) return;
    if (const void* stop = std::memchr(bytes, kCtrlZ, size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes);
        m_ended = true;
    }
    const char* const end = bytes + size;
    const char* from = bytes;
    while (const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from))) {
        const char* const lf = static_cast<const char*>(found);
        std::string_view line(from, static_cast<std::size_t>(lf - from));
        if (!m_partLine.empty()) {
            m_partLine.append(line);
            line = m_partLine;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        WriteLine(line);
        m_partLine.clear();
        from = lf + 1;
    }
    m_partLine.append(from, static_cast<std::size_t>(end - from));
}

void InterimStreamConverter::Finish() {
    if (!m_partLine.empty()) WriteLine(m_partLine);  // a CR at its end is a byte of it
    m_partLine.clear();
    if (m_options.htmlPage) {
        m_sink.append(kPageFooter);
        EndLine();
    }
}

// ColorLine replaces its output, so a line goes through m_colored unless the
// sink is empty (the one line of a file without line ends, say).
void InterimStreamConverter::WriteLine(std::string_view line) {
    const std::string_view prepared = PrepareLine(line, m_prepared);
    if (m_sink.empty()) {
        ColorLine(prepared, m_state, m_sink);
    } else {
        ColorLine(prepared, m_state, m_colored);
        m_sink.append(m_colored);
    }
    EndLine();
}

void InterimStreamConverter::EndLine() {
    if (m_options.breakTag) m_sink.append("<br>");
    if (m_options.crLf) m_sink.append("\r\n");
}
