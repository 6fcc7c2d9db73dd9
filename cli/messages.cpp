/*
 * Each message is built as one string and written by one fputs. The two text functions return only
 * a reason, with no name or newline.
 */
#include "cli/messages.h"

#include <cstdio>

#include "cli/printable_name.h"
#include "file/exceptions.h"

std::string MessageLine(const std::string& file, const std::string& what) {
    return "varnim: " + PrintableName(file) + ": " + what + "\n";
}

void Complain(const std::string& file, const std::string& what) {
    std::fputs(MessageLine(file, what).c_str(), stderr);
}

std::string OpenFailureText(const std::error_code& why) {
    if (why == std::errc::device_or_resource_busy) return "held by another program";
    return why.message();
}

std::string FailureText(const CFileException& failure) {
    // A cause other than read is worded as a failed write.
    const std::string reason = failure.m_osError.message();
    return (failure.m_cause == CFileException::read ? "read failed: " : "write failed: ") + reason;
}
