#include "convert/stream_converter.h"

#include "framework/file/line_buffer.h"

namespace {

// The page goes to the sink in pieces of about the size that the source is read in.
constexpr std::size_t kPageBuffer = LineBuffer::kChunk + kCopyBytes;
// A source line longer than this leaves its buffer to the system.
constexpr std::size_t kKeptSourceBuffer = 4 * LineBuffer::kChunk;

}  // namespace

// The buffers of a run. A thread keeps one set for its next run, so that
// many small files do not give the memory back and fault it in again each.
struct ConverterMemory {
    LineBuffer source;
    std::unique_ptr<char[]> page = std::make_unique_for_overwrite<char[]>(kPageBuffer);
};

namespace {

thread_local std::unique_ptr<ConverterMemory> t_spareMemory;

std::unique_ptr<ConverterMemory> TakeMemory() {
    if (t_spareMemory) return std::move(t_spareMemory);
    return std::make_unique<ConverterMemory>();
}

}  // namespace

StreamConverter::StreamConverter(const DocumentStyle& style, Sink sink)
    : m_memory(TakeMemory()),
      m_page(std::span<char>(m_memory->page.get(), kPageBuffer), std::move(sink)),
      m_colorer(style.markup, m_page),
      m_lineEnd(m_texts.Keep(style.lineEnd)),
      m_footer(m_texts.Keep(style.footer)) {
    m_page.Insert(m_texts.Keep(style.header));
}

StreamConverter::~StreamConverter() {
    if (m_memory->source.capacity() > kKeptSourceBuffer) return;
    m_memory->source.Reset();
    t_spareMemory = std::move(m_memory);
}

void StreamConverter::Feed(const char* bytes, std::size_t size) {
    m_memory->source.Feed(std::string_view(bytes, size), [this](std::string_view line) { ConvertLine(line); });
}

std::span<char> StreamConverter::Room() { return m_memory->source.Room(); }

void StreamConverter::Commit(std::size_t size) {
    LineBuffer& source = m_memory->source;
    source.Commit(size);
    std::string_view line;
    while (source.NextLine(line)) ConvertLine(line);
}

void StreamConverter::ConvertLine(std::string_view line) {
    m_colorer.Color(line);
    m_page.Insert(m_lineEnd);
}

bool StreamConverter::Ended() const { return m_memory->source.ended(); }

void StreamConverter::Finish() {
    std::string_view line;
    if (m_memory->source.LastLine(line)) ConvertLine(line);
    m_page.Insert(m_footer);
    m_page.Drain();
}

void StreamConverter::Flush() { m_page.Drain(); }
