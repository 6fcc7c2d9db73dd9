/*
 * Opens the source, then the output, lets WriteDocument fill the one from the other, and turns a
 * failed open into an outcome and exhausted memory into CMemoryException.
 */
#include "convert/convert_file.h"

#include <new>

#include "convert/document_style.h"
#include "convert/output_name.h"
#include "convert/write_document.h"
#include "file/exceptions.h"
#include "file/stdio_file.h"

RunOutcome ConvertFile(const std::string& sourcePath, const PageOptions& options, const KeywordSet& keywords,
                       std::error_code& why) {
    try {
        CStdioFile source;
        if (!source.Open(sourcePath, CStdioFile::modeRead, &why)) return RunOutcome::sourceNotOpened;
        CStdioFile output;
        if (!output.Open(OutputPath(sourcePath, options.htmlPage), CStdioFile::modeCreate, &why))
            return RunOutcome::outputNotCreated;
        WriteDocument(source, output, StyleFor(options), keywords);
        // Closed here rather than on leaving the scope, so that a failing close raises before the
        // run is reported as converted.
        source.Close();
        output.Close();
        return RunOutcome::converted;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();  // both files are closed by now, the output holding what was written
    }
}
