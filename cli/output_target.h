#pragma once
// Where a run's pages go: beside their names, or below an output folder, and
// never over a file that the run reads. Each page is written to a temporary
// file in its folder and put in place only when it is complete
// (PageOutput), so that a failed or interrupted page leaves a file already
// at the name as it was. Every name is looked up in its folder's
// descriptor: no path is looked up twice.

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/folder.h"
#include "cli/output_folder.h"
#include "cli/run_files.h"
#include "file/stdio_file.h"

// Where a page goes: the folder `base` that the user named (links on its
// way followed), the folders `below` it, which are never links, so that no
// link planted in a published tree takes a page out of it, and the page's
// `name` there.
struct PageTarget {
    const Folder* base = nullptr;  // the base, held open; null: `basePath` is opened for the page
    std::optional<FileId> walked;  // the base's identity when it is a folder walked (HeldFolder)
    std::string basePath;          // "" or ending in '/'
    std::string below;             // "" or ending in '/'
    std::string name;
    bool makeFolders = false;  // folders below the base are made as needed
    bool mayReplace = true;    // a file already at the name may be replaced
    bool hashSource = false;   // the page's result gives its source's hash
    bool seenFree = false;     // nothing was at the name when the run looked, before it wrote anything

    std::string Path() const { return basePath + below + name; }
};

// The page at `path`, as -o names it or beside a file named.
PageTarget PageAt(const std::string& path);

class OutputTarget {
public:
    explicit OutputTarget(RunFiles runFiles);

    // Takes the output folder `path` (-d) for the run: see OutputFolder::Open.
    OutputFolder::Opened TakeFolder(const std::string& path, bool force, const std::vector<std::string>& walked,
                                    unsigned threads = 1, std::optional<StandingKey> standing = std::nullopt);
    // The output folder taken; null without one.
    OutputFolder* TakenFolder() { return m_folder ? &*m_folder : nullptr; }
    const OutputFolder* TakenFolder() const { return m_folder ? &*m_folder : nullptr; }

    // Writes the page `page` with `write(file)`, with the permission bits
    // of `source`, and puts it in place once `write` has returned; the reason
    // when it cannot take the name. A failed write raises CFileException and
    // drops the page.
    std::error_code Put(const PageTarget& page, const struct stat& source,
                        const std::function<void(CStdioFile&)>& write) const;

    // Why standard output may not take the page of `source` (named
    // `sourceName`): it is that regular file, which the page would be read
    // back from without end (`varnim - <f >>f`), or another file the run
    // reads. Empty when it may.
    std::string StandardOutputRefusal(const std::string& sourceName, const struct stat& source) const;

private:
    RunFiles m_runFiles;
    std::optional<OutputFolder> m_folder;
};
