#pragma once
// File names as messages show them.

#include <string>
#include <string_view>

// `name` unchanged when it holds no control character; else in the shell's
// $'...' form, with \n, \t, \r, \\, \' and \xHH escapes, so that a name can
// neither break a message's line nor send a terminal a command.
std::string PrintableName(std::string_view name);
