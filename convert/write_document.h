#pragma once
// A page written to an open file: the source's lines through a converter,
// the output taking the page as it comes.

#include <cstddef>
#include <functional>

#include "convert/document_style.h"

class CStdioFile;
class KeywordSet;
class StreamConverter;

// Writes the page for the lines of `source` to `output` and returns the
// number of those lines. Closes neither file.
std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const DocumentStyle& style,
                          const KeywordSet& keywords);

// Writes to `output` the page of the source that `feed` gives a converter
// (by Feed or FeedFrom), and returns the source's lines. On a failure the
// output holds what was converted before it.
std::size_t WriteDocument(CStdioFile& output, const DocumentStyle& style, const KeywordSet& keywords,
                          const std::function<void(StreamConverter&)>& feed);
