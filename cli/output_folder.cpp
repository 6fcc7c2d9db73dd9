#include "cli/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>

#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/printable_name.h"
#include "cli/temporary_file.h"
#include "file/posix_file.h"

namespace {

// A manifest or journal larger than this is not read: far more than a tree
// of a million pages needs.
constexpr off_t kLargestList = off_t{1} << 30;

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

// A file's hash for the folder's record: of the hashes of its pieces of
// kHashedPiece bytes in turn, so that the pieces of a large manifest are
// hashed on the threads, as they are read.
constexpr std::size_t kHashedPiece = 1 << 20;

class PiecewiseHasher {
public:
    void Add(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t taken = std::min(bytes.size(), kHashedPiece - m_inPiece);
            m_piece.Add(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if ((m_inPiece += taken) == kHashedPiece) EndPiece();
        }
    }
    ContentHash Digest() {
        if (m_inPiece != 0) EndPiece();
        return HashOfBytes(m_pieces);
    }

private:
    void EndPiece() {
        const ContentHash hash = m_piece.Digest();
        m_pieces.append(reinterpret_cast<const char*>(hash.data()), hash.size());
        m_piece.Reset();
        m_inPiece = 0;
    }
    ContentHasher m_piece;
    std::size_t m_inPiece = 0;
    std::string m_pieces;  // the hashes of the pieces ended
};

// The pieces' hashes of `size` bytes, each found by `hash` on the threads, taken together.
ContentHash OfPieces(std::size_t size, unsigned threads, const std::function<ContentHash(std::size_t, std::size_t)>& hash) {
    std::vector<ContentHash> pieces((size + kHashedPiece - 1) / kHashedPiece);
    ForEachJob(pieces.size(), threads, [&](std::size_t i) {
        pieces[i] = hash(i * kHashedPiece, std::min(size - i * kHashedPiece, kHashedPiece));
    });
    return HashOfBytes({reinterpret_cast<const char*>(pieces.data()), pieces.size() * sizeof(ContentHash)});
}

ContentHash PiecewiseHashOf(std::string_view bytes, unsigned threads) {
    return OfPieces(bytes.size(), threads, [&](std::size_t at, std::size_t size) { return HashOfBytes(bytes.substr(at, size)); });
}

// PiecewiseHashOf the regular file `path` below the folder, never through a
// link, and its modification time; false when it cannot be read, or is
// larger than any file a run writes there.
bool HashOfFile(const Folder& root, const std::string& path, unsigned threads, ContentHash& hash, std::int64_t& modified) {
    const std::size_t slash = path.rfind('/');
    Folder folder;
    if (root.Below(path.substr(0, slash + 1), false, folder)) return false;
    UniqueFd file;
    file.Reset(::openat(folder.Descriptor(), path.substr(slash + 1).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestList) return false;
    std::atomic<bool> whole = true;  // every piece read to its end
    hash = OfPieces(static_cast<std::size_t>(info.st_size), threads, [&](std::size_t at, std::size_t size) {
        ContentHasher piece;
        std::vector<char> buffer(std::min<std::size_t>(size, 256 * 1024));
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::pread(file.Get(), buffer.data(), std::min(buffer.size(), size - done), static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                whole = false;
                break;
            }
            piece.Add({buffer.data(), static_cast<std::size_t>(got)});
            done += static_cast<std::size_t>(got);
        }
        return piece.Digest();
    });
    modified = NanosecondsOf(info.st_mtim);
    return whole;
}

}  // namespace

std::string OutputFolder::OwnPath(const std::string& name) const { return Joined(Joined(m_path, Manifest::kFolder), name); }

// Each step of the path is followed as the kernel would follow it, so that
// a link on the way ("build" in -d build/site, "site" in -d site/.) is
// found as surely as one at the end.
bool OutputFolder::IsLinkInside(const std::vector<std::string>& walked) const {
    namespace fs = std::filesystem;
    const fs::path path(m_path);
    std::error_code error;
    fs::path reached = fs::current_path(error);  // real: no link in it
    fs::path written;                            // the path as given, up to the step
    for (auto step = path.begin(); step != path.end(); ++step) {
        written /= *step;
        if (step->empty() || *step == ".") continue;
        if (*step == "/" || *step == "..") {
            reached = *step == "/" ? *step : reached.parent_path();
            continue;
        }
        const fs::path next = reached / *step;
        if (!fs::is_symlink(next, error)) {
            reached = next;
            continue;
        }
        const bool last = std::all_of(std::next(step), path.end(), [](const fs::path& rest) { return rest.empty() || rest == "."; });
        for (const auto& root : walked) {
            if (!IsBelow(next.string(), root)) continue;
            Complain(m_path, (last ? std::string("the output folder") : "the folder " + PrintableName(written.string()) + " on its way") +
                                 " is a symbolic link inside the walked folder " + PrintableName(root) + "; nothing written");
            return true;
        }
        reached = fs::canonical(next, error);
        if (error) return false;  // a dangling link: the open says why
    }
    return false;
}

OutputFolder::Opened OutputFolder::Open(const std::string& path, bool force, const std::vector<std::string>& walked,
                                        unsigned threads, std::optional<StandingKey> standing) {
    m_path = path;
    m_threads = threads;
    m_standing = std::move(standing);
    if (IsLinkInside(walked)) return Opened::failed;
    std::error_code why = Folder::Open(path, m_root);
    if (why == std::errc::no_such_file_or_directory) {
        std::filesystem::create_directories(path, why);
        if (!why) why = Folder::Open(path, m_root);
    }
    if (why) {
        Complain(path, "cannot open the output folder: " + OpenFailureText(why));
        return Opened::failed;
    }
    const std::string real = std::filesystem::canonical(path, why).string();
    for (const auto& root : walked) m_insideWalked |= !why && (real == root || IsBelow(real, root));
    if ((why = m_root.Child(Manifest::kFolder, true, m_own))) {
        Complain(Joined(path, Manifest::kFolder),
                 "cannot open: " + (why == std::errc::too_many_symbolic_link_levels ? std::string("is a symbolic link")
                                                                                     : OpenFailureText(why)));
        return Opened::failed;
    }
    if ((why = LockWherePossible(m_own.Descriptor(), LOCK_EX))) {
        if (why == std::errc::device_or_resource_busy) {
            Complain(path, "another run is publishing there; nothing written");
            return Opened::heldByAnotherRun;
        }
        Complain(Joined(path, Manifest::kFolder), "cannot lock: " + OpenFailureText(why));
        return Opened::failed;
    }
    // A journal left means that the last run was ended before it was done.
    struct stat journal {};
    std::error_code lookError;
    const bool journalLeft = m_own.Look(kJournal, journal, lookError);
    if (m_standing && !journalLeft && !m_insideWalked) {
        // The files are hashed only for a record of this run's key.
        const std::string held = HeldRecord();
        std::int64_t manifestTime = 0;
        m_standsAsLeft = held.starts_with(RecordHead()) && held == RecordText(manifestTime) &&
                         SettledBy(m_standing->newest, manifestTime);
        if (m_standsAsLeft) m_stampsTaken = manifestTime;
    }
    m_hadManifest = m_standsAsLeft;
    if (!m_standsAsLeft && !Read(Manifest::kFile, Manifest::Kind::manifest, force)) return Opened::failed;
    if (journalLeft) {
        m_endedEarly = true;
        RemoveLeftovers(m_root, 0);
        if (!Read(kJournal, Manifest::Kind::journal, force)) return Opened::failed;
    }
    m_journal.Reset(::openat(m_own.Descriptor(), kJournal, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!m_journal) {
        Complain(OwnPath(kJournal), "cannot create: " + LastError().message());
        return Opened::failed;
    }
    return Opened::ok;
}

// Reads the manifest or the journal `name`, as untrusted data: never through
// a link, never waiting on a fifo, never more than kLargestList. With `force`
// what cannot be trusted is dropped, removed so that the journal starts
// afresh (a fifo there would hold up the run's first note).
bool OutputFolder::Read(const char* name, Manifest::Kind kind, bool force) {
    const auto refused = [&](const std::string& why) {
        if (force) {
            ::unlinkat(m_own.Descriptor(), name, 0);
            m_changed = true;
            return true;
        }
        Complain(OwnPath(name), why + " (--force drops it)");
        return false;
    };
    UniqueFd file;
    file.Reset(::openat(m_own.Descriptor(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file && errno == ENOENT) return true;
    if (!file) return refused("cannot read: " + (errno == ELOOP ? std::string("is a symbolic link") : LastError().message()));
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return refused("cannot read: " + LastError().message());
    if (!S_ISREG(info.st_mode)) return refused("cannot be trusted: not a regular file");
    if (info.st_size > kLargestList) return refused("cannot be trusted: larger than 1 GiB");
    // Read in pieces on the threads, into memory that no one fills first.
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::unique_ptr<char[]> bytes(new char[std::max<std::size_t>(size, 1)]);
    constexpr std::size_t kPiece = 1 << 20;
    const std::vector<std::size_t> ends = EvenBatches(size, kPiece);
    std::vector<std::size_t> got(ends.size());  // of each piece
    ForEachJob(ends.size(), m_threads, [&](std::size_t piece) {
        const std::size_t start = piece == 0 ? 0 : ends[piece - 1];
        for (ssize_t read = 1; read > 0 && start + got[piece] < ends[piece];) {
            read = ::pread(file.Get(), bytes.get() + start + got[piece], ends[piece] - start - got[piece],
                           static_cast<off_t>(start + got[piece]));
            if (read < 0 && errno == EINTR) read = 1;
            else if (read > 0) got[piece] += static_cast<std::size_t>(read);
        }
    });
    // A file cut short while it was read ends where the first piece fell short.
    std::size_t whole = 0;
    for (std::size_t piece = 0; piece < ends.size(); ++piece) {
        whole += got[piece];
        if (whole != ends[piece]) break;
    }
    const std::string_view text(bytes.get(), whole);
    Manifest read;
    std::string error;
    if (!read.Parse(text, error, kind, m_threads)) return refused("cannot be trusted: " + error);
    if (kind == Manifest::Kind::manifest) {
        if (m_standing) m_manifestHash = PiecewiseHashOf(text, m_threads);
        m_changed |= read.ReadFromAnEarlierVersion();  // written anew in today's version
        m_manifest = std::move(read);
        m_hadManifest = true;
        m_stampsTaken = NanosecondsOf(info.st_mtim);
        return true;
    }
    // The pages that a run ended early wrote, as long as they are there, in
    // place of what the manifest says of them; such a run left no time to
    // judge its stamps by.
    std::vector<ManifestEntry> written;
    for (const auto& entry : read.Entries()) {
        if (!HoldsFile(entry.path)) continue;
        written.push_back(entry);
        written.back().stamp = {};
    }
    m_hadManifest |= !written.empty();
    m_changed |= m_manifest.Merge(std::move(written));
    return true;
}

std::string OutputFolder::RecordHead() const { return "varnim standing 1\n" + HexOf(m_standing->digest) + "\n"; }

// The record that Record would write now: the key, and a hash of the
// manifest (of the bytes read or written, when it was) and of each file
// checked, and the manifest's time; empty when one cannot be read.
std::string OutputFolder::RecordText(std::int64_t& manifestTime) const {
    const std::string manifest = std::string(Manifest::kFolder) + "/" + Manifest::kFile;
    ContentHash hash{};
    if (m_manifestHash) {
        hash = *m_manifestHash;
        manifestTime = m_stampsTaken;
    } else if (!HashOfFile(m_root, manifest, m_threads, hash, manifestTime)) {
        return "";
    }
    std::string text = RecordHead() + HexOf(hash) + " " + manifest + "\n";
    for (const auto& path : m_standing->checked) {
        std::int64_t modified = 0;
        if (!HashOfFile(m_root, path, m_threads, hash, modified)) return "";
        text += HexOf(hash) + " " + path + "\n";
    }
    return text;
}

// The folder's record as it stands; empty when there is none to trust.
std::string OutputFolder::HeldRecord() const {
    UniqueFd file;
    file.Reset(::openat(m_own.Descriptor(), kRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    constexpr off_t kLargestRecord = 64 * 1024;
    if (!file || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestRecord) return "";
    std::string held(static_cast<std::size_t>(info.st_size), '\0');
    if (::pread(file.Get(), held.data(), held.size(), 0) != static_cast<ssize_t>(held.size())) return "";
    return held;
}

bool OutputFolder::Record(bool standing) {
    std::int64_t manifestTime = 0;
    const std::string text = standing && m_standing ? RecordText(manifestTime) : "";
    if (text.empty()) {
        if (::unlinkat(m_own.Descriptor(), kRecord, 0) == 0 || errno == ENOENT) return true;
        Complain(OwnPath(kRecord), "cannot remove: " + LastError().message());
        return false;
    }
    if (HeldRecord() == text) return true;
    TemporaryFile file;
    std::error_code why = file.Create(m_own, 0644);
    if (!why && !WriteAll(file.Descriptor(), text)) why = LastError();
    if (!why) why = file.Close();
    if (!why) why = file.RenameTo(kRecord);
    if (why) Complain(OwnPath(kRecord), "cannot write: " + OpenFailureText(why));
    return !why;
}

bool OutputFolder::HoldsFile(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    Folder folder;
    struct stat info {};
    std::error_code error;
    return !m_root.Below(path.substr(0, slash + 1), false, folder) &&
           folder.Look(path.substr(slash + 1), info, error) && S_ISREG(info.st_mode);
}

void OutputFolder::Note(const ManifestEntry& entry) const {
    // One write a line, appended: notes from several threads never mix.
    (void)WriteAll(m_journal.Get(), Manifest::Line(entry));
}

void OutputFolder::NoteReplacing(const std::string& path) const {
    const ManifestEntry* listed = m_manifest.Find(path);
    if (!listed) return;
    ManifestEntry inDoubt = *listed;
    inDoubt.sourceHash = {};
    inDoubt.stamp = {};
    Note(inDoubt);
}

bool OutputFolder::Remove(const std::string& path) {
    if (!m_manifest.Find(path)) return true;
    m_manifest.Drop(path);
    m_changed = true;
    const std::size_t slash = path.rfind('/');
    const std::string below = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    Folder folder;
    struct stat info {};
    std::error_code why;
    if (m_root.Below(below, false, folder) || !folder.Look(name, info, why)) return true;  // gone already
    if (!S_ISREG(info.st_mode) || ::unlinkat(folder.Descriptor(), name.c_str(), 0) != 0) {
        Complain(m_path + "/" + path, S_ISREG(info.st_mode) ? "cannot remove: " + LastError().message() : "left as it is: no file that varnim wrote");
        return false;
    }
    // The folders on the way up that are empty now, as a fresh run would not make them.
    for (std::string up = below; !up.empty();) {
        const std::size_t cut = up.rfind('/');
        const std::string parent = cut == std::string::npos ? "" : up.substr(0, cut);
        Folder above;
        if (m_root.Below(parent, false, above) ||
            ::unlinkat(above.Descriptor(), up.substr(cut == std::string::npos ? 0 : cut + 1).c_str(), AT_REMOVEDIR) != 0)
            break;
        up = parent;
    }
    return true;
}

bool OutputFolder::Save(std::int64_t stampsTaken) {
    if (!m_hadManifest || m_changed) {
        ::unlinkat(m_own.Descriptor(), kRecord, 0);  // it tells of the manifest that goes
        TemporaryFile file;
        std::error_code why = file.Create(m_own, 0644);
        PiecewiseHasher written;
        const auto write = [&](std::string_view piece) {
            if (m_standing) written.Add(piece);
            return WriteAll(file.Descriptor(), piece);
        };
        if (!why && !m_manifest.Write(write, m_threads)) why = LastError();
        const timespec times[2] = {{0, UTIME_OMIT}, {stampsTaken / 1'000'000'000, stampsTaken % 1'000'000'000}};
        if (!why && ::futimens(file.Descriptor(), times) != 0) why = LastError();
        if (!why) why = file.Close();
        if (!why) why = file.RenameTo(Manifest::kFile);
        if (why) {
            Complain(OwnPath(Manifest::kFile), "cannot write: " + OpenFailureText(why));
            return false;
        }
        m_hadManifest = true;
        m_changed = false;
        m_stampsTaken = stampsTaken;
        if (m_standing) m_manifestHash = written.Digest();
    }
    ::unlinkat(m_own.Descriptor(), kJournal, 0);
    m_journal.Reset(-1);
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

void OutputFolder::DropEmptyJournal() const {
    struct stat info {};
    if (m_journal && ::fstat(m_journal.Get(), &info) == 0 && info.st_size == 0)
        ::unlinkat(m_own.Descriptor(), kJournal, 0);
}
