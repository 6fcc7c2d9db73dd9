#pragma once
// The conversion run: one source file into one document beside it.

#include <string>
#include <system_error>

class CStdioFile;

// The three choices of a run. They are asked for at fixed moments: the page
// option when the output is named and again before the footer, the two line
// ends for every line written.
class ConversionOptions {
public:
    virtual bool HtmlPage() const = 0;   // page with header and footer, named ".html"; else ".txt"
    virtual bool BreakTag() const = 0;   // every line ends with "<br>"
    virtual bool CrLf() const = 0;       // every line ends with CR LF

protected:
    ~ConversionOptions() = default;
};

enum class RunOutcome { converted, sourceNotOpened, outputNotCreated };

// Converts the file at `sourcePath` into `sourcePath` + ".html" or ".txt".
// When the source cannot be opened nothing is created; when the output
// cannot be created an existing file of that name is left as it was. Either
// way `why` tells the reason. Read, write and close failures raise
// CFileException, exhausted memory CMemoryException; the output then holds
// the lines written before the failure.
RunOutcome ConvertFile(const std::string& sourcePath, const ConversionOptions& options,
                       std::error_code& why);

// Writes the document for the lines of `source` to `output`: the header when
// `htmlPage` (the option as read when the output was named), the lines, the
// footer when the option is still on. Closes neither file.
void WriteDocument(CStdioFile& source, CStdioFile& output, bool htmlPage,
                   const ConversionOptions& options);
