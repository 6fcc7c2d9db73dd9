#pragma once
// The walk of a folder for the sources a run converts.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/file_id.h"
#include "convert/output_name.h"  // DefaultExtensions: what a walk takes unless --ext says otherwise


// What a walk may read: files below the real path of the folder walked, on
// the file systems of the folders it walked. A file swapped for a link or a
// fifo once the walk has seen it is found out by these when it is opened.
struct TreeBounds {
    std::string realPath;        // of the folder walked, links resolved; empty when it was not walked
    std::vector<dev_t> devices;  // of the folders walked
    std::string root;            // the folder walked as named, ending in '/': what its sources' paths begin with
    FileId rootId;               // the folder walked
};

struct FoundSource {
    std::string relative;    // the path below the folder walked
    std::uint64_t size = 0;
    FileId id;               // the file read, links followed
    bool looked = true;      // size and id are known; else (a plain file) they are the open's to tell
    // As the same stat saw them: what tells a file unchanged since a page
    // was made from it, as make and git tell it.
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::int64_t changed = 0;   // the change time, which no one can set back
    mode_t mode = 0;
};

// The source `relative`, as `info` (a stat of it) says.
FoundSource SourceSeen(std::string relative, const struct stat& info);

class Folder;

class SourceWalk {
public:
    // Takes the files with one of `extensions` (any case), leaving out
    // hidden files and folders, linked folders, pages of an earlier run and
    // the folder `outputDir` (empty: none); and, named on standard error,
    // links to files out of the folder walked and the system's folders
    // (/proc, /sys, /dev), whose files can block a read for ever or hold what
    // no page should show. The files and folders whose path below the
    // folder walked matches one of the globs `excludes` (a '*' there matches
    // across folders too) are left out without a word. Without `sizes` a
    // plain file (no link) is taken as its folder lists it, unlooked at.
    // Folders are listed on up to `threads` threads at once.
    SourceWalk(std::span<const std::string> extensions, const std::string& outputDir,
               std::span<const std::string> excludes = {}, bool sizes = true, unsigned threads = 1);

    // What one walk found besides its sources.
    struct Result {
        TreeBounds bounds;
        std::size_t leftOut = 0;  // links and folders left out, each named
        bool whole = true;        // false when a folder could not be read, which was said
    };

    // Finds the sources below `folder` (ending in '/'), sorted as their
    // whole paths, and names what it leaves out in the same order; calls
    // `room(n)` with their number, then put(i, source) for each i below n,
    // in that order, from several threads at once. Each folder is opened
    // below `folder` in one step that no link or ".." may be on. The bounds
    // stay empty when `folder` itself cannot be walked.
    Result Walk(const std::string& folder, const std::function<void(std::size_t)>& room,
                const std::function<void(std::size_t, FoundSource&&)>& put) const;

private:
    struct Entry;
    struct Listing;
    class Lister;

    void List(const Folder& folder, const std::string& root, const std::string& realRoot, Listing& listing,
              Lister& lister) const;
    bool Classify(const Folder& folder, const struct dirent64& entry, const std::string& path, const std::string& realRoot,
                  Entry& found) const;
    bool IsOutputDir(int folder, const struct dirent64& entry) const;
    bool IsSystemFolder(const Folder& folder) const;
    bool Taken(std::string_view name) const;
    bool Excluded(const std::string& relative) const;

    std::span<const std::string> m_extensions;
    std::span<const std::string> m_excludes;
    struct stat m_outputDir {};
    bool m_outputDirKnown = false;
    bool m_sizes = true;
    std::vector<dev_t> m_systemDevices;
    unsigned m_threads;
};

// Whether the real path `path` is or lies below one of /proc, /sys and /dev.
bool IsSystemPath(std::string_view path);
