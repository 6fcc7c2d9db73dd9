#pragma once
// Runs numbered jobs on several threads and reports them in their order.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

// Calls work(i) once for every job i, on up to `threads` threads at once, the
// calling one among them; and report(i) for every i in increasing order,
// each once work(i) has returned, never two at once. The jobs come in
// batches of consecutive numbers, each done by one thread in order: batch b
// ends before batchEnds[b], and the last end is the number of jobs. With one
// thread every report(i) follows its work(i) at once, as a plain loop would.
// A thread that cannot be started leaves its share to the others. Neither
// function may throw.
void RunJobs(const std::vector<std::size_t>& batchEnds, unsigned threads, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& report);

// Calls work(i) once for every i below `count`, on up to `threads` threads:
// for jobs with nothing to report. Many small jobs are taken in runs of
// consecutive numbers, which would else spend more on meeting than on their work.
void ForEachJob(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

// The batch ends of `jobs` jobs in batches of `most` (the last may be
// shorter); none for no jobs.
std::vector<std::size_t> EvenBatches(std::size_t jobs, std::size_t most);

// Sorts `items` by `less` as std::sort would, in parts on up to `threads`
// threads that are then merged, pairs of parts at once.
template <typename Item, typename Less>
void SortOnThreads(std::vector<Item>& items, unsigned threads, Less less) {
    constexpr std::size_t kSmallestPart = 4096;
    const std::size_t parts = std::clamp<std::size_t>(items.size() / kSmallestPart, 1, std::max(threads, 1u));
    const auto start = [&](std::size_t part) { return items.begin() + static_cast<std::ptrdiff_t>(items.size() * part / parts); };
    ForEachJob(parts, threads, [&](std::size_t part) { std::sort(start(part), start(part + 1), less); });
    for (std::size_t width = 1; width < parts; width *= 2) {
        ForEachJob((parts + 2 * width - 1) / (2 * width), threads, [&](std::size_t pair) {
            const std::size_t first = pair * 2 * width;
            std::inplace_merge(start(first), start(std::min(first + width, parts)), start(std::min(first + 2 * width, parts)), less);
        });
    }
}

// The number of processors online.
unsigned OnlineCores();
