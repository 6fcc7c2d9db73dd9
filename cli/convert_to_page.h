#pragma once
// The command line's conversion of one file: the engine's document, read
// beside other readers and written as a PageOutput.

#include <string>
#include <system_error>

#include "cli/page_output.h"
#include "convert/convert_file.h"

// Converts the file at `sourcePath` into the page at `outputPath`. When the
// source cannot be opened nothing is created; whenever no page is put in
// place, a file already at `outputPath` is left as it was, and `why` or the
// exception tells the reason. Read and write failures raise CFileException,
// exhausted memory std::bad_alloc. Safe to call from several threads at once.
RunOutcome ConvertToPage(const std::string& sourcePath, const std::string& outputPath,
                         const ConversionOptions& options, const RunFiles& runFiles, std::error_code& why);
