#pragma once
// The command line's output: a page written to a temporary file beside its
// name and put in place only once it is complete, so that a failed or
// interrupted run leaves a file already at the name as it was.
//
// A file already at the name must be a regular file, with a write bit, that
// the user may write and that no other program holds; it is never written
// through a link, and it is never a file that the run reads. The name is
// looked up in its folder's descriptor only.

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "cli/folder.h"
#include "cli/run_files.h"
#include "cli/temporary_file.h"
#include "file/posix_file.h"
#include "file/stdio_file.h"

// Why a page may not take a name, where the system's own words do not say it.
enum class PageRefusal { symbolicLink = 1, notRegularFile, isTheSource, isTheKeywordList, linkedFolder, notListed, systemFile };
std::error_code make_error_code(PageRefusal refusal);
template <>
struct std::is_error_code_enum<PageRefusal> : std::true_type {};

class PageOutput {
public:
    // Checks the name `name` in `folder` and starts its page, with the
    // permission bits of `source` (and the owner's write bit) less the umask.
    // A file at the name stays locked against other programs until the page
    // is done; without `mayReplace` any file there is refused. With
    // `seenFree` (the run found nothing at the name before it wrote a page),
    // or without `mayReplace`, the name is not looked at now: the page takes
    // it only while it is still free, and what came there since is checked
    // when the page is done.
    // `path` names the page in messages. `folder` and `runFiles` must stay
    // until the page is done.
    std::error_code Open(const Folder& folder, const std::string& name, const std::string& path,
                         const struct stat& source, const RunFiles& runFiles, bool mayReplace, bool seenFree);

    // Where the page is written. A failed write raises CFileException naming the page.
    CStdioFile& File() { return m_file; }

    // Writes out the rest of the page and puts it in place. Raises
    // CFileException when a write fails; returns the reason when the page
    // cannot take the name. Without it the page is dropped.
    std::error_code Commit();

private:
    std::error_code HoldExisting();

    const Folder* m_folder = nullptr;
    std::string m_name;
    std::string m_path;
    struct stat m_source {};
    const RunFiles* m_runFiles = nullptr;
    bool m_mayReplace = false;
    bool m_checked = false;  // the name was looked at, and a file there is held
    UniqueFd m_existing;  // the file at the name, if any, holding its lock
    TemporaryFile m_page;
    CStdioFile m_file;  // declared last: let go before the page's descriptor is closed
};
