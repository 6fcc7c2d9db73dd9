// varnim: converts C and C++ sources into color-marked HTML, as the dialog
// does, for use from a shell.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/convert_to_page.h"
#include "cli/input_file.h"
#include "cli/printable_name.h"
#include "convert/convert_file.h"
#include "convert/keyword_table.h"
#include "framework/file/exceptions.h"
#include "framework/file/stdio_file.h"

namespace {

constexpr const char* kUsage =
    "usage: varnim [--br] [--no-crlf] [--fragment] [--keywords FILE] [--] FILE...\n";

constexpr const char* kHelp =
    "Converts each C or C++ source FILE into FILE.html beside it: keywords blue,\n"
    "comments green, string literals bold, the lines between //{{ and //}} grey.\n"
    "With FILE '-', reads standard input and writes the page to standard output.\n"
    "\n"
    "  --br             end every line with <br>\n"
    "  --no-crlf        end no line with CR LF\n"
    "  --fragment       write the lines alone, without the page, into FILE.txt\n"
    "  --keywords FILE  read the keywords from FILE, one per line; by default from\n"
    "                   preset.txt in the current directory, else the one installed\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "  --               every later argument is a FILE, even one that starts with '-'\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when one was not, 2 on a usage error.\n";

struct Arguments {
    ConversionOptions options;
    std::string keywords;  // empty: look in the usual places
    std::vector<std::string> files;
};

void Complain(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "varnim: %s: %s\n", PrintableName(file).c_str(), what.c_str());
}

enum class ParseResult { run, done, usageError };

ParseResult UsageError(const std::string& what) {
    std::fprintf(stderr, "varnim: %s\n%sTry 'varnim --help' for more information.\n", what.c_str(), kUsage);
    return ParseResult::usageError;
}

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// Why an open failed, in the words a user expects for the common causes.
std::string OpenFailureText(const std::error_code& why) {
    if (why == std::errc::device_or_resource_busy) return "held by another program";
    return why.message();
}

// Loads the list and notes it in `runFiles`.
std::error_code LoadKeywordsFrom(const std::string& path, RunFiles& runFiles) {
    InputFile list;
    if (const std::error_code failed = list.Open(path)) return failed;
    runFiles.Add(list.Info(), RunFiles::Role::keywordList);
    return LoadKeywordTableFrom(list.Lines());
}

// The keyword list: the one asked for, else preset.txt here, else the one
// beside the program (build tree) or installed with it.
bool LoadKeywords(const std::string& asked, RunFiles& runFiles) {
    std::vector<std::string> candidates;
    if (!asked.empty()) {
        candidates.push_back(asked);
    } else {
        candidates.push_back("preset.txt");
        const auto folder = ProgramFolder();
        if (!folder.empty()) {
            candidates.push_back((folder / "preset.txt").string());
            candidates.push_back((folder.parent_path() / "share/varnim/preset.txt").string());
        }
    }
    for (const auto& candidate : candidates) {
        const std::error_code error = LoadKeywordsFrom(candidate, runFiles);
        if (!error) return true;
        if (error != std::errc::no_such_file_or_directory || !asked.empty()) {
            Complain(candidate, "cannot load keywords: " + OpenFailureText(error));
            return false;
        }
    }
    std::string tried;
    for (const auto& candidate : candidates) tried += "\n  " + PrintableName(candidate);
    std::fprintf(stderr,
                 "varnim: no keyword list found; tried:%s\n"
                 "Put a preset.txt in the current directory or give one with --keywords FILE.\n",
                 tried.c_str());
    return false;
}

std::string FailureText(const CFileException& failure) {
    const std::string reason = failure.m_osError.message();
    return (failure.m_cause == CFileException::generic ? "read failed: " : "write failed: ") + reason;
}

// True when standard input and output are one regular file, which the
// page would be read back from without end.
bool InputIsOutput() {
    struct stat in {}, out {};
    return ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(in.st_mode) &&
           SameFile(in, out);
}

// Converts one named file, or standard input to standard output for "-".
// True when the document was written whole.
bool ConvertOne(const std::string& file, const ConversionOptions& options, const RunFiles& runFiles) {
    try {
        if (file == "-") {
            if (InputIsOutput()) {
                Complain("standard output", "cannot write: is the source, standard input");
                return false;
            }
            CStdioFile in;
            CStdioFile out;
            in.Attach(STDIN_FILENO, "standard input");
            out.Attach(STDOUT_FILENO, "standard output");
            WriteDocument(in, out, options);
            out.Close();
            return true;
        }
        std::error_code why;
        const std::string output = OutputPath(file, options.htmlPage);
        switch (ConvertToPage(file, output, options, runFiles, why)) {
        case RunOutcome::converted:
            return true;
        case RunOutcome::sourceNotOpened:
            Complain(file, "cannot open: " + OpenFailureText(why));
            return false;
        case RunOutcome::outputNotCreated:
            Complain(output, "cannot create: " + OpenFailureText(why));
            return false;
        }
    } catch (const CFileException& failure) {
        Complain(failure.m_strFileName, FailureText(failure));
    } catch (const std::bad_alloc&) {  // CMemoryException too
        Complain(file, "out of memory");
    }
    return false;
}

// Fills `arguments`; `done` when --help or --version has been answered.
ParseResult Parse(int argc, char** argv, Arguments& arguments) {
    constexpr std::string_view keywordsEquals = "--keywords=";
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnd || arg == "-" || !arg.starts_with("-")) {
            arguments.files.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--br") {
            arguments.options.breakTag = true;
        } else if (arg == "--no-crlf") {
            arguments.options.crLf = false;
        } else if (arg == "--fragment") {
            arguments.options.htmlPage = false;
        } else if (arg == "--keywords" || arg.starts_with(keywordsEquals)) {
            if (arg == "--keywords" && i + 1 == argc) return UsageError("--keywords needs a FILE");
            arguments.keywords = arg == "--keywords" ? argv[++i] : std::string(arg.substr(keywordsEquals.size()));
            if (arguments.keywords.empty()) return UsageError("--keywords needs a FILE");
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return ParseResult::done;
        } else if (arg == "--version") {
            std::puts("varnim " VARNIM_VERSION);
            return ParseResult::done;
        } else {
            const std::string shown = PrintableName(arg);
            return UsageError("unknown option " + (shown == arg ? "'" + shown + "'" : shown));
        }
    }
    if (arguments.files.empty()) return UsageError("no FILE given");
    return ParseResult::run;
}

// False, with a message, when standard output did not take all that was written to it.
bool StandardOutputWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    Complain("standard output", "write failed: " + LastError().message());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    switch (Parse(argc, argv, arguments)) {
    case ParseResult::run: break;
    case ParseResult::done: return StandardOutputWritten() ? 0 : 1;
    case ParseResult::usageError: return 2;
    }
    RunFiles runFiles;
    if (!LoadKeywords(arguments.keywords, runFiles)) return 1;
    for (const auto& file : arguments.files) runFiles.AddSource(file);

    bool allConverted = true;
    for (const auto& file : arguments.files) allConverted &= ConvertOne(file, arguments.options, runFiles);
    FreeKeywordTable();
    return allConverted && StandardOutputWritten() ? 0 : 1;
}
