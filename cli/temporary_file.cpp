#include "cli/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <utility>

#include "cli/folder.h"
#include "file/posix_file.h"

namespace {

// The names of the live temporary files, in fixed slots that the signal
// handler walks. The handler claims a slot before it reads the name, and a
// claimed slot is never handed out or given back again, so a name is never
// read while it changes or after it is gone. A thread holds the signals off
// while its slot is being created, so that the handler, waiting for such a
// slot on another thread, never waits for itself.
enum SlotState : int { kFree, kCreating, kLive, kClaimed };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    const char* name = nullptr;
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

void RemoveAllAndEnd(int signal) {
    if (!s_removing.exchange(true)) {
        for (Slot& slot : s_slots) {
            int state = slot.state.load();
            for (;;) {
                if (state == kCreating) {  // its thread is done with it in a moment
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

class EndingSignalsHeldOff {
public:
    EndingSignalsHeldOff() {
        const sigset_t set = EndingSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &m_before);
    }
    ~EndingSignalsHeldOff() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

private:
    sigset_t m_before;
};

}  // namespace

std::error_code TemporaryFile::Create(const Folder& folder, mode_t mode) {
    [[maybe_unused]] static const bool handlersInstalled = InstallHandlers();
    const EndingSignalsHeldOff heldOff;
    for (int i = 0; i < kSlots && m_slot < 0; ++i) {
        int free = kFree;
        if (s_slots[i].state.compare_exchange_strong(free, kCreating)) m_slot = i;
    }
    if (m_slot < 0) return std::make_error_code(s_removing ? std::errc::interrupted : std::errc::too_many_files_open);

    // The process id keeps names apart between runs; the counter, within one.
    // A name left by a run that was killed outright is passed over.
    const std::string prefix = ".varnim-" + std::to_string(::getpid()) + "-";
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        m_name = prefix + std::to_string(s_nameCounter++) + ".tmp";
        m_fd = ::openat(folder.Descriptor(), m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = m_fd < 0 ? errno : 0;
    }
    m_folder = folder.Descriptor();
    Slot& slot = s_slots[m_slot];
    slot.folder = m_folder;
    slot.name = m_name.c_str();
    slot.state = m_fd < 0 ? kFree : kLive;
    if (m_fd < 0) {
        m_slot = -1;
        return {error, std::generic_category()};
    }
    return {};
}

std::error_code TemporaryFile::Close() {
    const int fd = std::exchange(m_fd, -1);
    return fd >= 0 && ::close(fd) != 0 ? LastError() : std::error_code();
}

std::error_code TemporaryFile::RenameTo(std::string_view name) {
    if (::renameat(m_folder, m_name.c_str(), m_folder, std::string(name).c_str()) != 0) return LastError();
    Unlist();
    return {};
}

TemporaryFile::~TemporaryFile() {
    (void)Close();
    if (m_slot < 0) return;
    ::unlinkat(m_folder, m_name.c_str(), 0);
    Unlist();
}

void TemporaryFile::Unlist() {
    int live = kLive;
    // A claimed slot means that a signal is ending the program and its handler
    // may be reading m_name: wait for the end rather than free the name.
    if (!s_slots[m_slot].state.compare_exchange_strong(live, kFree))
        for (;;) ::pause();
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
