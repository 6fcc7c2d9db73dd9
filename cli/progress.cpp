/*
 * Keeps a status line on standard error while other threads do the work. Finished files only raise
 * counters; a ticker thread turns these into text and redraws at intervals. A message erases the
 * line first and leaves its return to the ticker. One mutex guards the counters, the screen state
 * and the writes of both, so a message and a redraw cannot interleave.
 */
#include "cli/progress.h"

#include <cstdio>
#include <utility>

namespace {

constexpr auto kFirstDraw = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr double kMiB = 1024.0 * 1024.0;

// Goes back to the start of the line and erases it.
constexpr const char* kErase = "\r\033[K";

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string Format(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Duration(double seconds) {
    // Rounded to the nearest second: 3725.4 gives 3725, shown as 1:02:05.
    const long whole = static_cast<long>(seconds + 0.5);
    if (whole >= 3600) return Format("%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return Format("%ld:%02ld", whole / 60, whole % 60);
}

}  // namespace

Progress::Progress(bool shown, std::size_t files, std::uint64_t bytes, std::function<Clock::time_point()> now)
    : m_files(files), m_bytes(bytes), m_now(std::move(now)), m_start(m_now()) {
    if (shown) m_ticker = std::jthread([this](std::stop_token stop) { Tick(stop); });
}

void Progress::Stop() {
    // Joined before the lock is taken, since the ticker needs that lock to come out of its wait.
    // With the thread gone, nothing can redraw the line after it is cleared. A second call, as
    // from the destructor, finds nothing to do.
    if (m_ticker.joinable()) {
        m_ticker.request_stop();
        m_ticker.join();
    }
    const std::lock_guard lock(m_lock);
    Clear();
}

void Progress::Done(std::uint64_t bytes) {
    const std::lock_guard lock(m_lock);
    ++m_filesDone;
    m_bytesDone += bytes;
}

// The line comes back with the next tick, so that many messages cost no
// redraw each.
void Progress::Say(const std::string& text) {
    const std::lock_guard lock(m_lock);
    if (text.empty()) return;
    if (!m_onScreen) return Write(text);
    Write(kErase + text);
    m_onScreen = false;
}

bool Progress::Appeared() {
    const std::lock_guard lock(m_lock);
    return m_appeared;
}

std::string Progress::Line() {
    const std::lock_guard lock(m_lock);
    return Text();
}

std::string Progress::Summary(std::size_t written) {
    const double seconds = std::chrono::duration<double>(m_now() - m_start).count();
    const std::lock_guard lock(m_lock);
    return Format("varnim: %zu of %zu %s written, %.1f MiB in %.1f s (%.1f MiB/s)\n", written, m_files,
                  m_files == 1 ? "page" : "pages", m_bytesDone / kMiB, seconds,
                  seconds > 0 ? m_bytesDone / kMiB / seconds : 0.0);
}

void Progress::Tick(std::stop_token stop) {
    const auto never = [] { return false; };  // woken only by the clock or the stop
    std::unique_lock lock(m_lock);
    // The wait lets go of the lock, so counting and messages go on meanwhile. A stop within this
    // first wait ends the thread with nothing drawn.
    m_wake.wait_for(lock, stop, kFirstDraw, never);
    while (!stop.stop_requested()) {
        Draw();
        m_wake.wait_for(lock, stop, kRedraw, never);
    }
}

void Progress::Draw() {
    Write(kErase + Text());
    // Clearing resets only the first flag; the second remembers that the line was ever drawn.
    m_onScreen = m_appeared = true;
}

std::string Progress::Text() {
    const double seconds = std::chrono::duration<double>(m_now() - m_start).count();
    const double rate = seconds > 0 ? m_bytesDone / kMiB / seconds : 0.0;
    std::string line = Format("varnim: %zu/%zu files, %.1f/%.1f MiB, %.1f MiB/s", m_filesDone, m_files,
                              m_bytesDone / kMiB, m_bytes / kMiB, rate);
    // With 100 of 300 MiB done in 20 s, the rate is 5 MiB/s and 0:40 is left. The second test also
    // keeps the unsigned subtraction from wrapping.
    if (rate > 0 && m_bytes > m_bytesDone) line += ", " + Duration((m_bytes - m_bytesDone) / kMiB / rate) + " left";
    return line;
}

void Progress::Clear() {
    if (!m_onScreen) return;
    Write(kErase);
    m_onScreen = false;
}
