#pragma once
// The dialog's conversion run: one source file into one document beside it.

#include <string>
#include <system_error>

#include "convert/page_options.h"

class KeywordSet;

enum class RunOutcome { converted, sourceNotOpened, outputNotCreated };

// Converts the file at `sourcePath` into OutputPath(sourcePath, ...).
// When the source cannot be opened nothing is created; when the output
// cannot be created an existing file of that name is left as it was. Either
// way `why` tells the reason. Read, write and close failures raise
// CFileException, exhausted memory CMemoryException; the output then holds
// the lines written before the failure.
RunOutcome ConvertFile(const std::string& sourcePath, const PageOptions& options, const KeywordSet& keywords,
                       std::error_code& why);
