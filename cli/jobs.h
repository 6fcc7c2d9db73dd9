#pragma once
// Runs numbered jobs on several threads and reports them in their order.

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

// The batch ends of `jobs` jobs in batches of `most` (the last may be
// shorter); none for no jobs.
std::vector<std::size_t> EvenBatches(std::size_t jobs, std::size_t most);

// The number of processors online.
unsigned OnlineCores();
