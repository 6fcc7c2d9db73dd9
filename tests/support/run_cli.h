#pragma once
// Runs the varnim command line as a user's shell does.

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_files.h"

struct CliResult {
    int status;  // exit status, -1 when ended by a signal
    std::string out;
    std::string err;
};

// Runs the bash `script` in `dir`, where `varnim` (or "$VARNIM") is the
// program, feeding it `input`.
inline CliResult RunScript(const ScratchDir& dir, const std::string& script, const std::string& input = "") {
    WriteFile(dir / ".stdin", input);
    WriteFile(dir / ".script", "VARNIM='" VARNIM_CLI "'\nvarnim() { \"$VARNIM\" \"$@\"; }\n" + script + "\n");
    const std::string command = "cd '" + dir.path().string() + "' && bash .script <.stdin >.stdout 2>.stderr";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / ".stdout"), ReadFile(dir / ".stderr")};
}

// Runs varnim with `args` (shell words) in `dir`, feeding it `input`.
inline CliResult RunVarnim(const ScratchDir& dir, const std::string& args, const std::string& input = "") {
    return RunScript(dir, "varnim " + args, input);
}
