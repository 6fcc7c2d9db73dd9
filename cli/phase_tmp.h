/*
 * Prints to standard error the milliseconds between one call and the next, under a label.
 */
#pragma once
#include <chrono>
#include <cstdio>
inline void Phase(const char* what) {
    /* Set by the first call, which therefore reports about zero. */
    static auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%-28s %7.1f ms\n", what, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
}
