#include "cli/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/messages.h"
#include "cli/posix_file.h"
#include "cli/temporary_file.h"

namespace {

// A manifest larger than this is not read: far more than a tree of a million pages needs.
constexpr off_t kLargestManifest = 1 << 30;

// Left in DIR/.varnim while a run publishes.
constexpr const char* kRunMark = "run";

// Folders below the output folder deeper than this are not searched for
// temporary files: no published tree goes so deep.
constexpr int kDeepestSearch = 256;

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Whether no process `run` lives, so that its temporary files are no one's.
bool RunIsGone(long run) { return ::kill(static_cast<pid_t>(run), 0) != 0 && errno == ESRCH; }

}  // namespace

OutputFolder::Opened OutputFolder::Open(const std::string& path, bool force) {
    m_path = path;
    std::error_code why = Folder::Open(path, m_root);
    if (why == std::errc::no_such_file_or_directory) {
        std::filesystem::create_directories(path, why);
        if (!why) why = Folder::Open(path, m_root);
    }
    if (why) {
        Complain(path, "cannot open the output folder: " + OpenFailureText(why));
        return Opened::failed;
    }
    const std::string own = Joined(path, Manifest::kFolder);
    if ((why = m_root.Child(Manifest::kFolder, true, m_own))) {
        Complain(own, "cannot open: " + (why == std::errc::too_many_symbolic_link_levels ? std::string("is a symbolic link")
                                                                                         : OpenFailureText(why)));
        return Opened::failed;
    }
    if ((why = TryLock(m_own.Descriptor(), LOCK_EX))) {
        if (why == std::errc::device_or_resource_busy) {
            Complain(path, "another run is publishing there; nothing written");
            return Opened::heldByAnotherRun;
        }
        Complain(own, "cannot lock: " + OpenFailureText(why));
        return Opened::failed;
    }
    struct stat mark {};
    std::error_code lookError;
    if (m_own.Look(kRunMark, mark, lookError)) RemoveLeftovers(m_root, 0);
    const int fd = ::openat(m_own.Descriptor(), kRunMark, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        Complain(Joined(own, kRunMark), "cannot create: " + LastError().message());
        return Opened::failed;
    }
    ::close(fd);
    m_marked = true;
    return ReadManifest(force) ? Opened::ok : Opened::failed;
}

bool OutputFolder::ReadManifest(bool force) {
    const std::string name = Joined(Joined(m_path, Manifest::kFolder), Manifest::kFile);
    UniqueFd file;
    file.Reset(::openat(m_own.Descriptor(), Manifest::kFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) return true;
        const std::string why = errno == ELOOP ? std::string("is a symbolic link") : LastError().message();
        if (force) return true;
        Complain(name, "cannot read: " + why + " (--force drops it)");
        return false;
    }
    struct stat info {};
    std::string refusal;
    if (::fstat(file.Get(), &info) != 0) {
        refusal = LastError().message();
    } else if (!S_ISREG(info.st_mode)) {
        refusal = "not a regular file";
    } else if (info.st_size > kLargestManifest) {
        refusal = "larger than 1 GiB";
    } else {
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t read = ::read(file.Get(), text.data() + got, text.size() - got);
            if (read < 0 && errno == EINTR) continue;
            if (read <= 0) break;
            got += static_cast<std::size_t>(read);
        }
        text.resize(got);
        if (m_manifest.Parse(text, refusal)) {
            m_hadManifest = true;
            return true;
        }
    }
    m_manifest = Manifest();
    if (force) return true;
    Complain(name, "cannot be trusted: " + refusal + " (--force drops it)");
    return false;
}

bool OutputFolder::Save() {
    const std::string name = Joined(Joined(m_path, Manifest::kFolder), Manifest::kFile);
    TemporaryFile file;
    std::error_code why = file.Create(m_own, 0644);
    if (!why && !WriteAll(file.Descriptor(), m_manifest.Text())) why = LastError();
    if (!why) why = file.Close();
    if (!why) why = file.RenameTo(Manifest::kFile);
    if (why) {
        Complain(name, "cannot write: " + OpenFailureText(why));
        return false;
    }
    m_hadManifest = true;
    return true;
}

// Under the lock no other run publishes here, so a temporary file of a run
// that is gone is no one's. Links are never followed.
void OutputFolder::RemoveLeftovers(const Folder& folder, int depth) {
    const int fd = ::fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!listing) {
        if (fd >= 0) ::close(fd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) {
            folders.push_back(name);
        } else if (const long run = RunOfTemporaryName(name); run != 0 && RunIsGone(run)) {
            struct stat info {};
            if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                ::unlinkat(::dirfd(listing), name.c_str(), 0);
        }
    }
    ::closedir(listing);
    if (depth == kDeepestSearch) return;
    for (const auto& name : folders) {
        Folder child;
        if (!folder.Child(name, false, child)) RemoveLeftovers(child, depth + 1);
    }
}

OutputFolder::~OutputFolder() {
    if (m_marked) ::unlinkat(m_own.Descriptor(), kRunMark, 0);
}
