#include "file/os_file.h"

#include <windows.h>

namespace {

std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE ToHandle(OsFile::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Share mode 0 gives exclusive use: the open fails while another program
// holds the file, and nobody else can open it while we hold it.
//
// An output is opened without emptying it and asked for its attributes and
// size, so that its name is looked up once (Wine searches a folder for a name
// that does not exist yet, case-blind, at every lookup). Only the basic
// information is asked for: the whole of GetFileInformationByHandle makes
// Wine ask another process for the volume, a millisecond a file. Windows
// refuses to open a read-only file for writing; Wine run as root opens it,
// so it is refused here, untouched. Any other existing output on disk is cut
// to zero length; a device (as /dev/full is under Wine) is written as it is.
std::error_code OsFile::Open(const std::string& path, Mode mode) {
    Close();
    const bool read = mode == Mode::readExisting;
    HANDLE handle = ::CreateFileA(path.c_str(), read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  read ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    if (!read && ::GetFileType(handle) == FILE_TYPE_DISK) {
        std::error_code error;
        FILE_BASIC_INFO basic{};
        LARGE_INTEGER size{};
        if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
            !::GetFileSizeEx(handle, &size)) {
            error = LastError();
        } else if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
            error = {ERROR_ACCESS_DENIED, std::system_category()};
        } else if (size.QuadPart != 0 && !::SetEndOfFile(handle)) {
            error = LastError();  // the position is 0 after the open: this empties the file
        }
        if (error) {
            ::CloseHandle(handle);
            return error;
        }
    }
    m_handle = reinterpret_cast<Handle>(handle);
    m_owned = true;
    return {};
}

long long OsFile::Read(char* into, std::size_t size, std::error_code& error) {
    DWORD got = 0;
    const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (::ReadFile(ToHandle(m_handle), into, ask, &got, nullptr)) return got;
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe has gone
    error = LastError();
    return -1;
}

std::error_code OsFile::Write(const char* from, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!::WriteFile(ToHandle(m_handle), from, ask, &put, nullptr)) return LastError();
        if (put == 0) return std::make_error_code(std::errc::no_space_on_device);
        from += put;
        size -= put;
    }
    return {};
}

std::error_code OsFile::Rewind() {
    return ::SetFilePointerEx(ToHandle(m_handle), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ? std::error_code{} : LastError();
}

std::error_code OsFile::Close() {
    if (m_handle == invalid) return {};
    HANDLE handle = ToHandle(m_handle);
    m_handle = invalid;
    if (!m_owned) return {};
    return ::CloseHandle(handle) ? std::error_code{} : LastError();
}
