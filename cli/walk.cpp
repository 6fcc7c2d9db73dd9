#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/messages.h"
#include "convert/output_name.h"

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool HasExtension(std::string_view name, std::span<const std::string> extensions) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& listed) { return SameLetters(listed, extension); });
}

}  // namespace

const std::vector<std::string>& DefaultExtensions() {
    static const std::vector<std::string> extensions{"c",   "h",   "cc",  "cpp", "cxx", "c++", "hh",
                                                     "hpp", "hxx", "h++", "inl", "ipp", "tcc"};
    return extensions;
}

struct SourceWalk::Entry {
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;
    FileId id;
};

SourceWalk::SourceWalk(std::span<const std::string> extensions, const std::string& outputDir)
    : m_extensions(extensions) {
    m_outputDirKnown = !outputDir.empty() && ::stat(outputDir.c_str(), &m_outputDir) == 0;
}

bool SourceWalk::Walk(const std::string& folder, const std::function<void(FoundSource&&)>& take) const {
    return Walk(folder, "", take);
}

// One readdir pass a folder: the type comes with the entry, so that only a
// taken file (for its size and identity) and the rare unknown type cost a stat.
bool SourceWalk::Walk(const std::string& root, const std::string& relative,
                      const std::function<void(FoundSource&&)>& take) const {
    std::string path = root + relative;
    if (path.size() > 1) path.pop_back();  // the slash; a link in its place is then not followed
    // The root itself may be a link: it was named on purpose.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (relative.empty() ? 0 : O_NOFOLLOW));
    DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
    const auto failed = [&](int error) {
        Complain(path, "cannot open: " + std::error_code(error, std::generic_category()).message());
        return false;
    };
    if (!folder) {
        const int openError = errno;
        if (fd >= 0) ::close(fd);
        return failed(openError);
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;  // hidden, and the folder itself and its parent
        Entry found;
        found.name = entry->d_name;
        if (Classify(::dirfd(folder), *entry, found)) entries.push_back(std::move(found));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(folder);
    if (readError) return failed(readError);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    bool whole = true;
    for (auto& entry : entries) {
        if (entry.folder)
            whole &= Walk(root, relative + entry.name + '/', take);
        else
            take(FoundSource{relative + entry.name, entry.size, entry.id});
    }
    return whole;
}

// Whether the entry is taken, and as what.
bool SourceWalk::Classify(int folder, const dirent& entry, Entry& found) const {
    unsigned char type = entry.d_type;
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
    }
    if (type == DT_DIR) {
        found.folder = true;
        return !IsOutputDir(folder, entry);
    }
    if ((type != DT_REG && type != DT_LNK) || !Taken(found.name)) return false;
    // A link is taken when it leads to a file; a link to a folder is never followed.
    if (::fstatat(folder, entry.d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
    found.size = static_cast<std::uint64_t>(info.st_size);
    found.id = IdOf(info);
    return true;
}

bool SourceWalk::IsOutputDir(int folder, const dirent& entry) const {
    if (!m_outputDirKnown || entry.d_ino != m_outputDir.st_ino) return false;
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(info) == IdOf(m_outputDir);
}

// Listed, and no page of an earlier run: SOURCE.html or SOURCE.txt, with
// SOURCE named as a source is, by the list or by default.
bool SourceWalk::Taken(std::string_view name) const {
    if (!HasExtension(name, m_extensions)) return false;
    for (const std::string_view page : {OutputSuffix(true), OutputSuffix(false)}) {
        if (!name.ends_with(page)) continue;
        const std::string_view source = name.substr(0, name.size() - page.size());
        if (HasExtension(source, m_extensions) || HasExtension(source, DefaultExtensions())) return false;
    }
    return true;
}
