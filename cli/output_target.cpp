#include "cli/output_target.h"

#include <unistd.h>

#include <filesystem>
#include <utility>

#include "cli/page_output.h"

OutputTarget::OutputTarget(RunFiles runFiles, std::string outputDir)
    : m_runFiles(std::move(runFiles)), m_outputDir(std::move(outputDir)) {}

std::error_code OutputTarget::Put(const std::string& path, const struct stat& source,
                                  const std::function<void(CStdioFile&)>& write) const {
    PageOutput page;
    if (const std::error_code why = Open(page, path, source)) return why;
    write(page.File());
    return page.Commit();
}

// Below an output folder, a missing folder shows as the check's or the
// open's failure, so that a page whose folder exists costs no more; several
// threads may make the same folder at once.
std::error_code OutputTarget::Open(PageOutput& page, const std::string& path, const struct stat& source) const {
    if (m_outputDir.empty()) return page.Open(path, source, m_runFiles);
    std::error_code why = CheckFoldersBelow(path);
    if (!why) why = page.Open(path, source, m_runFiles);
    if (why != std::errc::no_such_file_or_directory) return why;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), why);
    if (!why) why = CheckFoldersBelow(path);
    return why ? why : page.Open(path, source, m_runFiles);
}

// The folders from below the output folder down to the one that holds
// `path` are folders, not links. The last folder found so is kept for the
// thread's next page, which most often goes into the same one.
std::error_code OutputTarget::CheckFoldersBelow(const std::string& path) const {
    thread_local std::string s_checked;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::size_t below = m_outputDir.size() + !m_outputDir.ends_with('/');
    if (folder.size() < below || folder == s_checked) return {};  // the output folder itself may be a link
    for (std::size_t slash = folder.find('/', below);; slash = folder.find('/', slash + 1)) {
        struct stat info {};
        const std::string step = folder.substr(0, slash);
        if (::lstat(step.c_str(), &info) != 0) return LastError();
        if (S_ISLNK(info.st_mode)) return PageRefusal::linkedFolder;
        if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
        if (slash == std::string::npos) break;
    }
    s_checked = folder;
    return {};
}

std::string OutputTarget::StandardOutputRefusal(const std::string& sourceName, const struct stat& source) const {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return {};
    if (SameFile(source, out)) return "is the source, " + sourceName;
    if (const auto role = m_runFiles.RoleOf(out))
        return *role == RunFiles::Role::keywordList ? "is the keyword list" : "is a source of the run";
    return {};
}
