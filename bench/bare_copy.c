/* The limit that varnim is measured against: copies IN to OUT replacing
 * every "<" by "&lt;", reading and writing through buffers of the same size
 * as varnim's file streams, and doing nothing else.
 *   bare_copy IN OUT [IN OUT]...   ("-" for either: standard input or output)
 *   bare_copy -j N -l LIST         the pairs in LIST, each name ended by a zero
 *                                  byte, N at once; missing folders of an OUT
 *                                  are made, as varnim -d makes them
 * Several pairs are copied one after the other, as varnim converts several
 * files in one process. */

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kChunk = 256 * 1024 };

/* One thread's buffers. */
typedef struct {
    char in[kChunk];
    char out[kChunk];
    size_t pending;
} Buffers;

static void Die(const char* what) {
    perror(what);
    exit(1);
}

static void Flush(Buffers* b, int fd) {
    size_t done = 0;
    while (done < b->pending) {
        const ssize_t put = write(fd, b->out + done, b->pending - done);
        if (put < 0) Die("write");
        done += (size_t)put;
    }
    b->pending = 0;
}

/* Buffers `size` bytes, writing each full buffer as one block. */
static void Put(Buffers* b, int fd, const char* from, size_t size) {
    while (size > 0) {
        const size_t room = kChunk - b->pending;
        const size_t n = size < room ? size : room;
        memcpy(b->out + b->pending, from, n);
        b->pending += n;
        from += n;
        size -= n;
        if (b->pending == kChunk) Flush(b, fd);
    }
}

/* Makes the folders on the way to `path`. */
static void MakeFolders(const char* path) {
    char folder[4096];
    const size_t length = strlen(path);
    if (length >= sizeof folder) Die(path);
    memcpy(folder, path, length + 1);
    for (char* slash = strchr(folder + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        if (mkdir(folder, 0777) != 0 && errno != EEXIST) Die(folder);
        *slash = '/';
    }
}

static int Create(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 && errno == ENOENT) {
        MakeFolders(name);
        fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    return fd;
}

static void Copy(Buffers* b, const char* inName, const char* outName) {
    const int in = strcmp(inName, "-") == 0 ? 0 : open(inName, O_RDONLY);
    if (in < 0) Die(inName);
    const int out = strcmp(outName, "-") == 0 ? 1 : Create(outName);
    if (out < 0) Die(outName);

    for (;;) {
        const ssize_t got = read(in, b->in, kChunk);
        if (got < 0) Die("read");
        if (got == 0) break;
        const char* from = b->in;
        const char* end = b->in + got;
        while (from < end) {
            const char* less = memchr(from, '<', (size_t)(end - from));
            const char* stop = less ? less : end;
            Put(b, out, from, (size_t)(stop - from));
            if (less) Put(b, out, "&lt;", 4);
            from = stop + (less != NULL);
        }
    }
    Flush(b, out);
    if (in != 0) close(in);
    if (out != 1 && close(out) != 0) Die("close");
}

static char** s_names; /* IN OUT IN OUT ... */
static size_t s_pairs;
/* Runs of pairs whose outputs share a folder, at most kBatch pairs each, as
 * varnim's threads take them: batch b ends before pair s_batchEnds[b]. */
enum { kBatch = 64 };
static size_t* s_batchEnds;
static size_t s_batches;
static atomic_size_t s_nextBatch;

static size_t FolderLength(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? (size_t)(slash - path) : 0;
}

static void MakeBatches(void) {
    if (!(s_batchEnds = malloc((s_pairs + 1) * sizeof *s_batchEnds))) Die("malloc");
    for (size_t start = 0, i = 1; i <= s_pairs; ++i) {
        const char* first = s_names[2 * start + 1];
        if (i < s_pairs && i - start < kBatch && FolderLength(s_names[2 * i + 1]) == FolderLength(first) &&
            strncmp(s_names[2 * i + 1], first, FolderLength(first)) == 0)
            continue;
        s_batchEnds[s_batches++] = i;
        start = i;
    }
}

static void* Worker(void* unused) {
    (void)unused;
    Buffers* b = malloc(sizeof *b);
    if (!b) Die("malloc");
    b->pending = 0;
    for (size_t batch; (batch = atomic_fetch_add(&s_nextBatch, 1)) < s_batches;)
        for (size_t pair = batch == 0 ? 0 : s_batchEnds[batch - 1]; pair < s_batchEnds[batch]; ++pair)
            Copy(b, s_names[2 * pair], s_names[2 * pair + 1]);
    free(b);
    return NULL;
}

/* Reads LIST into s_names. */
static void ReadList(const char* list) {
    FILE* file = fopen(list, "rb");
    if (!file || fseek(file, 0, SEEK_END) != 0) Die(list);
    const size_t size = (size_t)ftell(file);
    rewind(file);
    char* text = malloc(size + 1);
    if (!text || fread(text, 1, size, file) != size) Die(list);
    fclose(file);
    size_t names = 0;
    for (size_t i = 0; i < size; ++i) names += text[i] == '\0';
    if (names % 2 != 0 || !(s_names = malloc(names * sizeof *s_names))) Die(list);
    char* at = text;
    for (size_t i = 0; i < names; ++i, at += strlen(at) + 1) s_names[i] = at;
    s_pairs = names / 2;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "-j") == 0 && strcmp(argv[3], "-l") == 0) {
        const int threads = atoi(argv[2]);
        if (threads < 1) Die("-j");
        ReadList(argv[4]);
        MakeBatches();
        pthread_t helpers[threads];
        for (int i = 1; i < threads; ++i)
            if (pthread_create(&helpers[i], NULL, Worker, NULL) != 0) Die("pthread_create");
        Worker(NULL);
        for (int i = 1; i < threads; ++i) pthread_join(helpers[i], NULL);
        return 0;
    }
    if (argc < 3 || argc % 2 == 0) {
        fputs("usage: bare_copy IN OUT [IN OUT]...\n       bare_copy -j N -l LIST\n", stderr);
        return 2;
    }
    s_names = argv + 1;
    s_pairs = (size_t)(argc - 1) / 2;
    MakeBatches();
    Worker(NULL);
    return 0;
}
