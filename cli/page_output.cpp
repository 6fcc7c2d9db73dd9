#include "cli/page_output.h"

#include <fcntl.h>

#include <filesystem>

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
        }
        return "refused";
    }
};

}  // namespace

std::error_code make_error_code(PageRefusal refusal) {
    static const PageRefusalCategory category;
    return {static_cast<int>(refusal), category};
}

std::error_code PageOutput::Open(const std::string& path, const struct stat& source, const RunFiles& runFiles) {
    m_path = path;
    if (const std::error_code refused = HoldExisting(path, source, runFiles)) return refused;
    // A page readable by no more people than its source; its owner may
    // always write it, or the next run could not replace it.
    const mode_t mode = (source.st_mode & 0777) | S_IWUSR;
    if (const std::error_code failed = m_page.Create(std::filesystem::path(path).parent_path(), mode)) return failed;
    m_file.Attach(m_page.Descriptor(), path);
    return {};
}

// The write-bit test holds for root too, whom faccessat lets write anything.
std::error_code PageOutput::HoldExisting(const std::string& path, const struct stat& source,
                                         const RunFiles& runFiles) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : LastError();
    if (S_ISLNK(info.st_mode)) return PageRefusal::symbolicLink;
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return PageRefusal::notRegularFile;

    // Opened to be locked, never written; a file swapped in since is judged afresh.
    m_existing.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_existing) return errno == ELOOP ? PageRefusal::symbolicLink : LastError();
    if (::fstat(m_existing.Get(), &info) != 0) return LastError();
    if (!S_ISREG(info.st_mode)) return PageRefusal::notRegularFile;
    if (SameFile(info, source)) return PageRefusal::isTheSource;
    if (const auto role = runFiles.RoleOf(info))
        return *role == RunFiles::Role::keywordList ? PageRefusal::isTheKeywordList : PageRefusal::isTheSource;
    if ((info.st_mode & 0222) == 0) return std::make_error_code(std::errc::permission_denied);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return LastError();
    return LockWherePossible(m_existing.Get(), LOCK_EX);
}

std::error_code PageOutput::Commit() {
    m_file.Close();
    if (const std::error_code failed = m_page.Close()) throw CFileException(CFileException::write, m_path, failed);
    return m_page.RenameTo(m_path);
}
