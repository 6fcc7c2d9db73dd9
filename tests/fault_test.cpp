// Faults and bad input that a user's disk can hand the converter: full,
// locked and read-only outputs, sources that are no files, huge sources,
// binary bytes, odd keyword lists and exhausted memory. None may crash,
// hang, report success for a failure, or change a source.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_file.h"
#include "framework/exceptions.h"
#include "fuzz/reference.h"
#include "test_support.h"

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
};

// Starts varnim in `dir` with `args`; standard input and output are `in` and
// `out` (closed here in the parent), standard error goes to dir/.stderr. An
// alarm ends a child that hangs.
Child StartCli(const ScratchDir& dir, const std::vector<std::string>& args, int in, int out,
               Limits limits = {}) {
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
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        ::alarm(120);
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
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / ".stderr"), usage.ru_maxrss};
}

Finished RunCli(const ScratchDir& dir, const std::vector<std::string>& args, Limits limits = {}) {
    return Wait(dir, StartCli(dir, args, ::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY), limits));
}

// Holds an flock on a file from another process until it ends.
class HolderProcess {
public:
    explicit HolderProcess(const std::string& path) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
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
// files still converted, and every source as it was.

enum class OutputAfter { none, old, prefix };

struct FaultCase {
    const char* name;
    // Puts the fault in place for converting `file` in dir. What it returns
    // keeps the fault up during the run; `skip` says why it cannot be set up.
    std::function<std::shared_ptr<void>(const ScratchDir&, std::string& skip)> setUp;
    const char* message;  // expected on standard error
    OutputAfter output;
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

std::shared_ptr<void> Source(const ScratchDir& dir, const std::string& bytes) {
    WriteFile(dir / "a.cpp", bytes);
    return nullptr;
}

std::shared_ptr<void> FullDisk(const ScratchDir& dir, const std::string& bytes) {
    Source(dir, bytes);
    std::filesystem::create_symlink("/dev/full", dir / "a.cpp.html");
    return nullptr;
}

std::shared_ptr<void> Held(const ScratchDir& dir, const std::string& name) {
    Source(dir, "int a;\n");
    WriteFile(dir / "a.cpp.html", "old page");
    return std::make_shared<HolderProcess>(dir / name);
}

std::shared_ptr<void> MadeReadOnly(const std::string& path, std::string& skip) {
    auto readOnly = std::make_shared<ReadOnly>(path);
    if (!readOnly->ok()) skip = "cannot make " + path + " read-only here (chattr +i needs root and ext2/3/4-like file systems)";
    return readOnly;
}

const FaultCase kFaults[] = {
    {"FullDiskInTheBody", [](const ScratchDir& dir, std::string&) { return FullDisk(dir, BigSource()); },
     "varnim: a.cpp.html: write failed: No space left on device", OutputAfter::none},
    {"FullDiskAtTheFinalClose", [](const ScratchDir& dir, std::string&) { return FullDisk(dir, "int a;\n"); },
     "varnim: a.cpp.html: write failed: No space left on device", OutputAfter::none},
    {"DiskFillsUpInTheBody", [](const ScratchDir& dir, std::string&) { return Source(dir, BigSource()); },
     "varnim: a.cpp.html: write failed: File too large", OutputAfter::prefix, Limits{RLIM_INFINITY, 300000}},
    {"OutputLockedByAnotherProcess", [](const ScratchDir& dir, std::string&) { return Held(dir, "a.cpp.html"); },
     "varnim: a.cpp.html: cannot create", OutputAfter::old},
    {"SourceLockedByAnotherProcess", [](const ScratchDir& dir, std::string&) { return Held(dir, "a.cpp"); },
     "varnim: a.cpp: cannot open", OutputAfter::old},
    {"ReadOnlyOutput",
     [](const ScratchDir& dir, std::string& skip) {
         Source(dir, "int a;\n");
         WriteFile(dir / "a.cpp.html", "old page");
         return MadeReadOnly(dir / "a.cpp.html", skip);
     },
     "varnim: a.cpp.html: cannot create", OutputAfter::old},
    {"OutputFolderNotWritable",
     [](const ScratchDir& dir, std::string& skip) {
         std::filesystem::create_directory(dir / "ro");
         WriteFile(dir / "ro/a.cpp", "int a;\n");
         return MadeReadOnly(dir / "ro", skip);
     },
     "varnim: ro/a.cpp.html: cannot create", OutputAfter::none, {}, "ro/a.cpp"},
    {"SourceIsAFolder",
     [](const ScratchDir& dir, std::string&) {
         std::filesystem::create_directory(dir / "a.cpp");
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp: cannot open", OutputAfter::none},
    {"SourceIsAFifo",
     [](const ScratchDir& dir, std::string&) {
         ::mkfifo((dir / "a.cpp").c_str(), 0644);
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp: cannot open", OutputAfter::none},
    {"SourceVanished",
     [](const ScratchDir& dir, std::string&) {
         WriteFile(dir / "gone.cpp", "int a;\n");
         std::filesystem::create_symlink("gone.cpp", dir / "a.cpp");
         std::filesystem::remove(dir / "gone.cpp");
         return std::shared_ptr<void>();
     },
     "varnim: a.cpp: cannot open", OutputAfter::none},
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

    const std::string source = dir / c.file;
    const std::string output = source + ".html";
    std::vector<Untouched> sources{Untouched(dir / "good.cpp")};
    if (std::filesystem::is_regular_file(source)) sources.emplace_back(source);
    std::string full;  // the document that a run without the fault writes
    if (c.output == OutputAfter::prefix) {
        ScratchDir clean;
        WriteFile(clean / "preset.txt", "int\n");
        WriteFile(clean / "a.cpp", ReadFile(source));
        ASSERT_EQ(RunCli(clean, {"a.cpp"}).status, 0);
        full = ReadFile(clean / "a.cpp.html");
    }

    const Finished run = RunCli(dir, {c.file, "good.cpp"}, c.limits);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFile(dir / "good.cpp.html"), kGoodPage);
    for (const auto& s : sources) s.Check();

    switch (c.output) {
    case OutputAfter::none:
        if (!std::filesystem::is_symlink(output)) {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        break;
    case OutputAfter::old:
        EXPECT_EQ(ReadFile(output), "old page");
        break;
    case OutputAfter::prefix:
        // The document as far as the disk took it.
        EXPECT_EQ(std::filesystem::file_size(output), c.limits.fileSize);
        EXPECT_TRUE(full.starts_with(ReadFile(output)));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CliFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// In the engine a full disk raises the disk-full cause naming the output,
// whether the body or only the final close fails.
TEST(EngineFault, FullDiskRaisesDiskFullInTheBodyAndAtClose) {
    KeywordsFor keywords("int\n");
    class Page final : public ConversionOptions {
        bool HtmlPage() const override { return true; }
        bool BreakTag() const override { return false; }
        bool CrLf() const override { return true; }
    } page;
    for (const std::string& bytes : {BigSource(), std::string("int a;\n")}) {
        ScratchDir dir;
        WriteFile(dir / "a.cpp", bytes);
        std::filesystem::create_symlink("/dev/full", dir / "a.cpp.html");
        const Untouched source(dir / "a.cpp");
        std::error_code why;
        try {
            ConvertFile(dir / "a.cpp", page, why);
            ADD_FAILURE() << "no exception for " << bytes.size() << " bytes";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(e.m_strFileName, dir / "a.cpp.html");
            EXPECT_EQ(e.m_lOsError, ENOSPC);
        }
        source.Check();
    }
}

}  // namespace
