#pragma once
// Feedback on long work: one line on standard error, when that is a
// terminal, saying how far a run has come; updated in place from about a
// second on, and cleared at the end. Messages go through it so that they
// appear above the line.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // Shows the line only when `shown`. `files` and `bytes` are the run's
    // whole. `now` tells the time its figures are worked out at (tests set
    // it); the line is redrawn on the steady clock all the same.
    Progress(bool shown, std::size_t files, std::uint64_t bytes, std::function<Clock::time_point()> now = Clock::now);
    ~Progress() { Stop(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A file of `bytes` is done. From any thread.
    void Done(std::uint64_t bytes);

    // Writes `text`, whole lines, to standard error above the line.
    void Say(const std::string& text);

    // Clears the line for good.
    void Stop();

    // Whether the line has been on the terminal.
    bool Appeared();

    // The line as it stands: files and bytes done, the rate, the time left.
    std::string Line();

    // The closing line: pages written of all, bytes, time taken.
    std::string Summary(std::size_t written);

private:
    void Tick(std::stop_token stop);
    std::string Text();  // the line, with m_lock held
    void Draw();   // with m_lock held
    void Clear();  // with m_lock held

    const std::size_t m_files;
    const std::uint64_t m_bytes;
    const std::function<Clock::time_point()> m_now;
    const Clock::time_point m_start;
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::size_t m_filesDone = 0;
    std::uint64_t m_bytesDone = 0;
    bool m_onScreen = false;
    bool m_appeared = false;
    std::jthread m_ticker;  // last: it uses the members above
};
