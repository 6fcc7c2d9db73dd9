#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/folder.h"
#include "cli/messages.h"
#include "convert/output_name.h"
#include "file/posix_file.h"

namespace {

constexpr std::string_view kSystemFolders[] = {"/proc", "/sys", "/dev"};

// As an open that finds it so says it.
constexpr const char* kNotRegular = "not a regular file";

// The real path of the open file `fd`, found at `path`: as the kernel knows
// it, or where there is no /proc to ask, as the path resolves now.
bool RealPath(int fd, const std::string& path, std::string& real) {
    if (RealPathOf(fd, real)) return true;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return false;
    real = resolved;
    return true;
}

// Whether the link `name` in `folder`, found at `path`, leads to a file below `realRoot`.
bool LeadsInto(int folder, const char* name, const std::string& path, const std::string& realRoot) {
    UniqueFd target;
    target.Reset(::openat(folder, name, O_PATH | O_CLOEXEC));
    std::string real;
    return target && RealPath(target.Get(), path, real) && IsBelow(real, realRoot);
}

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

// The devices of /proc, /sys and /dev where they are file systems of their own.
std::vector<dev_t> SystemDevices() {
    std::vector<dev_t> devices;
    struct stat top {};
    if (::stat("/", &top) != 0) return devices;
    for (const std::string_view folder : kSystemFolders) {
        struct stat info {};
        if (::stat(std::string(folder).c_str(), &info) == 0 && info.st_dev != top.st_dev) devices.push_back(info.st_dev);
    }
    return devices;
}

}  // namespace

struct SourceWalk::Entry {
    std::string name;
    bool folder = false;
    const char* leftOut = nullptr;  // why a source is not taken
    std::uint64_t size = 0;
    FileId id;
    bool looked = true;
};

bool IsSystemPath(std::string_view path) {
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&](std::string_view folder) {
        return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
    });
}

SourceWalk::SourceWalk(std::span<const std::string> extensions, const std::string& outputDir,
                       std::span<const std::string> excludes, bool sizes)
    : m_extensions(extensions), m_excludes(excludes), m_sizes(sizes), m_systemDevices(SystemDevices()) {
    m_outputDirKnown = !outputDir.empty() && ::stat(outputDir.c_str(), &m_outputDir) == 0;
}

SourceWalk::Result SourceWalk::Walk(const std::string& folder, const std::function<void(FoundSource&&)>& take) const {
    Result result;
    std::string path = folder;
    if (path.size() > 1) path.pop_back();  // the slash
    Folder top;
    // The root itself may be a link: it was named on purpose.
    if (const std::error_code why = Folder::Open(path, top)) {
        Complain(path, "cannot open: " + why.message());
        result.whole = false;
        return result;
    }
    std::string real;
    if (!RealPath(top.Descriptor(), path, real) || IsSystemPath(real) || IsSystemFolder(top)) {
        Complain(path, "left out: a folder of the system, or one whose place is unknown");
        ++result.leftOut;
        return result;
    }
    result.bounds.realPath = real;
    result.bounds.root = folder;
    result.bounds.rootId = IdOf(top.Info());
    Walk(top, folder, "", result, take);
    return result;
}

// One readdir pass a folder: the type comes with the entry, so that only a
// taken file (for its size and identity) and the rare unknown type cost a stat.
void SourceWalk::Walk(const Folder& folder, const std::string& root, const std::string& relative, Result& result,
                      const std::function<void(FoundSource&&)>& take) const {
    std::vector<dev_t>& devices = result.bounds.devices;
    if (std::find(devices.begin(), devices.end(), folder.Info().st_dev) == devices.end())
        devices.push_back(folder.Info().st_dev);
    const std::string path = root + relative;
    const auto failed = [&](const std::string& name, int error) {
        Complain(name, "cannot open: " + std::error_code(error, std::generic_category()).message());
        result.whole = false;
    };
    const int fd = ::fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!listing) {
        const int openError = errno;
        if (fd >= 0) ::close(fd);
        return failed(path, openError);
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;  // hidden, and the folder itself and its parent
        if (Excluded(relative + entry->d_name)) continue;
        Entry found;
        found.name = entry->d_name;
        if (Classify(folder, *entry, path, result, found)) entries.push_back(std::move(found));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(listing);
    if (readError) return failed(path, readError);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (auto& entry : entries) {
        if (entry.leftOut) {
            Complain(path + entry.name, std::string("left out: ") + entry.leftOut);
            ++result.leftOut;
        } else if (!entry.folder) {
            take(FoundSource{relative + entry.name, entry.size, entry.id, entry.looked});
        } else {
            WalkChild(folder, entry.name, root, relative, result, take);
        }
    }
}

void SourceWalk::WalkChild(const Folder& folder, const std::string& name, const std::string& root,
                           const std::string& relative, Result& result,
                           const std::function<void(FoundSource&&)>& take) const {
    Folder child;
    const std::error_code why = folder.Child(name, false, child);
    if (why == std::errc::too_many_symbolic_link_levels) return;  // a link since the listing: never followed
    if (why) {
        Complain(root + relative + name, "cannot open: " + why.message());
        result.whole = false;
    } else if (IsSystemFolder(child)) {
        Complain(root + relative + name, "left out: a folder of the system");
        ++result.leftOut;
    } else {
        Walk(child, root, relative + name + '/', result, take);
    }
}

// Whether the entry is taken, and as what.
bool SourceWalk::Classify(const Folder& folder, const dirent& entry, const std::string& path, Result& result,
                          Entry& found) const {
    const int fd = folder.Descriptor();
    unsigned char type = entry.d_type;
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
    }
    if (type == DT_DIR) {
        found.folder = true;
        return !IsOutputDir(fd, entry);
    }
    if (!Taken(found.name)) return false;
    // Why a source is left out is said in the folder's order, once the listing is sorted.
    if (type != DT_REG && type != DT_LNK) {
        found.leftOut = kNotRegular;  // a fifo, a device, a socket: its read could wait for ever
        return true;
    }
    // The open looks at it as it is then, the one look a plain file needs.
    if (type == DT_REG && !m_sizes) {
        found.looked = false;
        return true;
    }
    // A link is taken when it leads to a file of the tree; a link to a folder is never followed.
    if (::fstatat(fd, entry.d_name, &info, 0) != 0 || S_ISDIR(info.st_mode)) return false;
    if (type == DT_LNK && !LeadsInto(fd, entry.d_name, path + entry.d_name, result.bounds.realPath))
        found.leftOut = "a link out of the walked folder";
    else if (!S_ISREG(info.st_mode))
        found.leftOut = kNotRegular;
    found.size = static_cast<std::uint64_t>(info.st_size);
    found.id = IdOf(info);
    return true;
}

bool SourceWalk::IsSystemFolder(const Folder& folder) const {
    return std::find(m_systemDevices.begin(), m_systemDevices.end(), folder.Info().st_dev) != m_systemDevices.end();
}

bool SourceWalk::IsOutputDir(int folder, const dirent& entry) const {
    if (!m_outputDirKnown || entry.d_ino != m_outputDir.st_ino) return false;
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(info) == IdOf(m_outputDir);
}

bool SourceWalk::Excluded(const std::string& relative) const {
    return std::any_of(m_excludes.begin(), m_excludes.end(),
                       [&](const std::string& glob) { return ::fnmatch(glob.c_str(), relative.c_str(), 0) == 0; });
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
