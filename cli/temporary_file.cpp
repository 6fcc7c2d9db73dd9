#include "cli/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include "cli/folder.h"
#include "file/posix_file.h"

namespace {

// The names of the live temporary files, in fixed slots that the signal
// handler walks. A slot is taken (kNaming), given a name, and marked
// kCreating for the one open that may make the file; kLive once it has. The
// handler claims a slot before it reads the name, and a claimed slot is
// never handed out or given back again, so a name is never read while it
// changes or after it is gone. The handler waits for a slot being created
// on another thread, whose open ends in a moment; an open on its own thread
// that it interrupted has made the file or never will, so that slot is
// taken as live. So no signal is held off while a file is made.
enum SlotState : int { kFree, kNaming, kCreating, kLive, kClaimed };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs lock-free atomics");

// ".varnim-PID-N.tmp" with the longest process id and counter.
constexpr std::size_t kLongestName = 48;

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<pid_t> creator{0};  // the thread that names and creates the file
    int folder = -1;
    char name[kLongestName] = {};
};

// More than a process can hold open by default; each live slot holds a descriptor.
constexpr int kSlots = 4096;
Slot s_slots[kSlots];
std::atomic<unsigned> s_nameCounter{0};
std::atomic<bool> s_removing{false};
std::atomic<bool> s_removed{false};

// Those that end a process by default and that a user or a pipe may send
// (a reader of standard error gone: `varnim -v ... 2>&1 | head`).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// A claimed slot means that a signal is ending the program and its handler
// may be reading the name: wait for the end rather than touch it.
[[noreturn]] void AwaitTheEnd() {
    for (;;) ::pause();
}

void RemoveAllAndEnd(int signal) {
    const pid_t self = ::gettid();
    for (Slot& slot : s_slots)  // the state first: a creator read after it is that state's
        if (slot.state.load() == kCreating && slot.creator.load() == self) slot.state = kLive;
    if (!s_removing.exchange(true)) {
        for (Slot& slot : s_slots) {
            int state = slot.state.load();
            for (;;) {
                if (state == kCreating) {  // another thread's open ends in a moment
                    state = slot.state.load();
                } else if (slot.state.compare_exchange_weak(state, kClaimed)) {
                    break;
                }
            }
            if (state == kLive) ::unlinkat(slot.folder, slot.name, 0);
        }
        s_removed = true;
    } else {
        while (!s_removed) {}  // a signal on another thread is removing them
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // delivered as the handler returns
}

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals) sigaddset(&set, signal);
    return set;
}

// Signals that the caller left ignored (nohup's SIGHUP) stay ignored.
bool InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveAllAndEnd;
    action.sa_mask = EndingSignals();
    for (const int signal : kEndingSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
    return true;
}

// Writes ".varnim-PID-N.tmp" into `name`.
void NameOf(unsigned counter, char (&name)[kLongestName]) {
    static const pid_t s_run = ::getpid();
    constexpr std::string_view kStart = ".varnim-", kEnd = ".tmp";
    char* at = std::copy(kStart.begin(), kStart.end(), name);
    at = std::to_chars(at, name + kLongestName, s_run).ptr;
    *at++ = '-';
    at = std::to_chars(at, name + kLongestName, counter).ptr;
    *std::copy(kEnd.begin(), kEnd.end(), at) = '\0';
}

}  // namespace

std::error_code TemporaryFile::Create(const Folder& folder, mode_t mode) {
    [[maybe_unused]] static const bool handlersInstalled = InstallHandlers();
    thread_local const pid_t t_thread = ::gettid();
    for (int i = 0; i < kSlots && m_slot < 0; ++i) {
        int free = kFree;
        if (s_slots[i].state.compare_exchange_strong(free, kNaming)) m_slot = i;
    }
    if (m_slot < 0) return std::make_error_code(s_removing ? std::errc::interrupted : std::errc::too_many_files_open);
    Slot& slot = s_slots[m_slot];
    slot.creator = t_thread;
    slot.folder = folder.Descriptor();
    m_folder = folder.Descriptor();

    // The process id keeps names apart between runs; the counter, within one.
    // A name left by a run that was killed outright is passed over.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        NameOf(s_nameCounter++, slot.name);
        int naming = kNaming;
        if (!slot.state.compare_exchange_strong(naming, kCreating)) AwaitTheEnd();
        m_fd = ::openat(m_folder, slot.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = m_fd < 0 ? errno : 0;
        // Only this thread's own handler changes a slot being created, and it never returns.
        slot.state = m_fd >= 0 ? kLive : kNaming;
    }
    if (m_fd < 0) {
        int naming = kNaming;
        if (!slot.state.compare_exchange_strong(naming, kFree)) AwaitTheEnd();
        m_slot = -1;
        return {error, std::generic_category()};
    }
    return {};
}

std::error_code TemporaryFile::Close() {
    const int fd = std::exchange(m_fd, -1);
    return fd >= 0 && ::close(fd) != 0 ? LastError() : std::error_code();
}

std::error_code TemporaryFile::RenameTo(std::string_view name, Taking taking) {
    const unsigned flags = taking == Taking::freeName ? RENAME_NOREPLACE : 0;
    if (::renameat2(m_folder, s_slots[m_slot].name, m_folder, std::string(name).c_str(), flags) != 0) return LastError();
    Unlist();
    return {};
}

TemporaryFile::~TemporaryFile() {
    (void)Close();
    if (m_slot < 0) return;
    ::unlinkat(m_folder, s_slots[m_slot].name, 0);
    Unlist();
}

void TemporaryFile::Unlist() {
    int live = kLive;
    if (!s_slots[m_slot].state.compare_exchange_strong(live, kFree)) AwaitTheEnd();
    m_slot = -1;
}

long RunOfTemporaryName(std::string_view name) {
    constexpr std::string_view kStart = ".varnim-", kEnd = ".tmp";
    if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return 0;
    name = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    long run = 0;
    unsigned long counter = 0;
    const auto [dash, runError] = std::from_chars(name.data(), name.data() + name.size(), run);
    if (runError != std::errc() || run <= 0 || dash == name.data() + name.size() || *dash != '-') return 0;
    const auto [end, counterError] = std::from_chars(dash + 1, name.data() + name.size(), counter);
    return counterError == std::errc() && end == name.data() + name.size() && dash + 1 != end ? run : 0;
}
