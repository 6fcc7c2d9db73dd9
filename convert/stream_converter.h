#pragma once
// The conversion of one source into one page, from memory to memory: source
// bytes go in as they come, in pieces split anywhere, and the page comes out
// through a sink, in chunks. The file run uses it too.
//
// Memory is the same whatever the source: a line of LineBuffer::kChunk
// bytes or more is colored a piece at a time. A converter holds under 1 MiB:
// at most twice kChunk of source, the masks of its blocks, and the page's
// buffer. One converter serves one thread; converters on other threads may
// run at the same time, on one keyword set or on several. A thread keeps the
// buffers of its last converter for its next one.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "convert/color_line.h"
#include "convert/document_style.h"
#include "convert/emitter.h"

class KeywordSet;
struct ConverterMemory;

class StreamConverter {
public:
    // The page with the texts of `style`, the words of `keywords` marked, to
    // `sink`; `keywords` must outlive the converter. The header is written
    // before the first line.
    StreamConverter(const DocumentStyle& style, const KeywordSet& keywords, Sink sink);
    ~StreamConverter();
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // The next bytes of the source. Each line they complete is converted.
    // After a Ctrl-Z byte the rest of the source is ignored.
    void Feed(const char* bytes, std::size_t size);

    // Reads the source with `read(into, size)`, which places up to `size`
    // bytes and returns how many, 0 at the end, straight into the
    // converter's buffer: the same as Feed without a copy.
    template <class Read>
    void FeedFrom(Read&& read) {
        while (!Ended()) {
            const std::span<char> room = Room();
            const std::size_t got = read(room.data(), room.size());
            if (got == 0) return;
            Commit(got);
        }
    }

    // The last line, if the source does not end with a line end, and the
    // footer; then everything goes to the sink. Nothing may follow.
    void Finish();

    // Hands the page so far to the sink, as a run that fails midway leaves it.
    void Flush();

    // Links on the words of code that are no keyword, asked of `links`
    // from the next line on; `links` must outlive the converter.
    void LinkWords(WordLinks& links) { m_colorer.links = &links; }

    // The source lines converted so far.
    std::size_t Lines() const { return m_colorer.linesColored; }

private:
    std::span<char> Room();
    void Commit(std::size_t size);
    bool Ended() const;

    std::unique_ptr<ConverterMemory> m_memory;
    PageBuffer m_page;
    LineColorer m_colorer;
    TextStore m_texts;
    Text m_lineEnd;
    Text m_footer;
};
