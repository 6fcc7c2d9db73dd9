/*
 * Turns a page's target into an open folder, then has PageOutput create, fill and commit the page
 * there. Put runs on the shared run files and a per-thread folder kept from the page before, while
 * StandardOutputRefusal compares standard output with those same run files. Failures to reach a
 * folder or take a name come back as error codes, before or after the page's content is written.
 */
#include "cli/output_target.h"

#include <unistd.h>

#include <utility>

#include "cli/page_output.h"

namespace {

// The folder that takes the page: the base, or a folder below it. The last
// folder reached below a base is kept open for the thread's next page, which
// most often goes into the same one; held open, it is the same folder
// whatever its path has been swapped for since.
std::error_code FolderOf(const PageTarget& page, Folder& opened, const Folder*& folder) {
    const Folder* base = page.base;
    if (!base && page.walked) base = HeldFolder(page.basePath, *page.walked);
    if (!base) {
        if (const std::error_code failed = Folder::Open(page.basePath, opened)) return failed;
        base = &opened;
    }
    folder = base;
    if (page.below.empty()) return {};
    struct Last {
        FileId base;
        std::string below;
        Folder folder;
    };
    // The pointer handed back may point in here, so it holds only until this thread asks for
    // another folder below a base.
    thread_local Last t_last;
    // Compared by identity, not by address: a base opened for one page may sit where another
    // page's base sat.
    const FileId baseId = IdOf(base->Info());
    if (!t_last.folder || t_last.base != baseId || t_last.below != page.below) {
        Folder found;
        const std::error_code failed = base->Below(page.below, page.makeFolders, found);
        if (failed == std::errc::too_many_symbolic_link_levels) return PageRefusal::linkedFolder;
        if (failed) return failed;
        // Replaced only after success, so a failed lookup leaves the earlier folder usable.
        t_last = Last{baseId, page.below, std::move(found)};
    }
    folder = &t_last.folder;
    return {};
}

}  // namespace

PageTarget PageAt(const std::string& path) {
    // With no slash, npos + 1 wraps to 0: the base is empty and the name is the whole path.
    // "out/a.html" gives "out/" and "a.html".
    const std::size_t slash = path.rfind('/');
    PageTarget page;
    page.basePath = path.substr(0, slash + 1);
    page.name = path.substr(slash + 1);
    return page;
}

OutputTarget::OutputTarget(RunFiles runFiles) : m_runFiles(std::move(runFiles)) {}

OutputFolder::Opened OutputTarget::TakeFolder(const std::string& path, bool force,
                                              const std::vector<std::string>& walked, unsigned threads,
                                              std::optional<StandingKey> standing) {
    return m_folder.emplace().Open(path, force, walked, threads, std::move(standing));
}

std::error_code OutputTarget::Put(const PageTarget& page, const struct stat& source,
                                  const std::function<void(CStdioFile&)>& write) const {
    // Declared before `output`, which keeps a pointer to the folder and so must be destroyed
    // first.
    Folder opened;
    const Folder* folder = nullptr;
    PageOutput output;
    if (const std::error_code why = FolderOf(page, opened, folder)) return why;
    if (const std::error_code why = output.Open(*folder, page.name, page.Path(), source, m_runFiles, page.mayReplace, page.seenFree))
        return why;
    write(output.File());
    return output.Commit();
}

std::string OutputTarget::StandardOutputRefusal(const std::string& sourceName, const struct stat& source) const {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return {};
    if (SameFile(source, out)) return "is the source, " + sourceName;
    if (const auto role = m_runFiles.RoleOf(out))
        return *role == RunFiles::Role::keywordList ? "is the keyword list" : "is a source of the run";
    return {};
}
