#pragma once
// Runs numbered jobs on several threads and reports them in their order.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

// Calls task() on up to `threads` threads at once, the calling one among
// them, and returns once every call has returned. Fewer calls are made when
// threads cannot be had, or when the calling thread's own call returns before
// the others' have begun: task is to share out its work among as many calls as
// come, as a loop that takes the next job until none is left does. The threads
// are kept for the next call: a run takes dozens of such steps, and starting a
// thread each time cost more than a short step. An exception ends only the
// call that threw it: the first is thrown again on the calling thread once
// every call has returned.
void OnThreads(unsigned threads, const std::function<void()>& task);

// Calls work(i) once for every job i, on up to `threads` threads at once, the
// calling one among them; and report(i) for every i in increasing order,
// each once work(i) has returned, never two at once. The jobs come in
// batches of consecutive numbers, each done by one thread in order: batch b
// ends before batchEnds[b], and the last end is the number of jobs. With one
// thread every report(i) follows its work(i) at once, as a plain loop would.
// A thread that cannot be started leaves its share to the others. An
// exception from either ends its thread's share (the jobs after it are not
// reported) and is thrown again once the others are done.
void RunJobs(const std::vector<std::size_t>& batchEnds, unsigned threads, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& report);

// Calls work(i) once for every i below `count`, on up to `threads` threads:
// for jobs with nothing to report. Many small jobs are taken in runs of
// consecutive numbers, which would else spend more on meeting than on their work.
void ForEachJob(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

// The batch ends of `jobs` jobs in batches of `most` (the last may be
// shorter); none for no jobs.
std::vector<std::size_t> EvenBatches(std::size_t jobs, std::size_t most);

// Merges the runs of `items` that start at `starts` (the last of them the
// end), each sorted by `less`, into one, as stable_sort would order them;
// pairs of runs at once, on up to `threads` threads.
template <typename Item, typename Less>
void MergeRuns(std::vector<Item>& items, std::vector<std::size_t> starts, unsigned threads, Less less) {
    const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    while (starts.size() > 2) {
        ForEachJob((starts.size() - 1) / 2, threads, [&](std::size_t pair) {
            std::inplace_merge(at(starts[2 * pair]), at(starts[2 * pair + 1]), at(starts[2 * pair + 2]), less);
        });
        std::vector<std::size_t> merged;
        for (std::size_t k = 0; k < starts.size(); k += 2) merged.push_back(starts[k]);
        if (starts.size() % 2 == 0) merged.push_back(starts.back());  // the end, after a run left without a pair
        starts = std::move(merged);
    }
}

// Sorts `items` by `less` as std::sort would, in parts on up to `threads`
// threads that are then merged.
template <typename Item, typename Less>
void SortOnThreads(std::vector<Item>& items, unsigned threads, Less less) {
    constexpr std::size_t kSmallestPart = 4096;
    const std::size_t parts = std::clamp<std::size_t>(items.size() / kSmallestPart, 1, std::max(threads, 1u));
    std::vector<std::size_t> starts(parts + 1);
    for (std::size_t part = 0; part <= parts; ++part) starts[part] = items.size() * part / parts;
    const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    // Parts in order already (a walk's paths are) are left as they are, and
    // so are the items when the parts follow each other in order too.
    ForEachJob(parts, threads, [&](std::size_t part) {
        if (!std::is_sorted(at(starts[part]), at(starts[part + 1]), less)) std::sort(at(starts[part]), at(starts[part + 1]), less);
    });
    bool inOrder = true;
    for (std::size_t part = 1; part < parts && inOrder; ++part) inOrder = !less(items[starts[part]], items[starts[part] - 1]);
    if (!inOrder) MergeRuns(items, std::move(starts), threads, less);
}

// Writes a byte into each page of the `bytes` at `memory`, which hold no
// objects yet, on up to `threads` threads.
void TouchOnThreads(void* memory, std::size_t bytes, unsigned threads);

// Resizes `items` to `count` as resize would, with the memory that it takes
// first touched on the threads: here the faults of a large table's fresh
// pages, taken one at a time, cost more than the table's whole use.
template <typename Item>
void ResizeOnThreads(std::vector<Item>& items, std::size_t count, unsigned threads) {
    if (count > items.capacity()) {
        items.reserve(count);
        TouchOnThreads(items.data() + items.size(), (count - items.size()) * sizeof(Item), threads);
    }
    items.resize(count);
}

// Sorts `items` by the number `hashOf` gives each, those of one number in
// the order they came: a digit at a time, from the lowest, in a few passes
// over them, where a sort of the same items compares each many times.
template <typename Item, typename HashOf>
void SortByHash(std::vector<Item>& items, HashOf hashOf) {
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    std::vector<Item> sorted(items.size());
    for (unsigned shift = 0; shift < 64; shift += kDigitBits) {
        const auto digit = [&](const Item& item) { return static_cast<std::size_t>(hashOf(item) >> shift) & (kDigits - 1); };
        std::vector<std::size_t> starts(kDigits + 1);
        for (const Item& item : items) ++starts[digit(item) + 1];
        for (std::size_t i = 1; i <= kDigits; ++i) starts[i] += starts[i - 1];
        for (const Item& item : items) sorted[starts[digit(item)]++] = item;
        items.swap(sorted);
    }
}

// The number of processors online.
unsigned OnlineCores();
