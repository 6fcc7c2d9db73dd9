#pragma once
// Where a run's pages go: beside their names, or below an output folder, and
// never over a file that the run reads. Each page is written to a temporary
// file beside its name and put in place only when it is complete
// (PageOutput), so that a failed or interrupted page leaves a file already
// at the name as it was.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <system_error>

#include "cli/run_files.h"
#include "file/stdio_file.h"

class PageOutput;

class OutputTarget {
public:
    // With an `outputDir`, which every page's path then begins with, the
    // folders between it and a page are made as needed and may not be links,
    // so that no link planted in a published tree takes a page out of it;
    // without one, a page goes where its path says.
    OutputTarget(RunFiles runFiles, std::string outputDir);

    // Writes the page at `path` with `write(file)`, with the permission bits
    // of `source`, and puts it in place once `write` has returned; the reason
    // when it cannot take the name. A failed write raises CFileException and
    // drops the page.
    std::error_code Put(const std::string& path, const struct stat& source,
                        const std::function<void(CStdioFile&)>& write) const;

    // Why standard output may not take the page of `source` (named
    // `sourceName`): it is that regular file, which the page would be read
    // back from without end (`varnim - <f >>f`), or another file the run
    // reads. Empty when it may.
    std::string StandardOutputRefusal(const std::string& sourceName, const struct stat& source) const;

private:
    std::error_code Open(PageOutput& page, const std::string& path, const struct stat& source) const;
    std::error_code CheckFoldersBelow(const std::string& path) const;

    RunFiles m_runFiles;
    std::string m_outputDir;
};
