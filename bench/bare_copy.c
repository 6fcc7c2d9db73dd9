/* The limit that varnim is measured against: copies IN to OUT replacing
 * every "<" by "&lt;", reading and writing through buffers of the same size
 * as varnim's file streams, and doing nothing else.
 *   bare_copy IN OUT [IN OUT]...   ("-" for either: standard input or output)
 * Several pairs are copied one after the other, as varnim converts several
 * files in one process. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kChunk = 256 * 1024 };

static char s_in[kChunk];
static char s_out[kChunk];
static size_t s_pending;

static void Die(const char* what) {
    perror(what);
    exit(1);
}

static void Flush(int fd) {
    size_t done = 0;
    while (done < s_pending) {
        const ssize_t put = write(fd, s_out + done, s_pending - done);
        if (put < 0) Die("write");
        done += (size_t)put;
    }
    s_pending = 0;
}

/* Buffers `size` bytes, writing each full buffer as one block. */
static void Put(int fd, const char* from, size_t size) {
    while (size > 0) {
        const size_t room = kChunk - s_pending;
        const size_t n = size < room ? size : room;
        memcpy(s_out + s_pending, from, n);
        s_pending += n;
        from += n;
        size -= n;
        if (s_pending == kChunk) Flush(fd);
    }
}

static void Copy(const char* inName, const char* outName) {
    const int in = strcmp(inName, "-") == 0 ? 0 : open(inName, O_RDONLY);
    if (in < 0) Die(inName);
    const int out = strcmp(outName, "-") == 0 ? 1 : open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) Die(outName);

    for (;;) {
        const ssize_t got = read(in, s_in, kChunk);
        if (got < 0) Die("read");
        if (got == 0) break;
        const char* from = s_in;
        const char* end = s_in + got;
        while (from < end) {
            const char* less = memchr(from, '<', (size_t)(end - from));
            const char* stop = less ? less : end;
            Put(out, from, (size_t)(stop - from));
            if (less) Put(out, "&lt;", 4);
            from = stop + (less != NULL);
        }
    }
    Flush(out);
    if (in != 0) close(in);
    if (out != 1 && close(out) != 0) Die("close");
}

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        fputs("usage: bare_copy IN OUT [IN OUT]...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; i += 2) Copy(argv[i], argv[i + 1]);
    return 0;
}
