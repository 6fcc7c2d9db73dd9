#include "cli/keywords.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/input_file.h"
#include "cli/messages.h"
#include "cli/page_output.h"
#include "cli/printable_name.h"
#include "convert/keyword_set.h"

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::error_code LoadFrom(const std::string& path, RunFiles& runFiles, KeywordSet& keywords) {
    InputFile list;
    if (const std::error_code failed = list.Open(path)) return failed;
    runFiles.Add(list.Info(), RunFiles::Role::keywordList);
    KeywordLoad load = LoadKeywordSet(list.Lines());
    keywords = std::move(load.set);
    return load.error;
}

}  // namespace

bool LoadKeywords(const std::string& asked, std::string& used, RunFiles& runFiles, KeywordSet& keywords) {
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
        const std::error_code error = LoadFrom(candidate, runFiles, keywords);
        if (!error) {
            used = candidate;
            return true;
        }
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
