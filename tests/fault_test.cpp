// Faults and bad input that a user's disk can hand the converter: full,
// locked and read-only outputs, outputs that are links or files of the run,
// sources that are no files, huge sources, binary bytes, odd keyword lists,
// exhausted memory, runs ended by a signal. None may crash, hang, report
// success for a failure, change a source, or lose an old page.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/content_hash.h"
#include "cli/convert_page.h"
#include "convert/convert_file.h"
#include "file/exceptions.h"
#include "tests/support/listed.h"
#include "tests/support/reference.h"
#include "tests/support/test_files.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // ASan reserves terabytes of address space and keeps freed memory
#else
constexpr bool kSanitized = false;
#endif

const std::string kHeader = "<html><head><title>Varnim</title></head><body><pre>\r\n";
const std::string kFooter = "</pre></body></html>\r\n";

// Bytes and modification time of a file, to show that a run left it alone.
class Untouched {
public:
    explicit Untouched(std::string path) : m_path(std::move(path)), m_bytes(ReadFile(m_path)), m_mtime(MTime()) {}
    void Check() const {
        EXPECT_TRUE(ReadFile(m_path) == m_bytes) << m_path << " was changed";
        EXPECT_EQ(MTime(), m_mtime) << m_path << " has a new modification time";
    }

private:
    long long MTime() const {
        struct stat info {};
        EXPECT_EQ(::stat(m_path.c_str(), &info), 0) << m_path;
        return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    }
    std::string m_path;
    std::string m_bytes;
    long long m_mtime;
};

// All that a run could change in a folder and below: each entry's kind, a
// link's target, a file's size, bytes (hashed) and modification time.
std::map<std::string, std::string> FolderState(const ScratchDir& dir) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
        struct stat info {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << name;
        if (S_ISLNK(info.st_mode)) {
            state[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (S_ISREG(info.st_mode)) {
            const std::string bytes = ReadFile(entry.path());
            state[name] = "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                          std::to_string(std::hash<std::string>()(bytes)) + ", mode " +
                          std::to_string(info.st_mode & 07777) + ", mtime " +
                          std::to_string(info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
        } else {
            state[name] = S_ISDIR(info.st_mode) ? "folder" : "other";
        }
    }
    state.erase(".stderr");  // the run's own
    return state;
}

// The names in `after` that `before` lacks.
std::vector<std::string> NewNames(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, what] : after)
        if (!before.contains(name)) names.push_back(name);
    return names;
}

struct Limits {
    rlim_t addressSpace = RLIM_INFINITY;  // ulimit -v, in bytes
    rlim_t fileSize = RLIM_INFINITY;      // ulimit -f, in bytes
};

struct Child {
    pid_t pid;
};

struct Finished {
    int status;       // exit status, -1 when killed by a signal
    std::string err;  // standard error
    long peakKb;      // peak resident memory
    int signal;       // the signal that ended it, 0 for none
};

// Starts varnim in `dir` with `args` and the `environment` entries added;
// standard input and output are `in` and `out` (closed here in the parent),
// standard error goes to dir/.stderr; `inChild` runs in the child just
// before the program starts. An alarm ends a child that hangs; a signal that
// dumps core leaves no core file in `dir`.
Child StartCli(const ScratchDir& dir, const std::vector<std::string>& args, int in, int out,
               Limits limits = {}, const std::vector<std::string>& environment = {},
               const std::function<void()>& inChild = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(dir.path().c_str()) != 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const rlimit as{limits.addressSpace, limits.addressSpace};
        const rlimit fsize{limits.fileSize, limits.fileSize};
        ::setrlimit(RLIMIT_AS, &as);
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
        ::alarm(300);
        for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        if (inChild) inChild();
        std::vector<char*> argv{const_cast<char*>(VARNIM_CLI)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VARNIM_CLI, argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    return {pid};
}

Finished Wait(const ScratchDir& dir, Child child) {
    int raw = 0;
    rusage usage{};
    EXPECT_EQ(::wait4(child.pid, &raw, 0, &usage), child.pid);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / ".stderr"), usage.ru_maxrss,
            WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

Finished RunCli(const ScratchDir& dir, const std::vector<std::string>& args, Limits limits = {},
                const std::vector<std::string>& environment = {}) {
    return Wait(dir, StartCli(dir, args, ::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY), limits,
                              environment));
}

// Holds an flock (LOCK_EX or LOCK_SH) on a file from another process until it ends.
class HolderProcess {
public:
    explicit HolderProcess(const std::string& path, int operation = LOCK_EX) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, operation) != 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char byte;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "holder did not lock " << path;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~HolderProcess() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid;
};

// Makes a file or folder unchangeable even for root (chattr +i) while it
// lives; as another user plain modes do. False when neither works here.
class ReadOnly {
public:
    explicit ReadOnly(std::string path) : m_path(std::move(path)) {
        if (::geteuid() == 0) {
            m_immutable = Chattr('+');
            m_ok = m_immutable;
        } else {
            m_ok = ::chmod(m_path.c_str(), std::filesystem::is_directory(m_path) ? 0555 : 0444) == 0;
        }
    }
    ~ReadOnly() {
        if (m_immutable) Chattr('-');
        ::chmod(m_path.c_str(), 0755);
    }
    bool ok() const { return m_ok; }

private:
    bool Chattr(char sign) const {
        const std::string command = std::string("chattr ") + sign + "i '" + m_path + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    std::string m_path;
    bool m_ok = false;
    bool m_immutable = false;
};

// ---------------------------------------------------------------------------
// The command line meets a fault with a named error, status 1, the other
// files still converted, and all else in the folder as it was: every source,
// a file or link already at the output's name, and no temporary file left.

struct FaultCase {
    const char* name;
    // Puts the fault in place for converting `file` in dir. What it returns
    // keeps the fault up during the run; `skip` says why it cannot be set up.
    std::function<std::shared_ptr<void>(const ScratchDir&, std::string& skip)> setUp;
    const char* message;  // expected on standard error
    Limits limits{};
    const char* file = "a.cpp";
};

const std::string kGoodPage = kHeader + "<font color=#0000FF>int</font> a;\r\n" + kFooter;

// Lines enough to fill the write buffer several times.
std::string BigSource() {
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "int a" + std::to_string(i) + "; // line\n";
    return text;
}

// The source, and the page of an earlier run that the fault must not cost.
std::shared_ptr<void> SourceAndOldPage(const ScratchDir& dir, const std::string& bytes) {
    WriteFile(dir / "a.cpp", bytes);
    WriteFile(dir / "a.cpp.html", "old page");
    return nullptr;
}

// A small file system (tmpfs) mounted at a folder while it lives. Needs root
// and a system that lets it mount.
class SmallDisk {
public:
    explicit SmallDisk(std::string folder) : m_folder(std::move(folder)) {
        std::filesystem::create_directory(m_folder);
        m_mounted = ::mount("varnim-test", m_folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool ok() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// disk/a.cpp, a link to `bytes` outside, and its old page on a disk that is full.
std::shared_ptr<void> FullDisk(const ScratchDir& dir, const std::string& bytes, std::string& skip) {
    auto disk = std::make_shared<SmallDisk>(dir / "disk");
    if (!disk->ok()) {
        skip = "cannot mount a small tmpfs here (needs root)";
        return disk;
    }
    WriteFile(dir / "source.cpp", bytes);
    std::filesystem::create_symlink("../source.cpp", dir / "disk/a.cpp");
    WriteFile(dir / "disk/a.cpp.html", "old page");
    const int filler = ::open((dir / "disk/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {}
    ::close(filler);
    return disk;
}

std::shared_ptr<void> Held(const ScratchDir& dir, const std::string& name) {
    SourceAndOldPage(dir, "int a;\n");
    return std::make_shared<HolderProcess>(dir / name);
}

std::shared_ptr<void> MadeReadOnly(const std::string& path, std::string& skip) {
    auto readOnly = std::make_shared<ReadOnly>(path);
    if (!readOnly->ok()) skip = "cannot make " + path + " read-only here (chattr +i needs root and ext2/3/4-like file systems)";
    return readOnly;
}

std::shared_ptr<void> OutputLinkedTo(const ScratchDir& dir, const std::string& target) {
    WriteFile(dir / "a.cpp", "int a;\n");
    std::filesystem::create_symlink(target, dir / "a.cpp.html");
    return nullptr;
}

const FaultCase kFaults[] = {
    {"FullDiskInTheBody", [](const ScratchDir& dir, std::string& skip) { return FullDisk(dir, BigSource(), skip); },
     "varnim: disk/a.cpp.html: write failed: No space left on device", {}, "disk/a.cpp"},
    {"FullDiskAtTheFinalClose", [](const ScratchDir& dir, std::string& skip) { return FullDisk(dir, "int a;\n", skip); },
     "varnim: disk/a.cpp.html: write failed: No space left on device", {}, "disk/a.cpp"},
    {"FileSizeLimitInTheBody", [](const ScratchDir& dir, std::string&) { return SourceAndOldPage(dir, BigSource()); },
     "varnim: a.cpp.html: write failed: File too large", Limits{RLIM_INFINITY, 300000}},
    // A page that fits the write buffer goes out as the file closes; the good page stays below the limit.
    {"FileSizeLimitAtTheFinalClose",
     [](const ScratchDir& dir, std::string&) { return SourceAndOldPage(dir, std::string(2000 * 7, 'a') + "\n"); },
     "varnim: a.cpp.html: write failed: File too large", Limits{RLIM_INFINITY, 10000}},
    {"OutputLockedByAnotherProcess", [](const ScratchDir& dir, std::string&) { return Held(dir, "a.cpp.html"); },
     "varnim: a.cpp.html: cannot create: held by another program"},
    {"SourceLockedByAnotherProcess", [](const ScratchDir& dir, std::string&) { return Held(dir, "a.cpp"); },
     "varnim: a.cpp: cannot open: held by another program"},
    {"ImmutableOutput",
     [](const ScratchDir& dir, std::string& skip) {
         SourceAndOldPage(dir, "int a;\n");
         return MadeReadOnly(dir / "a.cpp.html", skip);
     },
     "varnim: a.cpp.html: cannot create"},
    // Root may write anything; a file without a write bit is still refused.
    {"OutputWithoutWriteBit",
     [](const ScratchDir& dir, std::string&) {
         SourceAndOldPage(dir, "int a;\n");
         ::chmod((dir / "a.cpp.html").c_str(), 0444);
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp.html: cannot create: Permission denied"},
    {"OutputFolderNotWritable",
     [](const ScratchDir& dir, std::string& skip) {
         std::filesystem::create_directory(dir / "ro");
         WriteFile(dir / "ro/a.cpp", "int a;\n");
         return MadeReadOnly(dir / "ro", skip);
     },
     "varnim: ro/a.cpp.html: cannot create", {}, "ro/a.cpp"},
    {"OutputIsTheSourceUnderAnotherName",
     [](const ScratchDir& dir, std::string&) {
         WriteFile(dir / "a.cpp", "int a;\n");
         std::filesystem::create_hard_link(dir / "a.cpp", dir / "a.cpp.html");
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp.html: cannot create: is the source"},
    // The link's target is a file of the user's, or one the run would create.
    {"OutputIsALinkToAFile",
     [](const ScratchDir& dir, std::string&) {
         WriteFile(dir / "other.cpp", "int other;\n");
         return OutputLinkedTo(dir, "other.cpp");
     },
     "varnim: a.cpp.html: cannot create: is a symbolic link"},
    {"OutputIsADanglingLink", [](const ScratchDir& dir, std::string&) { return OutputLinkedTo(dir, "made-by-the-run"); },
     "varnim: a.cpp.html: cannot create: is a symbolic link"},
    {"OutputIsAFifo",
     [](const ScratchDir& dir, std::string&) {
         WriteFile(dir / "a.cpp", BigSource());
         ::mkfifo((dir / "a.cpp.html").c_str(), 0644);
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp.html: cannot create: not a regular file"},
    {"ReadErrorInTheSource",
     [](const ScratchDir& dir, std::string&) {
         std::filesystem::create_symlink("/proc/self/mem", dir / "a.cpp");  // opens, then every read fails
         WriteFile(dir / "a.cpp.html", "old page");
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp: read failed: Input/output error"},
    {"SourceIsAFolder",
     [](const ScratchDir& dir, std::string&) {
         std::filesystem::create_directory(dir / "a.cpp");
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp: cannot open: Is a directory"},
    {"SourceVanished",
     [](const ScratchDir& dir, std::string&) {
         WriteFile(dir / "gone.cpp", "int a;\n");
         std::filesystem::create_symlink("gone.cpp", dir / "a.cpp");
         std::filesystem::remove(dir / "gone.cpp");
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp: cannot open"},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CliFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CliFault, IsNamedAndLosesNothing) {
    const FaultCase& c = GetParam();
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\n");
    WriteFile(dir / "good.cpp", "int a;\n");
    std::string skip;
    const std::shared_ptr<void> fault = c.setUp(dir, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;

    const auto before = FolderState(dir);
    const Finished run = RunCli(dir, {c.file, "good.cpp"}, c.limits);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFile(dir / "good.cpp.html"), kGoodPage);
    auto after = FolderState(dir);
    after.erase("good.cpp.html");
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Faults, CliFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// In the engine a full disk raises the disk-full cause naming the output,
// whether the body or only the final close fails.
TEST(EngineFault, FullDiskRaisesDiskFullInTheBodyAndAtClose) {
    KeywordsFor keywords("int\n");
    const PageOptions page;
    for (const std::string& bytes : {BigSource(), std::string("int a;\n")}) {
        ScratchDir dir;
        WriteFile(dir / "a.cpp", bytes);
        std::filesystem::create_symlink("/dev/full", dir / "a.cpp.html");
        const Untouched source(dir / "a.cpp");
        std::error_code why;
        try {
            ConvertFile(dir / "a.cpp", page, keywords, why);
            ADD_FAILURE() << "no exception for " << bytes.size() << " bytes";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::write);
            EXPECT_EQ(e.m_strFileName, dir / "a.cpp.html");
            EXPECT_EQ(e.m_osError, std::errc::no_space_on_device);
        }
        source.Check();
    }
}

// ---------------------------------------------------------------------------
// Bytes that no C source holds are converted like any other, and the source
// is left as it was.

// The document that the byte-at-a-time model gives for `bytes` with "int"
// as the only keyword.
std::string ModelPage(const std::string& bytes) {
    std::string document = kHeader;
    ColorState state;
    std::string out;
    for (const auto& line : reference::Lines(bytes)) {
        reference::Color(reference::Prepare(line), state, out, [](const std::string& w) { return w == "int"; });
        document += out + "\r\n";
    }
    return document + kFooter;
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(20261222);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

std::string HighBytes() {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

TEST(BadInput, IsConvertedAndTheSourceKept) {
    KeywordsFor keywords("int\n");
    const struct {
        const char* name;
        std::string source;
        std::string body;  // the document between header and footer
    } cases[] = {
        {"only CR", "\r\r\r", "\r\r\r\r\n"},
        {"only Ctrl-Z", "\x1A\x1A", ""},
        {"only NUL", std::string(5, '\0'), std::string(5, '\0') + "\r\n"},
        {"no line end", "int a", "<font color=#0000FF>int</font> a\r\n"},
        {"bytes 0x80 to 0xFF", HighBytes() + "\n" + HighBytes(), HighBytes() + "\r\n" + HighBytes() + "\r\n"},
        // 0x95 0x5C is one Shift-JIS character; its second byte escapes the quote.
        {"Shift-JIS 0x5C before a quote", "s = \"\x95\x5C\"; int a;\nint b;\"\nint c;\n",
         "s = <b>\"\x95\x5C\"; int a;\r\nint b;\"</b>\r\n<font color=#0000FF>int</font> c;\r\n"},
        {"Shift-JIS letters before a keyword", "\x83\x41int a;\n", "\x83\x41int a;\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "a.cpp", c.source);
        const Untouched source(dir / "a.cpp");
        std::error_code why;
        ASSERT_EQ(ConvertFile(dir / "a.cpp", PageOptions(), keywords, why), RunOutcome::converted) << c.name << why.message();
        EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kHeader + c.body + kFooter) << c.name;
        EXPECT_EQ(ModelPage(c.source), kHeader + c.body + kFooter) << c.name << " (model)";
        source.Check();
    }
}

TEST(BadInput, RandomBinaryMatchesTheByteAtATimeModel) {
    KeywordsFor keywords("int\n");
    ScratchDir dir;
    for (const std::string& bytes : {RandomBytes(1 << 20), RandomBytes(1 << 20).substr(0, 70000)}) {
        // Without Ctrl-Z bytes the whole input is read.
        std::string text = bytes;
        std::replace(text.begin(), text.end(), '\x1A', 'z');
        for (const std::string& source : {bytes, text}) {
            WriteFile(dir / "a.cpp", source);
            const Untouched kept(dir / "a.cpp");
            std::error_code why;
            ASSERT_EQ(ConvertFile(dir / "a.cpp", PageOptions(), keywords, why), RunOutcome::converted) << why.message();
            EXPECT_TRUE(ReadFile(dir / "a.cpp.html") == ModelPage(source)) << source.size() << " bytes";
            kept.Check();
        }
    }
}

// ---------------------------------------------------------------------------
// Odd keyword lists, through the command line.

TEST(OddPreset, IsReadAsLines) {
    std::string huge;
    for (int i = 0; i < 100000; ++i) huge += "kw" + std::to_string(i) + "\n";
    const struct {
        const char* name;
        std::string preset;
        std::string source;
        std::string line;  // the converted line
    } cases[] = {
        {"empty", "", "int a;", "int a;"},
        {"100,000 lines", huge + "int\n", "int kw99999 kw100000", "<font color=#0000FF>int</font> "
                                                                 "<font color=#0000FF>kw99999</font> kw100000"},
        {"BOM, CR LF, 64+ bytes, NUL, Ctrl-Z",
         "\xEF\xBB\xBFint\r\nchar\r\n" + std::string(70, 'a') + "\r\nvo" + std::string(1, '\0') + "id\r\nlong\x1Areturn\n",
         "int char " + std::string(70, 'a') + " vo void long return",
         "int <font color=#0000FF>char</font> " + std::string(70, 'a') +
             " <font color=#0000FF>vo</font> void <font color=#0000FF>long</font> return"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "preset.txt", c.preset);
        WriteFile(dir / "a.cpp", c.source);
        const Untouched source(dir / "a.cpp");
        const Finished run = RunCli(dir, {"--fragment", "--no-crlf", "a.cpp"});
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(ReadFile(dir / "a.cpp.txt"), c.line) << c.name;
        source.Check();
    }
}

TEST(OddPreset, ThatCannotBeReadEndsTheRunWithStatusOne) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>(const ScratchDir&)> make;  // what it returns lives through the run
        const char* why;
        const char* whyFound = nullptr;  // found unasked in the current folder, when it differs
    } cases[] = {
        {"folder",
         [](const ScratchDir& dir) {
             std::filesystem::create_directory(dir / "preset.txt");
             return std::shared_ptr<void>();
         },
         "Is a directory"},
        {"read error",
         [](const ScratchDir& dir) {
             std::filesystem::create_symlink("/proc/self/mem", dir / "preset.txt");  // opens, then every read fails
             return std::shared_ptr<void>();
         },
         "Input/output error", "a file of the system"},
        {"held",
         [](const ScratchDir& dir) -> std::shared_ptr<void> {
             WriteFile(dir / "preset.txt", "int\n");
             return std::make_shared<HolderProcess>(dir / "preset.txt");
         },
         "held by another program"},
    };
    for (const auto& c : cases) {
        for (const bool named : {false, true}) {
            ScratchDir dir;
            const auto kept = c.make(dir);
            WriteFile(dir / "a.cpp", "int a;\n");
            const Untouched source(dir / "a.cpp");
            const Finished run = RunCli(dir, named ? std::vector<std::string>{"--keywords", "preset.txt", "a.cpp"}
                                                   : std::vector<std::string>{"a.cpp"});
            const char* why = named || !c.whyFound ? c.why : c.whyFound;
            EXPECT_EQ(run.status, 1) << c.name;
            EXPECT_EQ(run.err, std::string("varnim: preset.txt: cannot load keywords: ") + why + "\n") << c.name << named;
            EXPECT_FALSE(std::filesystem::exists(dir / "a.cpp.html")) << c.name;
            source.Check();
        }
    }
}

// ---------------------------------------------------------------------------
// Exhausted memory under a tight address-space limit (ulimit -v): the memory
// error, status 1, the source untouched.

// Each run under a limit on the address space, which AddressSanitizer cannot keep to.
class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit allows";
    }
};

TEST_F(OutOfMemory, FailsWithTheMemoryErrorAndKeepsTheSource) {
    constexpr rlim_t kLimit = 40 << 20;
    std::string manyKeywords;
    for (int i = 0; i < 1000000; ++i) manyKeywords.append("k").append(std::to_string(i)).append("\n");
    const std::string tooLarge = "varnim: preset.txt: cannot load keywords: larger than 1 MiB, far more than a list of keywords\n";
    const struct {
        const char* name;
        std::string preset;  // "/dev/zero": a link to it, named as the list
        std::string source;
        std::string message;
    } cases[] = {
        {"a keyword list whose table would fill memory", manyKeywords, "int a;\n", tooLarge},
        {"a keyword list without end", "/dev/zero", "int a;\n", tooLarge},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        if (c.preset == "/dev/zero") std::filesystem::create_symlink(c.preset, dir / "preset.txt");
        else WriteFile(dir / "preset.txt", c.preset);
        WriteFile(dir / "a.cpp", c.source);
        const Untouched source(dir / "a.cpp");
        const std::vector<std::string> args = c.preset == "/dev/zero" ? std::vector<std::string>{"--keywords", "preset.txt", "a.cpp"}
                                                                      : std::vector<std::string>{"a.cpp"};
        const Finished run = RunCli(dir, args, Limits{kLimit, RLIM_INFINITY});
        EXPECT_EQ(run.status, 1) << c.name << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << run.err;
        source.Check();
    }
}

// ---------------------------------------------------------------------------
// A line longer than the memory allowed is converted in pieces.
TEST_F(OutOfMemory, ALineLongerThanMemoryStillConverts) {
    constexpr rlim_t kLimit = 40 << 20;
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\n");
    const std::string line(48 << 20, 'a');
    WriteFile(dir / "a.cpp", "int " + line + " int\nint a;\n");
    const std::string keyword = "<font color=#0000FF>int</font>";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--fragment", "a.cpp"},
                                                  std::vector<std::string>{"--c-rules", "--fragment", "a.cpp"}}) {
        const std::string rules = args.size() == 3 ? "--c-rules" : "the dialog's rules";
        const Finished run = RunCli(dir, args, Limits{kLimit, RLIM_INFINITY});
        EXPECT_EQ(run.status, 0) << rules << run.err;
        EXPECT_TRUE(ReadFile(dir / "a.cpp.txt") == keyword + " " + line + " " + keyword + "\r\n" + keyword + " a;\r\n")
            << rules;
    }
}

// Memory that runs out outside a page's own work (here the entries of a
// long manifest of short lines) ends the run with a message, not an abort,
// and the output folder stays as it was.
TEST_F(OutOfMemory, ARunThatRunsOutOfMemoryEndsWithAMessage) {
    constexpr rlim_t kLimit = 120 << 20;
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\n");
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "site/.varnim");
    WriteFile(dir / "src/a.c", "int a;\n");
    std::string manifest = "varnim manifest 3\n";
    char line[64];
    for (int i = 0; i < 800000; ++i) {
        std::snprintf(line, sizeof line, "a%07d.js\t\t\t\t0\t0\t\t\t0\t0\t0\t0\t0\n", i);
        manifest += line;
    }
    WriteFile(dir / "site/.varnim/manifest", manifest);
    const Finished run = RunCli(dir, {"--site", "-q", "-d", "site", "src"}, Limits{kLimit, RLIM_INFINITY});
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varnim: out of memory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "site/a.c.html"));
    EXPECT_TRUE(ReadFile(dir / "site/.varnim/manifest") == manifest);
}

// A run on many threads under a limit on its address space: the threads
// that serve its steps must not keep the room that the pages need.
TEST_F(OutOfMemory, ASiteOnManyThreadsUnderALimitWritesEveryPage) {
    constexpr rlim_t kLimit = 60 << 20;
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\nreturn\nstatic\n");
    std::filesystem::create_directory(dir / "src");
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "src/f" + std::to_string(i);
        std::string text = "#include \"f" + std::to_string(i) + ".h\"\n";
        for (int k = 0; k < (i <= 2 ? 6000 : 300); ++k)
            text += "static int value" + std::to_string(k) + "(int a) { return a + 1; } /* \"a comment\" */\n";
        WriteFile(dir / (name + ".c"), text);
        WriteFile(dir / (name + ".h"), "int x;\n");
    }
    const Finished run = RunCli(dir, {"--site", "-q", "-j", "15", "-d", "site", "src"}, Limits{kLimit, RLIM_INFINITY});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// ---------------------------------------------------------------------------
// Huge sources stream through the command line with bounded memory. The
// source is generated as it is written and the document compared as it is
// read; neither is ever held whole. Peak memory comes from wait4.

// Compares a stream, piece by piece, with `head`, then `period` `count`
// times, then `tail`.
class StreamMatch {
public:
    StreamMatch(std::string head, std::string period, std::uint64_t count, std::string tail)
        : m_parts{std::move(head), std::move(period), std::move(tail)}, m_count(count) {}

    void Feed(const char* bytes, std::size_t size) {
        while (size > 0 && m_ok) {
            const std::string* part;
            std::size_t at;
            std::uint64_t left;  // bytes left in this part
            const std::uint64_t periodEnd = m_parts[0].size() + m_parts[1].size() * m_count;
            if (m_seen < m_parts[0].size()) {
                part = &m_parts[0], at = m_seen, left = m_parts[0].size() - at;
            } else if (m_seen < periodEnd) {
                part = &m_parts[1], at = (m_seen - m_parts[0].size()) % m_parts[1].size(), left = part->size() - at;
            } else {
                part = &m_parts[2], at = m_seen - periodEnd;
                if (at >= part->size()) return Fail();
                left = part->size() - at;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
            if (std::memcmp(part->data() + at, bytes, n) != 0) return Fail();
            m_seen += n, bytes += n, size -= n;
        }
    }
    // True when the whole stream came and nothing else.
    bool Complete() const {
        return m_ok && m_seen == m_parts[0].size() + m_parts[1].size() * m_count + m_parts[2].size();
    }
    std::uint64_t seen() const { return m_seen; }

private:
    void Fail() { m_ok = false; }
    std::string m_parts[3];
    std::uint64_t m_count;
    std::uint64_t m_seen = 0;
    bool m_ok = true;
};

// Feeds `count` copies of `block` to varnim's standard input and matches its
// standard output against `head`, `count` copies of `converted`, `tail`.
Finished Stream(const std::string& block, std::uint64_t count, const std::string& head,
                const std::string& converted, const std::string& tail,
                const std::vector<std::string>& args = {"-"}) {
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\nreturn\nvoid\n");
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const Child child = StartCli(dir, args, in[0], out[1]);

    std::thread writer([&, fd = in[1]] {
        std::string chunk;
        const std::uint64_t perChunk = std::max<std::uint64_t>(1, (1 << 20) / block.size());
        for (std::uint64_t i = 0; i < perChunk; ++i) chunk += block;
        for (std::uint64_t written = 0; written < count;) {
            const std::uint64_t blocks = std::min(perChunk, count - written);
            const char* from = chunk.data();
            for (std::size_t left = blocks * block.size(); left > 0;) {
                const ssize_t put = ::write(fd, from, left);
                if (put <= 0) break;
                from += put, left -= static_cast<std::size_t>(put);
            }
            written += blocks;
        }
        ::close(fd);
    });
    StreamMatch match(head, converted, count, tail);
    std::vector<char> piece(1 << 20);
    for (;;) {
        const ssize_t got = ::read(out[0], piece.data(), piece.size());
        if (got <= 0) break;
        match.Feed(piece.data(), static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    writer.join();
    const Finished finished = Wait(dir, child);
    EXPECT_TRUE(match.Complete()) << "document differs or ends early after byte " << match.seen();
    return finished;
}

bool IsKeywordOfStream(const std::string& word) { return word == "int" || word == "return" || word == "void"; }

// The model's document lines for `block`, which must leave the state as it found it.
std::string ConvertedBlock(const std::string& block) {
    std::string converted, out;
    ColorState state;
    for (const auto& line : reference::Lines(block)) {
        reference::Color(reference::Prepare(line), state, out, IsKeywordOfStream);
        converted += out + "\r\n";
    }
    EXPECT_EQ(state.bInString + state.bInBlockComment + state.bInGreyRegion, 0);
    return converted;
}

TEST(HugeSource, OneGigabyteOfShortLinesInLittleMemory) {
    if (kSanitized) GTEST_SKIP() << "peak memory under AddressSanitizer is its shadow and quarantine";
    const std::string block =
        "#include <stdio.h>\r\n"
        "/* a block\n"
        "   comment */\n"
        "int main(void)\t{\n"
        "\treturn printf(\"x<y \\\"q\\\" %d\\n\", 1 << 2); // done\n"
        "}\n"
        "\n"
        "    //{{AFX_MSG(CMyDlg)\n"
        "\tvoid OnPaint();\n"
        "    //}}AFX_MSG\n";
    const std::uint64_t count = ((std::uint64_t{1} << 30) + block.size() - 1) / block.size();
    const Finished run = Stream(block, count, kHeader, ConvertedBlock(block), kFooter);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKb, 32 * 1024) << "peak memory in KiB";
    std::printf("1 GiB source: peak memory %ld KiB\n", run.peakKb);
}

// Turned into UTF-8 on the way, the source still streams.
TEST(HugeSource, TranscodedSourceInLittleMemory) {
    if (kSanitized) GTEST_SKIP() << "peak memory under AddressSanitizer is its shadow and quarantine";
    const std::string block = "int \x95\x5c = 1; /* \x83\x5c\n\x94\x5c */\n\treturn \"\x95\x5c\x8e\xa6\" < 2; // \x95\x5c\n";
    const std::string utf8 = "int 表 = 1; /* ソ\n能 */\n\treturn \"表示\" < 2; // 表\n";
    const std::uint64_t count = ((std::uint64_t{1} << 28) + block.size() - 1) / block.size();
    const std::string header = "<html><head><meta charset=utf-8><title>Varnim</title></head><body><pre>\r\n";
    const Finished run = Stream(block, count, header, ConvertedBlock(utf8), kFooter, {"--from", "cp932", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKb, 32 * 1024) << "peak memory in KiB";
    std::printf("256 MiB Shift-JIS source: peak memory %ld KiB\n", run.peakKb);
}

TEST(HugeSource, OneHundredMegabyteLineInLittleMemory) {
    if (kSanitized) GTEST_SKIP() << "peak memory under AddressSanitizer is its shadow and quarantine";
    // A piece that colors alike wherever it stands in the line: it ends with
    // nothing open and its prepared length is a multiple of the tab stop.
    std::string piece = "\tint x = a<b; \"s\\\"t\" /*c*/ return y;";
    while (reference::Prepare(piece).size() % 4 != 0) piece += ' ';
    constexpr std::uint64_t kLine = 100 << 20;
    const std::uint64_t count = kLine / piece.size();
    ColorState state;
    std::string converted, twice;
    reference::Color(reference::Prepare(piece), state, converted, IsKeywordOfStream);
    reference::Color(reference::Prepare(piece + piece), state, twice, IsKeywordOfStream);
    ASSERT_EQ(twice, converted + converted);

    // The line is ended once, after the last copy.
    const Finished run = Stream(piece, count, kHeader, converted, "\r\n" + kFooter);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKb, 32 * 1024) << "peak memory in KiB";
    std::printf("100 MiB line: peak memory %ld KiB\n", run.peakKb);
}

// s0.cpp, s1.cpp, ...
std::string NumberedSource(int i) {
    std::string name = "s";
    return name.append(std::to_string(i)).append(".cpp");
}

// ---------------------------------------------------------------------------
// A source that another program appends to while it is read gives a whole
// page of the bytes read up to an end, and the manifest the hash of just those.

TEST(GrowingSource, GivesAWholePageHashedAsItShowsIt) {
    ScratchDir dir;
    WriteFile(dir / "none", "");
    // Lines of 8 bytes: an append never crosses a page of memory, so a read sees whole lines.
    const std::string line = "int ab;\n";
    std::string start;
    for (int i = 0; i < 1 << 19; ++i) start += line;  // 4 MiB
    std::filesystem::create_directories(dir / "src");
    WriteFile(dir / "src/g.c", start);
    std::atomic<bool> stop{false};
    std::thread grower([&] {
        const int fd = ::open((dir / "src/g.c").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        for (int i = 0; i < 1 << 22 && !stop; ++i) ASSERT_EQ(::write(fd, line.data(), line.size()), 8);  // 32 MiB at most
        ::close(fd);
    });
    const Finished run = RunCli(dir, {"--keywords", "none", "--fragment", "--lf", "-j", "1", "-r", "-d", "site", "src"});
    stop = true;
    grower.join();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = ReadFile(dir / "site/g.c.txt");
    const std::string source = ReadFile(dir / "src/g.c");
    EXPECT_GE(page.size(), start.size());
    EXPECT_EQ(page.size() % line.size(), 0u);
    EXPECT_TRUE(source.starts_with(page)) << "the page is not the start of the source";
    const Manifest manifest = ListedIn(dir / "site/.varnim/manifest");
    const ManifestEntry* listed = manifest.Find("g.c.txt");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->source, "src/g.c");
    EXPECT_EQ(listed->sourceHash, HashOfBytes(page));
}

// ---------------------------------------------------------------------------
// Runs side by side, as `xargs -P` starts them, read the same keyword list
// and sources together.

TEST(ParallelRuns, ReadTheSameFilesTogether) {
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\n");
    WriteFile(dir / "a.cpp", "int a;\n");
    {
        const HolderProcess presetReader(dir / "preset.txt", LOCK_SH);
        const HolderProcess sourceReader(dir / "a.cpp", LOCK_SH);
        const Finished run = RunCli(dir, {"a.cpp"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kGoodPage);
    }
    constexpr int kRuns = 16;
    std::vector<Child> runs;
    for (int i = 0; i < kRuns; ++i) {
        WriteFile(dir / (NumberedSource(i)), "int a;\n");
        runs.push_back(StartCli(dir, {NumberedSource(i)}, ::open("/dev/null", O_RDONLY),
                                ::open("/dev/null", O_WRONLY)));
    }
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(Wait(dir, runs[i]).status, 0) << i;
        EXPECT_EQ(ReadFile(dir / (NumberedSource(i) + ".html")), kGoodPage) << i;
    }
}

// Where the file system keeps no locks, files are read and written without
// them. A preloaded library makes every flock fail as such a system does;
// the holder shows that it is in effect.
TEST(NoLocks, FilesAreReadAndReplacedWithoutThem) {
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    for (const int error : {ENOLCK, EBADF}) {
        ScratchDir dir;
        WriteFile(dir / "preset.txt", "int\n");
        WriteFile(dir / "a.cpp", "int a;\n");
        WriteFile(dir / "a.cpp.html", "old page");
        const HolderProcess holder(dir / "a.cpp");
        const Finished run = RunCli(dir, {"a.cpp"}, {},
                                    {"LD_PRELOAD=" VARNIM_NO_LOCKS, "VARNIM_FLOCK_ERRNO=" + std::to_string(error),
                                     // The library comes before the sanitizer's runtime.
                                     std::string("ASAN_OPTIONS=") + (asanOptions ? asanOptions : "") +
                                         ":verify_asan_link_order=0"});
        EXPECT_EQ(run.status, 0) << std::strerror(error) << ": " << run.err;
        EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kGoodPage) << std::strerror(error);
    }
}

// ---------------------------------------------------------------------------
// A run ended by a signal while it writes a page leaves the old page and no
// temporary file, and the signal still ends it; one that the caller left
// ignored changes nothing. The sources are fifos kept open, so that each run
// waits in the middle of its page.

// Writes to a fifo whose reader has gone fail instead of ending the test.
class PipeSignalIgnored {
public:
    PipeSignalIgnored() : m_before(::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeSignalIgnored() { ::signal(SIGPIPE, m_before); }

private:
    sighandler_t m_before;
};

// The writing end of a fifo, once its reader has come; -1 when none comes.
int OpenFifoForWriting(const std::string& path) {
    for (int tries = 0; tries < 3000; ++tries) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        ::usleep(10'000);
    }
    return -1;
}

void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (put <= 0) return;
        at += static_cast<std::size_t>(put);
    }
}

// A run in `dir` on the fifo a.cpp, with a.cpp.html holding an old page,
// once part of its page is out.
class RunMidPage {
public:
    explicit RunMidPage(const ScratchDir& dir, const std::function<void()>& inChild = {}) : m_dir(dir) {
        WriteFile(dir / "preset.txt", "int\n");
        WriteFile(dir / "a.cpp.html", "old page");
        EXPECT_EQ(::mkfifo((dir / "a.cpp").c_str(), 0644), 0);
        before = FolderState(dir);
        m_child = StartCli(dir, {"a.cpp"}, ::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY), {}, {}, inChild);
        m_source = OpenFifoForWriting(dir / "a.cpp");
        EXPECT_GE(m_source, 0) << "the run never read its source";
        WriteAll(m_source, BigSource());  // more than a buffer: part of the page is out
        EXPECT_EQ(NewNames(before, FolderState(dir)).size(), 1u) << "no page on its way";
    }
    void Send(int signal) { ::kill(m_child.pid, signal); }
    // Ends the source and waits for the run.
    Finished Finish() {
        ::close(m_source);
        return Wait(m_dir, m_child);
    }

    std::map<std::string, std::string> before;  // the folder before the run

private:
    const ScratchDir& m_dir;
    Child m_child;
    int m_source;
};

TEST(Interrupted, LeavesTheOldPageAndNoTemporaryFile) {
    const PipeSignalIgnored pipeSignal;
    // SIGPIPE: a reader of the messages gone (`varnim -v ... 2>&1 | head`).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        ScratchDir dir;
        RunMidPage run(dir);
        run.Send(signal);
        const Finished finished = run.Finish();
        EXPECT_EQ(finished.signal, signal) << ::strsignal(signal) << ": exit status " << finished.status << ", "
                                           << finished.err;
        EXPECT_EQ(FolderState(dir), run.before) << ::strsignal(signal);
    }
}

// As under nohup: SIGHUP, ignored when the run starts, stays ignored.
TEST(Interrupted, AnIgnoredHangUpIsLeftIgnored) {
    const PipeSignalIgnored pipeSignal;
    ScratchDir dir;
    RunMidPage run(dir, [] { ::signal(SIGHUP, SIG_IGN); });
    run.Send(SIGHUP);
    const Finished finished = run.Finish();
    EXPECT_EQ(finished.signal, 0) << ::strsignal(finished.signal);
    EXPECT_EQ(finished.status, 0) << finished.err;
    ScratchDir plain;  // the same source as a file, in a run left alone
    WriteFile(plain / "preset.txt", "int\n");
    WriteFile(plain / "a.cpp", BigSource());
    ASSERT_EQ(RunCli(plain, {"a.cpp"}).status, 0);
    EXPECT_TRUE(ReadFile(dir / "a.cpp.html") == ReadFile(plain / "a.cpp.html")) << "not the whole page";
    auto after = FolderState(dir);
    after.erase("a.cpp.html");
    run.before.erase("a.cpp.html");
    EXPECT_EQ(after, run.before) << "a file besides the page";
}

// A run's temporary names carry its process id; one already taken, as one
// left by a process of the same id that was killed outright, is passed over
// and left alone.
TEST(TemporaryName, ANameAlreadyTakenIsPassedOver) {
    ScratchDir dir;
    WriteFile(dir / "preset.txt", "int\n");
    WriteFile(dir / "a.cpp", "int a;\n");
    const auto taken = [&](pid_t pid, int n) { return dir / (".varnim-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp"); };
    const Child child = StartCli(dir, {"a.cpp"}, ::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY), {}, {},
                                 [&] {
                                     for (int n = 0; n < 3; ++n) WriteFile(taken(::getpid(), n), "another run's");
                                 });
    const Finished run = Wait(dir, child);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "a.cpp.html"), kGoodPage);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(ReadFile(taken(child.pid, n)), "another run's") << n;
    EXPECT_EQ(FolderState(dir).size(), 6u) << "a file besides the list, the source, its page and the three taken";
}

// ---------------------------------------------------------------------------
// Pages written from several threads at once, as a run over many files
// may write them.

TEST(PagesAtOnce, FromManyThreadsAreEachWhole) {
    KeywordsFor keywords("int\n");
    ScratchDir dir;
    constexpr int kThreads = 8;
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(dir / (NumberedSource(i)), "int a;\n");
        if (i % 2 == 0) WriteFile(dir / (NumberedSource(i) + ".html"), "old page");
    }
    const OutputTarget target{RunFiles()};
    std::atomic<int> converted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < kFiles; i += kThreads) {
                const std::string source = dir / (NumberedSource(i));
                const PageTarget page = PageAt(source + ".html");
                converted += ConvertPage(source, &page, PageFormat(), keywords, target).written;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(converted, kFiles);
    const auto after = FolderState(dir);
    EXPECT_EQ(after.size(), 2u * kFiles);  // the sources and their pages, nothing else
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(dir / (NumberedSource(i) + ".html")), kGoodPage) << i;
}

TEST(PagesAtOnce, ASignalRemovesTheTemporaryFileOfEveryThread) {
    const PipeSignalIgnored pipeSignal;
    ScratchDir dir;
    constexpr int kThreads = 6;
    const auto source = [&](int i) { return dir / (NumberedSource(i)); };
    WriteFile(dir / "preset.txt", "int\n");
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(::mkfifo(source(i).c_str(), 0644), 0);
        WriteFile(source(i) + ".html", "old page");
    }
    const auto before = FolderState(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(300);
        const KeywordLoad keywords = LoadKeywordSet(dir / "preset.txt");
        if (keywords.error) ::_exit(1);
        const OutputTarget target{RunFiles()};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                const PageTarget page = PageAt(source(i) + ".html");
                ConvertPage(source(i), &page, PageFormat(), keywords.set, target);
            });
        }
        for (auto& thread : threads) thread.join();
        ::_exit(0);
    }
    std::vector<int> writers;
    for (int i = 0; i < kThreads; ++i) {
        writers.push_back(OpenFifoForWriting(source(i)));
        WriteAll(writers.back(), BigSource());
    }
    EXPECT_EQ(NewNames(before, FolderState(dir)).size(), std::size_t{kThreads}) << "not every page on its way";
    ::kill(pid, SIGTERM);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    for (const int fd : writers) ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << "wait status " << raw;
    EXPECT_EQ(FolderState(dir), before);
}

}  // namespace
