#pragma once
// One page of a run: the engine called on one source and one output. Safe to
// call from several threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/content_hash.h"
#include "cli/output_target.h"
#include "cli/page_format.h"
#include "cli/walk.h"

class CStdioFile;
class InputFile;
class KeywordSet;
class StreamConverter;

struct PageResult {
    bool written = false;    // the page was written whole
    bool leftOut = false;    // the source was no file that its walk may read; named in `messages`
    std::size_t lines = 0;   // of the source
    std::uint64_t size = 0;  // of the source, as it was opened
    ContentHash sourceHash{};  // with PageTarget::hashSource
    std::string messages{};  // what went wrong, as whole lines for standard error
};

// Converts `source` (or standard input) into `page` (null: standard
// output), marking the words of `keywords`, as `target` puts pages in place.
// A source found by a walk, inside `bounds`, is opened without waiting and
// must be a regular file inside them. A source that is not valid in the
// format's encoding gives no file a page; standard output, which cannot take
// back what it was given, keeps the page up to the fault.
PageResult ConvertPage(const std::string& source, const PageTarget* page, const PageFormat& format,
                       const KeywordSet& keywords, const OutputTarget& target, const TreeBounds* bounds = nullptr);

// Writes the page of the source read from `in` (`size` bytes as it was
// opened) to `out`, handing every byte read to `hasher` when there is one;
// returns the source's lines.
using PageWriter = std::function<std::size_t(CStdioFile& in, std::uint64_t size, CStdioFile& out, ContentHasher* hasher)>;

// The same, the page made by `write`.
PageResult ConvertPage(const std::string& source, const PageTarget* page, const PageWriter& write,
                       const OutputTarget& target, const TreeBounds* bounds = nullptr);

// A source read for a page gave other bytes than it had: more than its size
// when it was opened, or other ones in a second read.
class SourceChanged : public std::runtime_error {
public:
    SourceChanged() : std::runtime_error("changed while it was read") {}
};

// The reads of one source for its page: every byte read goes to `hasher`
// when there is one, and a source that gives more than `most` bytes raises
// SourceChanged.
class SourceReads {
public:
    SourceReads(CStdioFile& source, ContentHasher* hasher, std::uint64_t most)
        : m_source(source), m_hasher(hasher), m_most(most) {}
    // Up to `size` bytes into `into`; 0 at the end.
    std::size_t operator()(char* into, std::size_t size);
    // With a hasher, what is left is read for it: the source's bytes after a Ctrl-Z too.
    void HashRest();

private:
    CStdioFile& m_source;
    ContentHasher* const m_hasher;
    const std::uint64_t m_most;
    std::uint64_t m_taken = 0;
    bool m_atEnd = false;  // a read gave 0
};

// Feeds the source read from `source` to `converter`, turned from `encoding`
// into UTF-8 first unless that is empty; every byte read, to the end of the
// file, goes to `hasher` too when there is one. A source that gives more
// than `most` bytes raises SourceChanged.
void FeedSource(CStdioFile& source, StreamConverter& converter, const std::string& encoding,
                ContentHasher* hasher = nullptr, std::uint64_t most = std::numeric_limits<std::uint64_t>::max());

// Opens `source` to be read as a page is made from it: one that a walk
// found (with `bounds`) without waiting, a regular file inside them. False
// when it cannot be opened or may not be read.
bool OpenAsAPageReads(InputFile& file, const std::string& source, const TreeBounds* bounds);

// Writes `text` as the whole of the file `page`, put in place as a page is.
PageResult WritePage(const PageTarget& page, std::string_view text, const OutputTarget& target);
