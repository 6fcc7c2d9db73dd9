#include "convert/stream_converter.h"

#include <cstring>

#include "file/line_buffer.h"

namespace {

// The page goes to the sink in pieces of about the size that the source is read in.
constexpr std::size_t kPageBuffer = LineBuffer::kChunk + kCopyBytes;

}  // namespace

// The buffers of a run. A thread keeps one set for its next run, so that
// many small files do not give the memory back and fault it in again each.
struct ConverterMemory {
    LineBuffer source;
    std::unique_ptr<char[]> page{new char[kPageBuffer]};  // uninitialised; Emscripten's library has no make_unique_for_overwrite
};

namespace {

thread_local std::unique_ptr<ConverterMemory> t_spareMemory;

std::unique_ptr<ConverterMemory> TakeMemory() {
    if (t_spareMemory) return std::move(t_spareMemory);
    return std::make_unique<ConverterMemory>();
}

}  // namespace

StreamConverter::StreamConverter(const DocumentStyle& style, const KeywordSet& keywords, Sink sink)
    : m_memory(TakeMemory()),
      m_page(std::span<char>(m_memory->page.get(), kPageBuffer), std::move(sink)),
      m_colorer(style.markup, keywords, m_page, style.lineNumbers, style.rules),
      m_lineEnd(m_texts.Keep(style.lineEnd)),
      m_footer(m_texts.Keep(style.footer)) {
    Emitter(m_page).Insert(m_texts.Keep(style.header));
}

StreamConverter::~StreamConverter() {
    m_memory->source.Reset();
    t_spareMemory = std::move(m_memory);
}

void StreamConverter::Feed(const char* bytes, std::size_t size) {
    FeedFrom([&bytes, &size](char* into, std::size_t room) {
        const std::size_t taken = size < room ? size : room;
        std::memcpy(into, bytes, taken);
        bytes += taken;
        size -= taken;
        return taken;
    });
}

std::span<char> StreamConverter::Room() { return m_memory->source.Room(); }

void StreamConverter::Commit(std::size_t size) {
    m_memory->source.Commit(size);
    m_colorer.ColorLines(m_memory->source, m_lineEnd, false);
}

bool StreamConverter::Ended() const { return m_memory->source.ended(); }

void StreamConverter::Finish() {
    m_colorer.ColorLines(m_memory->source, m_lineEnd, true);
    Emitter(m_page).Insert(m_footer);
    m_page.Drain();
}

void StreamConverter::Flush() { m_page.Drain(); }
