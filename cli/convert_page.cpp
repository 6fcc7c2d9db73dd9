#include "cli/convert_page.h"

#include <unistd.h>

#include <filesystem>
#include <new>
#include <system_error>

#include "framework/file/exceptions.h"
#include "framework/file/stdio_file.h"

namespace {

void Say(PageResult& result, const std::string& file, const std::string& what) {
    result.messages += "varnim: " + file + ": " + what + "\n";
}

// Why an open failed, in the words a user expects for the common causes.
std::string OpenFailureText(const std::error_code& why) {
    if (why == std::errc::device_or_resource_busy) return "held by another program";
    if (why == std::errc::invalid_argument) return "not a regular file";
    return why.message();
}

std::string FailureText(const CFileException& failure) {
    const std::string reason = failure.m_osError.message();
    return (failure.m_cause == CFileException::generic ? "read failed: " : "write failed: ") + reason;
}

// A missing folder shows as the open's failure, so that an output whose
// folder exists costs no more than the open; several threads may make the
// same folder at once.
bool CreateOutput(CStdioFile& output, const std::string& path, bool makeFolders, std::error_code& why) {
    if (output.Open(path, CStdioFile::modeCreate, &why)) return true;
    if (!makeFolders || why != std::errc::no_such_file_or_directory) return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), why);
    return !why && output.Open(path, CStdioFile::modeCreate, &why);
}

}  // namespace

PageResult ConvertPage(const std::string& source, const std::string& output, const ConversionOptions& options,
                       bool makeFolders) {
    PageResult result;
    try {
        CStdioFile in;
        CStdioFile out;
        std::error_code why;
        if (source == "-") {
            in.Attach(STDIN_FILENO, "standard input");
        } else if (!in.Open(source, CStdioFile::modeRead, &why)) {
            Say(result, source, "cannot open: " + OpenFailureText(why));
            return result;
        }
        if (output == "-") {
            out.Attach(STDOUT_FILENO, "standard output");
        } else if (!CreateOutput(out, output, makeFolders, why)) {
            Say(result, output, "cannot create: " + OpenFailureText(why));
            return result;
        }
        result.lines = WriteDocument(in, out, options);
        in.Close();
        out.Close();
        result.written = true;
    } catch (const CFileException& failure) {
        Say(result, failure.m_strFileName, FailureText(failure));
    } catch (const std::bad_alloc&) {  // CMemoryException too
        Say(result, source, "out of memory");
    }
    return result;
}

PageResult WritePage(const std::string& output, std::string_view text, bool makeFolders) {
    PageResult result;
    try {
        CStdioFile out;
        std::error_code why;
        if (!CreateOutput(out, output, makeFolders, why)) {
            Say(result, output, "cannot create: " + OpenFailureText(why));
            return result;
        }
        out.WriteString(text);
        out.Close();
        result.written = true;
    } catch (const CFileException& failure) {
        Say(result, failure.m_strFileName, FailureText(failure));
    }
    return result;
}
