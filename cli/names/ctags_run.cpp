/*
 * Finds the definitions in a set of sources by running several ctags processes side by side and
 * merging what they print. FindDefinitions leaves out sources that are too large or whose paths
 * are too long, deals the rest into slices of similar total size, and runs one SliceRun per slice.
 * A SliceRun starts a process, feeds it file names over a socket while it reads tag lines from a
 * pipe, and maps each line's path back to a source index. Jobs share only data they read, and each
 * writes its own result slot, so no lock is needed. Each slot is sorted in its job, because the
 * final merge takes sorted runs.
 */
#include "cli/names/ctags_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <set>
#include <system_error>
#include <unordered_map>

#include "cli/jobs.h"
#include "cli/names/tag_reader.h"
#include "file/posix_file.h"

extern char** environ;

namespace {

// As ctags is to read it: a path that begins with "-" would be an option,
// both on the command line and in the list on its standard input.
std::string AsGiven(const std::string& path) { return path.starts_with('-') ? "./" + path : path; }

// The list on standard input holds one name a line, trimmed of blanks.
bool Listable(const std::string& path) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    // Blanks matter only at the ends: "a b.c" can be listed, " a.c" cannot. The path must not be
    // empty, since its first and last characters are read.
    return path.find_first_of("\r\n") == std::string::npos && !blank(path.front()) && !blank(path.back());
}

// A source over this size is not given to ctags, which holds its longest
// line twice over: a tree's code needs no more, a hostile tree's would take
// the memory of one process per slice.
constexpr std::uint64_t kLargestTagged = 64 << 20;

// What the names that the list cannot carry may take of one process's
// command line, well inside what the system allows.
constexpr std::size_t kMostArgumentBytes = 256 << 10;

// `slices` with the names that go on the command line kept within
// kMostArgumentBytes a process: those beyond it go in slices of their own.
std::vector<std::vector<std::uint32_t>> WithinCommandLines(const std::vector<std::vector<std::uint32_t>>& slices,
                                                           const std::vector<TagSource>& sources) {
    std::vector<std::vector<std::uint32_t>> split;
    for (const auto& slice : slices) {
        // An index, not a reference, because emplace_back may move the slices. Listable names keep
        // going to this first part even after overflow parts are opened behind it.
        const std::size_t listed = split.size();
        split.emplace_back();
        std::size_t bytes = 0;
        for (const std::uint32_t source : slice) {
            const std::string& path = sources[source].path;
            if (Listable(path)) {
                split[listed].push_back(source);
                continue;
            }
            // An argument takes its text, its terminator and its pointer in argv. With 8-byte
            // pointers a 91-byte path counts as 100, so 2621 of them fit in 262144 bytes and the
            // next one opens a new part.
            const std::size_t size = AsGiven(path).size() + 1 + sizeof(char*);
            // A part that holds no such name yet takes one of any size, so no empty part is left
            // behind.
            if (bytes > 0 && bytes + size > kMostArgumentBytes) {
                split.emplace_back();
                bytes = 0;
            }
            split.back().push_back(source);
            bytes += size;
        }
    }
    return split;
}

// ctags knows a language by the file name's extension: ".c" for C, all the
// others that the slice holds for C++ (which reads headers as C too). An
// extension that is not plain letters and signs is left unmapped.
std::vector<std::string> LanguageMaps(const std::vector<TagSource>& sources, const std::vector<std::uint32_t>& slice) {
    std::set<std::string> extensions;
    for (const std::uint32_t source : slice) {
        const std::string& path = sources[source].path;
        const std::size_t dot = path.rfind('.');
        // A slash after the last dot means that the dot belongs to a folder, as in "a.d/Makefile",
        // and the file has no extension.
        if (dot == std::string::npos || path.find('/', dot) != std::string::npos) continue;
        const std::string extension = path.substr(dot + 1);
        const bool plain = !extension.empty() && std::all_of(extension.begin(), extension.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '_';
        });
        if (plain) extensions.insert(extension);
    }
    std::vector<std::string> maps;
    // The comparison is exact, so "C" goes to C++. A slice of a.c, b.h and d.h gives "--map-C=+.c"
    // and one "--map-C++=+.h".
    for (const std::string& extension : extensions)
        maps.push_back((extension == "c" ? "--map-C=+." : "--map-C++=+.") + extension);
    return maps;
}

// What one process gave. An empty failure means success; spawnError is set only when the process
// could not be started, and failure then holds its text. Definitions may be partial when failure
// is set.
struct SliceResult {
    std::vector<FoundDefinition> definitions;
    int spawnError = 0;
    std::string failure;
};

// One ctags process over one slice. It keeps references to its arguments, which must outlive it,
// and Run is to be called once, since it appends to m_list without clearing it.
class SliceRun {
public:
    SliceRun(const std::vector<TagSource>& sources, const std::vector<std::uint32_t>& slice, const std::string& program)
        : m_sources(sources), m_slice(slice), m_program(program) {
        // Keyed by the name as ctags is given it, so "-x.c" is found under "./-x.c". If a path
        // occurs twice, the first index keeps it.
        for (const std::uint32_t source : slice) m_byPath.emplace(AsGiven(sources[source].path), source);
    }

    SliceResult Run() {
        SliceResult result;
        // NONE keeps ctags from reading configuration files, and it works only as the first
        // option.
        std::vector<std::string> arguments{m_program, "--options=NONE"};
        for (const char* const* option = TagOutputOptions(); *option; ++option) arguments.emplace_back(*option);
        arguments.insert(arguments.end(), {"--languages=C,C++", "--recurse=no", "--links=no"});
        for (std::string& map : LanguageMaps(m_sources, m_slice)) arguments.push_back(std::move(map));
        arguments.insert(arguments.end(), {"-f", "-", "-L", "-"});
        for (const std::uint32_t source : m_slice) {
            const std::string& path = m_sources[source].path;
            if (Listable(path)) {
                m_list += AsGiven(path);
                m_list += '\n';
            } else {
                arguments.push_back(AsGiven(path));
            }
        }

        int list[2], output[2];
        // A socket carries the list because send, unlike write, can suppress SIGPIPE when ctags
        // ends early. Close-on-exec keeps these ends out of processes that other slices start
        // meanwhile; a stray copy there would hold back an end of file that one side waits for.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, list) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            result.failure = std::strerror(errno);
            return result;
        }
        UniqueFd listOurs, listTheirs, outputOurs, outputTheirs;
        listOurs.Reset(list[0]);
        listTheirs.Reset(list[1]);
        outputOurs.Reset(output[0]);
        outputTheirs.Reset(output[1]);

        pid_t child;
        if (const int error = Spawn(arguments, listTheirs.Get(), outputTheirs.Get(), child)) {
            result.spawnError = error;
            result.failure = std::strerror(error);
            return result;
        }
        // Our copies of the child's ends must go before the exchange: while this process held the
        // output's write end, the read would never report end of file.
        listTheirs.Reset(-1);
        outputTheirs.Reset(-1);
        // The output is drained before the wait, as a child blocked on a full pipe would never
        // exit.
        Exchange(listOurs, outputOurs.Get(), result);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A failure noted during the exchange is kept in preference to the exit status.
        if (result.failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            result.failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                               : "ended by signal " + std::to_string(WTERMSIG(status));
        return result;
    }

private:
    int Spawn(const std::vector<std::string>& arguments, int list, int output, pid_t& child) {
        // The pointers lead into `arguments`, which must stay unchanged until the spawn returns.
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 do not carry close-on-exec, so the child keeps them while the
        // originals close.
        posix_spawn_file_actions_adddup2(&actions, list, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        // Its notices and its warnings about files are not the run's to show.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A blocked signal or an ignored SIGPIPE would pass through exec to ctags, so the child
        // starts with an empty mask and the default SIGPIPE.
        sigset_t none, pipe;
        sigemptyset(&none);
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &pipe);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int error = ::posix_spawnp(&child, m_program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }

    // Writes the list while reading what comes back, so that neither side
    // waits for the other with a full pipe.
    void Exchange(UniqueFd& list, int output, SliceResult& result) {
        ::fcntl(list.Get(), F_SETFL, O_NONBLOCK);
        std::size_t sent = 0;
        // With every name on the command line there is nothing to send, and closing at once gives
        // ctags the end of its list.
        if (m_list.empty()) list.Reset(-1);
        std::string pending;
        char buffer[1 << 16];
        for (;;) {
            pollfd polled[2] = {{output, POLLIN, 0}, {list.Get(), POLLOUT, 0}};
            if (::poll(polled, list ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                result.failure = std::strerror(errno);
                return;
            }
            // Any event counts, errors and hang-ups too: send then fails and the list is closed,
            // instead of poll reporting the same event for ever.
            if (list && polled[1].revents != 0) {
                const ssize_t wrote = ::send(list.Get(), m_list.data() + sent, m_list.size() - sent, MSG_NOSIGNAL);
                if (wrote > 0) sent += static_cast<std::size_t>(wrote);
                // Closing our end is what tells ctags that the list is complete. After a partial
                // send the rest waits for the next round.
                if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || sent == m_list.size()) list.Reset(-1);
            }
            if (polled[0].revents == 0) continue;
            const ssize_t got = ::read(output, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            // A read may end inside a line: after "tag1\nta" only "tag1" is taken, and "ta" stays
            // until "g2\n" completes it. The views point into `pending`, so it is trimmed only
            // after the loop.
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
                Take(std::string_view(pending).substr(from, end - from), result);
            pending.erase(0, from);
        }
        if (!pending.empty()) Take(pending, result);
    }

    // Turns one line into a definition of this slice; a line that ReadTagLine does not accept is
    // skipped.
    void Take(std::string_view line, SliceResult& result) {
        std::optional<TagRecord> record = ReadTagLine(line);
        if (!record) return;
        const auto source = m_byPath.find(record->path);
        if (source == m_byPath.end()) return;  // no file of this slice
        result.definitions.push_back({std::move(record->name), {source->second, record->line, record->kind}});
    }

    const std::vector<TagSource>& m_sources;
    const std::vector<std::uint32_t>& m_slice;
    const std::string& m_program;
    std::unordered_map<std::string, std::uint32_t> m_byPath;
    std::string m_list;
};

}  // namespace

// Deals sources out largest first, each to the list with the smallest total so far. Sizes 5, 9, 4,
// 4 in two lists give {1, 3} with 13 and {0, 2} with 9. Zero slices count as one, and there are
// never more lists than sources. A source of size 0 leaves its total unchanged, so a list can stay
// empty.
std::vector<std::vector<std::uint32_t>> SlicesBySize(const std::vector<std::uint64_t>& sizes, unsigned slices) {
    const std::size_t count = std::min<std::size_t>(std::max(slices, 1u), sizes.size());
    std::vector<std::uint32_t> largestFirst(sizes.size());
    std::iota(largestFirst.begin(), largestFirst.end(), 0);
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&sizes](std::uint32_t a, std::uint32_t b) { return sizes[a] > sizes[b]; });
    std::vector<std::vector<std::uint32_t>> lists(count);
    std::vector<std::uint64_t> totals(count, 0);
    for (const std::uint32_t source : largestFirst) {
        const std::size_t lightest = static_cast<std::size_t>(std::min_element(totals.begin(), totals.end()) - totals.begin());
        lists[lightest].push_back(source);
        totals[lightest] += sizes[source];
    }
    for (auto& list : lists) std::sort(list.begin(), list.end());
    return lists;
}

std::string ProgramPath(const std::string& program) {
    // A name with a slash is not searched for and is returned unchecked.
    if (program.find('/') != std::string::npos) return program;
    const char* const given = std::getenv("PATH");
    const std::string_view folders = given ? given : "/bin:/usr/bin";
    // The bound is inclusive so that an empty last folder counts: "/a:" gives "/a" and then the
    // current folder.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, end - start);
        const std::string path = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        struct stat info {};
        // Folders can pass the X_OK test too, hence the check for a regular file.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
        start = end + 1;
    }
    return "";
}

DefinitionSearch FindDefinitions(const std::vector<TagSource>& sources, unsigned processes, const std::string& program) {
    // The sources that ctags is given (a path it could not open is not), and their sizes.
    std::vector<std::uint32_t> tagged;
    // Runs parallel to `tagged`. SlicesBySize returns positions in these two lists, not source
    // indexes.
    std::vector<std::uint64_t> sizes;
    for (std::uint32_t i = 0; i < sources.size(); ++i) {
        // PATH_MAX counts the terminator, so a path of exactly that length is already too long.
        if (sources[i].size > kLargestTagged || AsGiven(sources[i].path).size() >= PATH_MAX) continue;
        tagged.push_back(i);
        sizes.push_back(sources[i].size);
    }
    std::vector<std::vector<std::uint32_t>> slices = SlicesBySize(sizes, processes);
    // Back to source indexes, which WithinCommandLines and SliceRun expect: if source 1 of three
    // was left out, position 1 becomes source 2.
    for (auto& slice : slices)
        for (std::uint32_t& source : slice) source = tagged[source];
    slices = WithinCommandLines(slices, sources);
    std::vector<SliceResult> results(slices.size());
    // Splitting may have made more slices than `processes`; the cap still holds for how many run
    // at once.
    ForEachJob(slices.size(), static_cast<unsigned>(std::min<std::size_t>(slices.size(), std::max(processes, 1u))),
               [&](std::size_t i) {
                   try {
                       results[i] = SliceRun(sources, slices[i], program).Run();
                       std::sort(results[i].definitions.begin(), results[i].definitions.end(), InTableOrder);
                   } catch (const std::bad_alloc&) {
                       results[i].failure = "out of memory";
                   }
               });

    DefinitionSearch search;
    std::size_t found = 0;
    for (const SliceResult& result : results) found += result.definitions.size();
    search.definitions.reserve(found);  // moved in once, not again as the list grows
    std::vector<std::size_t> runs{0};  // where each slice's definitions start, and their end
    for (SliceResult& result : results) {
        // A missing program outranks a failure noted for an earlier slice, so it is reported as
        // such in any case.
        if (result.spawnError == ENOENT) {
            search.outcome = DefinitionSearch::Outcome::missing;
            search.definitions.clear();
            return search;
        }
        // Only the first failure in slice order is reported, and nothing is collected after it.
        if (!result.failure.empty() && search.outcome == DefinitionSearch::Outcome::found) {
            search.outcome = DefinitionSearch::Outcome::failed;
            search.failure = result.failure;
        }
        if (search.outcome == DefinitionSearch::Outcome::found) {
            std::move(result.definitions.begin(), result.definitions.end(), std::back_inserter(search.definitions));
            result.definitions = {};
            // Slices with 3, 0 and 2 definitions make the bounds 0, 3, 3, 5.
            runs.push_back(search.definitions.size());
        }
    }
    // Definitions gathered before a failure are dropped, so a caller gets the full set or none.
    if (search.outcome != DefinitionSearch::Outcome::found) {
        search.definitions.clear();
        return search;
    }
    MergeRuns(search.definitions, std::move(runs), std::max(processes, 1u), InTableOrder);
    return search;
}
