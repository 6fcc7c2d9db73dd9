#pragma once
// The walk of a folder for the sources a run converts.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/file_id.h"

// The extensions a walk takes unless --ext says otherwise: C and C++ sources and headers.
const std::vector<std::string>& DefaultExtensions();

struct FoundSource {
    std::string relative;    // the path below the folder walked
    std::uint64_t size = 0;
    FileId id;               // the file read, links followed
};

class SourceWalk {
public:
    // Takes the files with one of `extensions` (any case), leaving out
    // hidden files and folders, linked folders, pages of an earlier run and
    // the folder `outputDir` (empty: none).
    SourceWalk(std::span<const std::string> extensions, const std::string& outputDir);

    // Calls `take` for each source below `folder` (ending in '/'), each
    // folder's sorted by name. False when a folder could not be read, which
    // has been said on standard error; the rest is walked.
    bool Walk(const std::string& folder, const std::function<void(FoundSource&&)>& take) const;

private:
    struct Entry;

    bool Walk(const std::string& folder, const std::string& relative,
              const std::function<void(FoundSource&&)>& take) const;
    bool Classify(int folder, const struct dirent& entry, Entry& found) const;
    bool IsOutputDir(int folder, const struct dirent& entry) const;
    bool Taken(std::string_view name) const;

    std::span<const std::string> m_extensions;
    struct stat m_outputDir {};
    bool m_outputDirKnown = false;
};
