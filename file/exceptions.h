#pragma once
// The two failures a conversion can raise. Whoever runs the conversion
// catches them and reports them to the user.

#include <new>
#include <string>
#include <system_error>

// A read, write or close failed on a file that was open. A close counts as a
// write: it writes out what is buffered.
class CFileException {
public:
    enum Cause { read, write };

    CFileException(Cause cause, std::string fileName, std::error_code osError)
        : m_cause(cause), m_strFileName(std::move(fileName)), m_osError(osError) {}

    Cause m_cause;              // what failed
    std::string m_strFileName;  // full path as the file was opened
    std::error_code m_osError;  // what the system answered
};

// Memory ran out while text was being handled. A kind of std::bad_alloc, so
// that one handler takes both.
class CMemoryException : public std::bad_alloc {};
