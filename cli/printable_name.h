#pragma once
// File names as messages show them.

#include <string>
#include <string_view>

// `name` unchanged when it holds no control character (C0, DEL or C1, the
// last as UTF-8) and is valid UTF-8; else in the shell's $'...' form, with
// \n, \t, \r, \\, \' and \xHH escapes for those and for every byte of an
// invalid sequence, so that a name can neither break a message's line nor
// send a terminal a command.
std::string PrintableName(std::string_view name);
