/*
 * Builds drop handles in global memory as the shell would and checks the count, paths and release
 * that CDropHandle gives for them. MakeDrop and MakeWideDrop lay out the memory, and each handle
 * then belongs to the CDropHandle it is given to, so the tests free nothing themselves.
 * RecordFinish logs handles in g_finished, which the release test clears first and compares at the
 * end.
 */
#include "dialog/win/drop_handle.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A drop handle as the shell builds it: DROPFILES, then the paths, each
// zero-terminated, then one more zero.
HDROP MakeDrop(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) list.append(path).push_back('\0');
    list.push_back('\0');
    // GHND memory is movable, so it needs a lock to get a pointer, and zero-filled, so the header
    // fields not set below are 0.
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    // An offset in bytes from the start of the header; the list must be copied to exactly that
    // place.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size());
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

HDROP MakeWideDrop(const std::wstring& path) {
    const std::wstring list = path + L'\0' + L'\0';
    const std::size_t bytes = list.size() * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), bytes);
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

std::vector<HDROP> g_finished;
void WINAPI RecordFinish(HDROP drop) {
    g_finished.push_back(drop);
    ::DragFinish(drop);
}

// A path of exactly `length` bytes under C:\.
std::string PathOfLength(std::size_t length) {
    // A backslash goes in wherever the index modulo 60 is 59, so no folder name exceeds 59
    // characters. The last byte becomes 'z' because a length such as 60 would otherwise end in a
    // backslash.
    std::string path = "C:\\";
    while (path.size() < length) path += path.size() % 60 == 59 ? '\\' : 'a';
    path.back() = 'z';
    return path;
}

TEST(DropHandle, PathsComeWholeInTheShellsOrder) {
    // The Shift-JIS path has 0x5C, the backslash's value, as a trail byte.
    const std::vector<std::string> paths = {
        "C:\\src\\b.cpp", "C:\\src\\a.h", "C:\\\x83\x5c\x83\x74\x83\x67\\\x8a\xbf.c",  // Shift-JIS bytes
        PathOfLength(254), PathOfLength(255), PathOfLength(259), PathOfLength(1000),
    };
    CDropHandle drop(MakeDrop(paths));
    ASSERT_EQ(drop.GetCount(), paths.size());
    for (UINT index = 0; index < paths.size(); ++index)
        EXPECT_EQ(drop.GetPath(index), paths[index]) << "index " << index;
}

TEST(DropHandle, WidePathListArrivesAsBytes) {
    CDropHandle drop(MakeWideDrop(L"Z:\\tmp\\main.cpp"));
    ASSERT_EQ(drop.GetCount(), 1u);
    EXPECT_EQ(drop.GetPath(0), "Z:\\tmp\\main.cpp");
}

TEST(DropHandle, ReleasedExactlyOnce) {
    g_finished.clear();
    HDROP released = MakeDrop({"C:\\a.c"});
    {
        CDropHandle drop(released, &RecordFinish);
        drop.Release();
        drop.Release();
    }
    HDROP dropped = MakeDrop({"C:\\a.c"});
    { CDropHandle drop(dropped, &RecordFinish); }
    HDROP thrown = MakeDrop({"C:\\a.c", "C:\\b.c"});
    try {
        CDropHandle drop(thrown, &RecordFinish);
        (void)drop.GetPath(0);
        // Unwinding destroys the drop before the catch block runs, so the handle is already logged
        // there.
        throw std::runtime_error("conversion failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g_finished, (std::vector<HDROP>{released, dropped, thrown}));
}

}  // namespace
