#pragma once
// The two failures a conversion can raise. Whoever runs the conversion
// catches them and reports them to the user.

#include <string>

// A read, write or close failed on a file that was open.
class CFileException {
public:
    enum Cause { generic = 1, diskFull = 13 };

    CFileException(Cause cause, std::string fileName, int osError)
        : m_cause(cause), m_strFileName(std::move(fileName)), m_lOsError(osError) {}

    Cause m_cause;
    std::string m_strFileName;  // full path as the file was opened
    int m_lOsError;             // errno, or GetLastError() on Windows
};

// Memory ran out while text was being handled.
class CMemoryException {};
