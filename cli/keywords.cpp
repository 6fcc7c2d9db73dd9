/*
 * Finds the keyword list for a run and turns its bytes into a keyword set and a hash. LoadKeywords
 * makes the candidate paths and hands them in turn to LoadFrom, which opens, reads and parses one
 * and answers with an error code. Only a missing file moves the search on to the next candidate;
 * any other failure ends it with a message.
 */
#include "cli/keywords.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/content_hash.h"
#include "cli/folder.h"
#include "cli/input_file.h"
#include "cli/messages.h"
#include "cli/page_output.h"
#include "cli/printable_name.h"
#include "cli/walk.h"
#include "convert/keyword_set.h"
#include "file/exceptions.h"

namespace {

// Empty when the link cannot be read, which leaves the caller with the current directory alone.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// `found`: a list that no one named, opened as a source of a walk is (never
// waiting, a regular file only), and never one of the system's folders.
std::error_code LoadFrom(const std::string& path, bool found, ContentHash& hash, RunFiles& runFiles,
                         KeywordSet& keywords) {
    InputFile list;
    if (const std::error_code failed = list.Open(path, found)) return failed;
    std::string real;
    if (found && RealPathOf(list.Descriptor(), real) && IsSystemPath(real))
        return PageRefusal::systemFile;
    runFiles.Add(list.Info(), RunFiles::Role::keywordList);
    // Read in pieces up to one byte past the cap, so that memory follows the list.
    constexpr std::size_t kPiece = 16 * 1024;
    std::string bytes;
    try {
        // A list of exactly 1048576 bytes still gets one more read: 0 bytes there means it ended
        // at the cap, more means it is too large.
        for (std::size_t read = 1; read != 0 && bytes.size() <= kLargestKeywordList;) {
            const std::size_t at = bytes.size();
            bytes.resize(at + kPiece);
            read = list.Lines().Read(bytes.data() + at, kPiece);
            // Cuts off what the read did not fill, so that no padding is hashed or parsed.
            bytes.resize(at + read);
        }
    } catch (const CFileException& failure) {
        // Handed back as a code, so that a failed read is reported as a failed open is.
        return failure.m_osError;
    }
    if (bytes.size() > kLargestKeywordList) return std::make_error_code(std::errc::file_too_large);
    hash = HashOfBytes(bytes);
    KeywordLoad load = KeywordSetFromBytes(bytes);
    // Set even when the parse failed: the set and the hash count only when no error is returned.
    keywords = std::move(load.set);
    return load.error;
}

}  // namespace

bool LoadKeywords(const std::string& asked, std::string& used, ContentHash& hash, RunFiles& runFiles,
                  KeywordSet& keywords) {
    std::vector<std::string> candidates;
    constexpr const char* kHere = "preset.txt";
    if (!asked.empty()) {
        candidates.push_back(asked);
    } else {
        candidates.push_back(kHere);
        const auto folder = ProgramFolder();
        // With an empty folder the first path below would be the current directory's preset.txt
        // again, this time without the checks for a found list.
        if (!folder.empty()) {
            candidates.push_back((folder / "preset.txt").string());
            // A program in /usr/bin looks in /usr/share/varnim.
            candidates.push_back((folder.parent_path() / "share/varnim/preset.txt").string());
        }
    }
    for (const auto& candidate : candidates) {
        // A preset.txt named with --keywords is not a found one, since `asked` is then not empty.
        const bool found = asked.empty() && candidate == kHere;
        const std::error_code error = LoadFrom(candidate, found, hash, runFiles, keywords);
        if (!error) {
            used = candidate;
            return true;
        }
        // A list that is there but cannot be loaded is not passed over for a later one, which
        // would change the keywords unnoticed.
        if (error != std::errc::no_such_file_or_directory || !asked.empty()) {
            Complain(candidate, "cannot load keywords: " + (error == std::errc::file_too_large
                                                                 ? "larger than " + std::to_string(kLargestKeywordList >> 20) +
                                                                       " MiB, far more than a list of keywords"
                                                                 : OpenFailureText(error)));
            return false;
        }
    }
    // Reached only when no list was asked for and every candidate was missing.
    std::string tried;
    for (const auto& candidate : candidates) tried += "\n  " + PrintableName(candidate);
    std::fprintf(stderr,
                 "varnim: no keyword list found; tried:%s\n"
                 "Put a preset.txt in the current directory or give one with --keywords FILE.\n",
                 tried.c_str());
    return false;
}
