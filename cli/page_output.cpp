#include "cli/page_output.h"

#include <fcntl.h>

#include "file/exceptions.h"

namespace {

class PageRefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "page"; }
    std::string message(int refusal) const override {
        switch (static_cast<PageRefusal>(refusal)) {
        case PageRefusal::symbolicLink: return "is a symbolic link";
        case PageRefusal::notRegularFile: return "not a regular file";
        case PageRefusal::isTheSource: return "is the source";
        case PageRefusal::isTheKeywordList: return "is the keyword list";
        case PageRefusal::linkedFolder: return "a folder on its way is a symbolic link";
        case PageRefusal::notListed: return "a file that no varnim run wrote (--force adopts it)";
        case PageRefusal::systemFile: return "a file of the system";
        }
        return "refused";
    }
};

}  // namespace

std::error_code make_error_code(PageRefusal refusal) {
    static const PageRefusalCategory category;
    return {static_cast<int>(refusal), category};
}

std::error_code PageOutput::Open(const Folder& folder, const std::string& name, const std::string& path,
                                 const struct stat& source, const RunFiles& runFiles, bool mayReplace, bool seenFree) {
    m_folder = &folder;
    m_name = name;
    m_path = path;
    m_source = source;
    m_runFiles = &runFiles;
    m_mayReplace = mayReplace;
    // A name that nothing may hold is not looked at either: the page takes it
    // only while it is free, which the rename tells.
    if (!seenFree && mayReplace)
        if (const std::error_code refused = HoldExisting()) return refused;
    // A page readable by no more people than its source; its owner may
    // always write it, or the next run could not replace it.
    const mode_t mode = (source.st_mode & 0777) | S_IWUSR;
    if (const std::error_code failed = m_page.Create(folder, mode)) return failed;
    m_file.Attach(m_page.Descriptor(), path);
    return {};
}

// The write-bit test holds for root too, whom faccessat lets write anything.
std::error_code PageOutput::HoldExisting() {
    m_checked = true;
    struct stat info {};
    std::error_code error;
    if (!m_folder->Look(m_name, info, error)) return error;
    if (S_ISLNK(info.st_mode)) return PageRefusal::symbolicLink;
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return PageRefusal::notRegularFile;
    if (!m_mayReplace) return PageRefusal::notListed;

    // Opened to be locked, never written; a file swapped in since is judged afresh.
    const int folder = m_folder->Descriptor();
    m_existing.Reset(::openat(folder, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_existing) return errno == ELOOP ? PageRefusal::symbolicLink : LastError();
    if (::fstat(m_existing.Get(), &info) != 0) return LastError();
    if (!S_ISREG(info.st_mode)) return PageRefusal::notRegularFile;
    if (SameFile(info, m_source)) return PageRefusal::isTheSource;
    if (const auto role = m_runFiles->RoleOf(info))
        return *role == RunFiles::Role::keywordList ? PageRefusal::isTheKeywordList : PageRefusal::isTheSource;
    if ((info.st_mode & 0222) == 0) return std::make_error_code(std::errc::permission_denied);
    if (::faccessat(folder, m_name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    return LockWherePossible(m_existing.Get(), LOCK_EX);
}

std::error_code PageOutput::Commit() {
    m_file.Close();
    if (const std::error_code failed = m_page.Close()) throw CFileException(CFileException::write, m_path, failed);
    // A name seen free takes the page at once while it still is; else (or
    // where the file system cannot rename so) what is there now is checked first.
    if (!m_checked) {
        if (!m_page.RenameTo(m_name, TemporaryFile::Taking::freeName)) return {};
        if (const std::error_code refused = HoldExisting()) return refused;
    }
    return m_page.RenameTo(m_name);
}
