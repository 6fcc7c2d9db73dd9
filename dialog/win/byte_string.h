#pragma once
// The dialog's text type: bytes in the system's ANSI code page, as the shell
// and the "A" calls hand them over. Nothing converts them.

#include <string>

using CString = std::string;
