#include "cli/jobs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The threads kept from one step of a run to the next. A step started from
// within a step (or beside one) gets threads of its own.
class Crew {
public:
    // Whether the crew ran task on the calling thread and on up to `helpers`
    // of its own: not while it runs another. Those that have not taken it up
    // by the time the calling thread's call returns no longer do: waking a
    // dozen threads takes longer than many a step's work.
    bool Run(unsigned helpers, const std::function<void()>& task) {
        if (m_running.exchange(true)) return false;
        Grow(helpers);
        std::unique_lock lock(m_mutex);
        m_task = &task;
        m_wanted = std::min<std::size_t>(helpers, m_threads.size());
        m_started = m_finished = 0;
        m_open = true;
        ++m_step;
        m_wake.notify_all();
        lock.unlock();
        task();
        lock.lock();
        m_open = false;
        m_done.wait(lock, [this] { return m_finished == m_started; });
        m_running = false;
        return true;
    }

private:
    void Grow(unsigned helpers) {
        try {
            while (m_threads.size() < helpers) m_threads.emplace_back([this, step = m_step] { Serve(step); });
        } catch (const std::exception&) {
            // No more threads to be had (a limit on processes or address space).
        }
    }

    // Takes a share of each step after `seen` that is still open and wants more hands.
    [[noreturn]] void Serve(std::uint64_t seen) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_step != seen; });
            seen = m_step;
            if (!m_open || m_started == m_wanted) continue;
            ++m_started;
            const std::function<void()>& task = *m_task;
            lock.unlock();
            task();
            lock.lock();
            if (++m_finished == m_started && !m_open) m_done.notify_one();
        }
    }

    std::atomic<bool> m_running{false};  // while the crew runs a step
    std::mutex m_mutex;                   // the members below
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;  // never joined: they serve until the process ends
    const std::function<void()>* m_task = nullptr;
    std::uint64_t m_step = 0;
    bool m_open = false;  // while the calling thread's call runs: helpers may still take the step up
    std::size_t m_wanted = 0, m_started = 0, m_finished = 0;
};

// Whether threads may be kept: under a limit on the address space their
// stacks would hold it from the steps that need it, so each step starts its own.
bool ThreadsMayBeKept() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

}  // namespace

void OnThreads(unsigned threads, const std::function<void()>& task) {
    const unsigned helpers = std::max(threads, 1u) - 1;
    if (helpers == 0) return task();
    // An exception ends its own call only; the first is thrown again here.
    std::mutex failing;
    std::exception_ptr failure;
    const std::function<void()> guarded = [&] {
        try {
            task();
        } catch (...) {
            const std::lock_guard lock(failing);
            if (!failure) failure = std::current_exception();
        }
    };
    static Crew* const crew = ThreadsMayBeKept() ? new Crew : nullptr;  // kept to the end, so that no exit waits for its threads
    if (!crew || !crew->Run(helpers, guarded)) {
        std::vector<std::jthread> own;
        try {
            own.reserve(helpers);
            while (own.size() < helpers) own.emplace_back(guarded);
        } catch (const std::exception&) {
            // No more threads to be had: those started take it all.
        }
        guarded();
    }
    if (failure) std::rethrow_exception(failure);
}

void RunJobs(const std::vector<std::size_t>& batchEnds, unsigned threads, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& report) {
    const std::size_t count = batchEnds.empty() ? 0 : batchEnds.back();
    std::atomic<std::size_t> nextBatch{0};
    std::mutex reporting;
    std::vector<bool> done(count);  // guarded by `reporting`
    std::size_t reported = 0;
    const auto worker = [&] {
        for (std::size_t batch; (batch = nextBatch.fetch_add(1, std::memory_order_relaxed)) < batchEnds.size();) {
            // The jobs done are reported when no other thread is reporting, and
            // at the end of the batch: threads with short jobs seldom wait.
            std::size_t unmarked = batch == 0 ? 0 : batchEnds[batch - 1];
            for (std::size_t job = unmarked; job < batchEnds[batch]; ++job) {
                work(job);
                std::unique_lock lock(reporting, std::defer_lock);
                if (job + 1 == batchEnds[batch]) lock.lock();
                else if (!lock.try_lock()) continue;
                for (; unmarked <= job; ++unmarked) done[unmarked] = true;
                while (reported < count && done[reported]) report(reported++);
            }
        }
    };
    OnThreads(static_cast<unsigned>(std::min<std::size_t>(threads, batchEnds.size())), worker);
}

void ForEachJob(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    // A few runs a thread, so that one slow run leaves the others work to take.
    constexpr std::size_t kRunsAThread = 4;
    constexpr std::size_t kLongestRun = 1024;
    const std::size_t length = std::clamp<std::size_t>(count / (std::max(threads, 1u) * kRunsAThread), 1, kLongestRun);
    const std::vector<std::size_t> runs = EvenBatches(count, length);
    RunJobs(
        EvenBatches(runs.size(), 1), threads,
        [&](std::size_t run) {
            for (std::size_t i = run == 0 ? 0 : runs[run - 1]; i < runs[run]; ++i) work(i);
        },
        [](std::size_t) {});
}

void TouchOnThreads(void* memory, std::size_t bytes, unsigned threads) {
    constexpr std::size_t kPage = 4096;
    auto* const bytesAt = static_cast<volatile unsigned char*>(memory);
    ForEachJob((bytes + kPage - 1) / kPage, threads, [&](std::size_t page) { bytesAt[page * kPage] = 0; });
}

std::vector<std::size_t> EvenBatches(std::size_t jobs, std::size_t most) {
    std::vector<std::size_t> ends;
    for (std::size_t end = most; end < jobs; end += most) ends.push_back(end);
    if (jobs > 0) ends.push_back(jobs);
    return ends;
}

unsigned OnlineCores() {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<unsigned>(cores) : 1;
}
