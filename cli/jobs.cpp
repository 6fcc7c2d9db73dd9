#include "cli/jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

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
    std::vector<std::jthread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, batchEnds.size());
    try {
        helpers.reserve(wanted);
        while (helpers.size() + 1 < wanted) helpers.emplace_back(worker);
    } catch (const std::exception&) {
        // No more threads to be had (a limit on processes or address space).
    }
    worker();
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
