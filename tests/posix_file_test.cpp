#include "file/posix_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tests/support/test_files.h"

namespace {

// The read policies side by side: what each makes of the same file.
TEST(OpenToRead, EachPolicyKeepsItsOwnRules) {
    ScratchDir dir;
    for (const char* name : {"plain", "held", "shared"}) WriteFile(dir / name, "x");
    UniqueFd holder, reader;
    holder.Reset(::open((dir / "held").c_str(), O_RDONLY));
    reader.Reset(::open((dir / "shared").c_str(), O_RDONLY));
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX), 0);
    ASSERT_EQ(::flock(reader.Get(), LOCK_SH), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    const std::error_code fine;
    const std::error_code busy = std::make_error_code(std::errc::device_or_resource_busy);
    const std::error_code notRegular = std::make_error_code(std::errc::invalid_argument);
    const struct {
        std::string path;
        std::error_code exclusive;
        std::optional<std::error_code> withReaders;  // none: not tried
        std::error_code regularWithReaders;
    } cases[] = {
        {dir / "plain", fine, fine, fine},
        {dir / "missing", std::make_error_code(std::errc::no_such_file_or_directory),
         std::make_error_code(std::errc::no_such_file_or_directory),
         std::make_error_code(std::errc::no_such_file_or_directory)},
        {dir.path().string(), std::make_error_code(std::errc::is_a_directory),
         std::make_error_code(std::errc::is_a_directory), std::make_error_code(std::errc::is_a_directory)},
        {dir / "held", busy, busy, busy},
        {dir / "shared", busy, fine, fine},           // another reader keeps out only exclusive use
        {"/dev/null", notRegular, fine, notRegular},  // devices are read as they come, but not from a walk
        // Refused without waiting for a writer; read beside others it
        // would wait for one, as cat does.
        {dir / "fifo", notRegular, std::nullopt, notRegular},
    };
    for (const auto& c : cases) {
        for (const ReadSharing sharing : {ReadSharing::exclusive, ReadSharing::withReaders, ReadSharing::regularWithReaders}) {
            const char* name = sharing == ReadSharing::exclusive     ? " exclusive"
                               : sharing == ReadSharing::withReaders ? " with readers"
                                                                     : " regular with readers";
            if (sharing == ReadSharing::withReaders && !c.withReaders) continue;
            const std::error_code expected = sharing == ReadSharing::exclusive     ? c.exclusive
                                             : sharing == ReadSharing::withReaders ? *c.withReaders
                                                                                   : c.regularWithReaders;
            UniqueFd fd;
            struct stat info {};
            const std::error_code got = OpenToRead(c.path, sharing, fd, info);
            EXPECT_EQ(got, expected) << c.path << name;
            EXPECT_EQ(static_cast<bool>(fd), !got) << c.path;  // nothing is left open on a failure
        }
    }
}

}  // namespace
