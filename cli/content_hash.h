#pragma once
// The hash that a manifest keeps of a source and of a keyword list: XXH3's
// 128 bits as hex, enough to tell any change of a file from none.

#include <string>
#include <string_view>
#include <system_error>

std::string HashOfBytes(std::string_view bytes);

// Of the whole file open at `fd`, read from its start without moving its offset.
std::error_code HashOfFile(int fd, std::string& hash);
