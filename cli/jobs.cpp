#include "cli/jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <exception>
#include <thread>
#include <vector>

void RunJobs(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& report) {
    std::atomic<std::size_t> next{0};
    std::mutex reporting;
    std::vector<bool> done(count);  // guarded by `reporting`
    std::size_t reported = 0;
    const auto worker = [&] {
        for (std::size_t job; (job = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            work(job);
            const std::lock_guard lock(reporting);
            done[job] = true;
            while (reported < count && done[reported]) report(reported++);
        }
    };
    std::vector<std::jthread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    try {
        helpers.reserve(wanted);
        while (helpers.size() + 1 < wanted) helpers.emplace_back(worker);
    } catch (const std::exception&) {
        // No more threads to be had (a limit on processes or address space).
    }
    worker();
}

unsigned OnlineCores() {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<unsigned>(cores) : 1;
}
