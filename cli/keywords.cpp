#include "cli/keywords.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "convert/keyword_table.h"

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

bool LoadKeywords(const std::string& asked, std::string& used) {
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
        const std::error_code error = LoadKeywordTableFrom(candidate.c_str());
        if (!error) {
            used = candidate;
            return true;
        }
        if (error != std::errc::no_such_file_or_directory || !asked.empty()) {
            std::fprintf(stderr, "varnim: %s: cannot load keywords: %s\n", candidate.c_str(), error.message().c_str());
            return false;
        }
    }
    std::string tried;
    for (const auto& candidate : candidates) tried += "\n  " + candidate;
    std::fprintf(stderr,
                 "varnim: no keyword list found; tried:%s\n"
                 "Put a preset.txt in the current directory or give one with --keywords FILE.\n",
                 tried.c_str());
    return false;
}

std::size_t KeywordEntries() {
    std::size_t entries = 0;
    while (g_pKeywords && g_pKeywords[entries * kKeywordSlotSize] != '\0') ++entries;
    return entries;
}
