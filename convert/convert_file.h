#pragma once
// The conversion run: one source file into one document beside it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

class CStdioFile;
class StreamConverter;
struct DocumentStyle;

// The three choices of a run, fixed for its whole length. The defaults are
// the dialog's check boxes as it starts.
struct ConversionOptions {
    bool htmlPage = true;   // page with header and footer, named ".html"; else ".txt"
    bool breakTag = false;  // every line ends with "<br>"
    bool crLf = true;       // every line ends with CR LF
};

// What the document's name adds to the source's: ".html" or ".txt".
std::string_view OutputSuffix(bool htmlPage);

// The document's name: the whole source path with its suffix added.
std::string OutputPath(const std::string& sourcePath, bool htmlPage);

enum class RunOutcome { converted, sourceNotOpened, outputNotCreated };

// Converts the file at `sourcePath` into OutputPath(sourcePath, ...).
// When the source cannot be opened nothing is created; when the output
// cannot be created an existing file of that name is left as it was. Either
// way `why` tells the reason. Read, write and close failures raise
// CFileException, exhausted memory CMemoryException; the output then holds
// the lines written before the failure.
RunOutcome ConvertFile(const std::string& sourcePath, const ConversionOptions& options,
                       std::error_code& why);

// Writes the document for the lines of `source` to `output` and returns the
// number of those lines. Closes neither file.
std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const ConversionOptions& options);
// The same with the texts of `style`.
std::size_t WriteDocument(CStdioFile& source, CStdioFile& output, const DocumentStyle& style);

// Writes to `output` the page of the source that `feed` gives a converter of
// `style` (by Feed or FeedFrom), and returns the source's lines. On a failure
// the output holds what was converted before it.
std::size_t WriteDocument(CStdioFile& output, const DocumentStyle& style,
                          const std::function<void(StreamConverter&)>& feed);
