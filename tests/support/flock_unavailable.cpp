// Preloaded into the command line to stand for a file system that keeps no
// locks: every flock fails with the errno in VARNIM_FLOCK_ERRNO (ENOLCK when unset).

#include <cerrno>
#include <cstdlib>

extern "C" int flock(int, int) {
    const char* error = std::getenv("VARNIM_FLOCK_ERRNO");
    errno = error ? std::atoi(error) : ENOLCK;
    return -1;
}
