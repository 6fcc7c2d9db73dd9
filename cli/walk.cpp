#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/folder.h"
#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/utf8.h"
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
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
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
    FoundSource seen;               // a source's size, identity and times, when looked at
};

bool IsSystemPath(std::string_view path) {
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&](std::string_view folder) {
        return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
    });
}

SourceWalk::SourceWalk(std::span<const std::string> extensions, const std::string& outputDir,
                       std::span<const std::string> excludes, bool sizes, unsigned threads)
    : m_extensions(extensions), m_excludes(excludes), m_sizes(sizes), m_systemDevices(SystemDevices()),
      m_threads(std::max(threads, 1u)) {
    m_outputDirKnown = !outputDir.empty() && ::stat(outputDir.c_str(), &m_outputDir) == 0;
}

// One folder of a walk: what it holds, in order, once it is listed.
struct SourceWalk::Listing {
    // A folder below or what is said, in its place among the sources.
    struct Step {
        std::size_t sourcesBefore = 0;  // of the listing's
        Listing* folder = nullptr;      // a folder below, walked in its place
        std::string relative{};         // of what `said` is said of
        std::string said{};             // why it is not walked, or not all of it
        bool failed = false;            // `said` is a failure, not a leaving out
    };
    Step& AddStep() {
        Step& step = steps.emplace_back();
        step.sourcesBefore = sources.size();
        return step;
    }
    void Say(std::string relative, std::string what, bool failed = false) {
        Step& step = AddStep();
        step.relative = std::move(relative);
        step.said = std::move(what);
        step.failed = failed;
    }
    std::string relative;  // "" or "a/b/"
    std::vector<FoundSource> sources{};
    std::vector<Step> steps{};
    dev_t device = 0;
    bool listed = false;  // the folder was opened
};

// The folders waiting to be listed, taken by several threads.
class SourceWalk::Lister {
public:
    // A listing for the folder `relative`, to be listed by one of the threads.
    Listing* Add(std::string relative) {
        const std::lock_guard lock(m_mutex);
        Listing* listing = &m_listings.emplace_back(Listing{std::move(relative)});
        m_waiting.push_back(listing);
        m_wake.notify_one();
        return listing;
    }

    // Calls `list` for every listing added, until none is left.
    void Work(const std::function<void(Listing&)>& list) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_waiting.empty() || m_busy == 0; });
            if (m_waiting.empty()) break;
            Listing* listing = m_waiting.back();  // the last folder found first: fewer waiting at once
            m_waiting.pop_back();
            ++m_busy;
            lock.unlock();
            try {
                list(*listing);
            } catch (...) {
                // The others finish the listing; the walk's caller hears of this.
                lock.lock();
                --m_busy;
                m_wake.notify_all();
                throw;
            }
            lock.lock();
            --m_busy;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Listing> m_listings;  // never moved, as threads fill them
    std::vector<Listing*> m_waiting;
    std::size_t m_busy = 0;  // listings being listed
};

FoundSource SourceSeen(std::string relative, const struct stat& info) {
    return {.relative = std::move(relative),
            .size = static_cast<std::uint64_t>(info.st_size),
            .id = IdOf(info),
            .modified = NanosecondsOf(info.st_mtim),
            .changed = NanosecondsOf(info.st_ctim),
            .mode = info.st_mode};
}

SourceWalk::Result SourceWalk::Walk(const std::string& folder, const std::function<void(std::size_t)>& room,
                                    const std::function<void(std::size_t, FoundSource&&)>& put) const {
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

    // The folders are listed on several threads, and what they hold is
    // taken and said afterwards, in the order of one walk.
    Lister lister;
    Listing* const topListing = lister.Add("");
    // A thread keeps the folder it listed last: the next one it takes is most
    // often below it, and opened from there, so that a deep tree costs a step
    // a folder, not one for each folder above it too.
    const auto work = [&] {
        Folder last;
        std::string lastRelative;
        lister.Work([&](Listing& listing) {
            if (&listing == topListing) return List(top, folder, real, listing, lister);
            const bool belowLast = last && listing.relative.starts_with(lastRelative);
            Folder child;
            const std::error_code why = belowLast ? last.Below(listing.relative.substr(lastRelative.size()), false, child)
                                                  : top.Below(listing.relative, false, child);
            const std::string named = listing.relative.substr(0, listing.relative.size() - 1);
            if (why == std::errc::too_many_symbolic_link_levels) return;  // a link since the listing: never followed
            if (why) return listing.Say(named, "cannot open: " + why.message(), true);
            if (IsSystemFolder(child)) return listing.Say(named, "left out: a folder of the system");
            List(child, folder, real, listing, lister);
            last = std::move(child);
            lastRelative = listing.relative;
        });
    };
    OnThreads(m_threads, work);

    // The steps in the order of one walk give each run of a folder's sources
    // its place; the sources are then put there on the threads.
    struct Run {
        Listing* listing;
        std::size_t first, end;  // of its sources
        std::size_t place;       // of the first
    };
    std::vector<Run> runs;
    std::size_t count = 0;
    const auto run = [&](Listing* listing, std::size_t first, std::size_t end) {
        if (first < end) runs.push_back({listing, first, end, count});
        count += end - first;
    };
    struct Open {
        Listing* listing;
        std::size_t step = 0;  // the next
    };
    std::vector<Open> way{{topListing}};  // the folders open
    while (!way.empty()) {
        auto& [listing, at] = way.back();
        if (at == 0 && listing->listed &&
            std::find(result.bounds.devices.begin(), result.bounds.devices.end(), listing->device) == result.bounds.devices.end())
            result.bounds.devices.push_back(listing->device);
        const std::size_t sourcesDone = at == 0 ? 0 : listing->steps[at - 1].sourcesBefore;
        if (at == listing->steps.size()) {
            run(listing, sourcesDone, listing->sources.size());
            way.pop_back();
            continue;
        }
        const Listing::Step& step = listing->steps[at++];
        run(listing, sourcesDone, step.sourcesBefore);
        if (step.folder) {
            way.push_back({step.folder});
        } else {
            Complain(folder + step.relative, step.said);
            if (step.failed) result.whole = false;
            else ++result.leftOut;
        }
    }
    room(count);
    ForEachJob(runs.size(), m_threads, [&](std::size_t i) {
        const Run& each = runs[i];
        for (std::size_t source = each.first; source < each.end; ++source)
            put(each.place + source - each.first, std::move(each.listing->sources[source]));
    });
    return result;
}

// One pass over a folder's entries: the type comes with the entry, so that only a
// taken file (for its size and identity) and the rare unknown type cost a stat.
void SourceWalk::List(const Folder& folder, const std::string& root, const std::string& realRoot, Listing& listing,
                      Lister& lister) const {
    listing.listed = true;
    listing.device = folder.Info().st_dev;
    const std::string& relative = listing.relative;
    const std::string path = root + relative;
    const auto failed = [&](int error) {
        listing.Say(relative, "cannot open: " + std::error_code(error, std::generic_category()).message(), true);
    };
    // Read straight from the folder's descriptor: no copy of it to open, no
    // buffer to allocate.
    std::vector<Entry> entries;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = ::getdents64(folder.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(errno);
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') continue;  // hidden, and the folder itself and its parent
            if (!m_excludes.empty() && Excluded(relative + entry->d_name)) continue;
            Entry taken;
            taken.name = entry->d_name;
            if (Classify(folder, *entry, path, realRoot, taken)) entries.push_back(std::move(taken));
        }
    }
    // As the paths below them sort: a folder's name as if a '/' followed it
    // ("a.c" before "a/", "a/" before "a0.c"), so that the walk meets every
    // source in the order of the whole paths.
    const auto next = [](const Entry& entry, std::string::const_iterator at) {
        return at != entry.name.end() ? static_cast<unsigned char>(*at) : entry.folder ? '/' : -1;
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const auto [inA, inB] = std::mismatch(a.name.begin(), a.name.end(), b.name.begin(), b.name.end());
        return next(a, inA) < next(b, inB);
    });
    listing.sources.reserve(entries.size());
    for (auto& entry : entries) {
        if (entry.leftOut) {
            listing.Say(relative + entry.name, std::string("left out: ") + entry.leftOut);
        } else if (!entry.folder) {
            entry.seen.relative = relative + entry.name;
            listing.sources.push_back(std::move(entry.seen));
        } else {
            listing.AddStep().folder = lister.Add(relative + entry.name + '/');
        }
    }
}

// Whether the entry is taken, and as what.
bool SourceWalk::Classify(const Folder& folder, const dirent64& entry, const std::string& path, const std::string& realRoot,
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
        found.seen.looked = false;
        return true;
    }
    // A link is taken when it leads to a file of the tree; a link to a folder is never followed.
    if (::fstatat(fd, entry.d_name, &info, 0) != 0 || S_ISDIR(info.st_mode)) return false;
    if (type == DT_LNK && !LeadsInto(fd, entry.d_name, path + entry.d_name, realRoot))
        found.leftOut = "a link out of the walked folder";
    else if (!S_ISREG(info.st_mode))
        found.leftOut = kNotRegular;
    found.seen = SourceSeen({}, info);
    return true;
}

bool SourceWalk::IsSystemFolder(const Folder& folder) const {
    return std::find(m_systemDevices.begin(), m_systemDevices.end(), folder.Info().st_dev) != m_systemDevices.end();
}

bool SourceWalk::IsOutputDir(int folder, const dirent64& entry) const {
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
