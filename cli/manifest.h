#pragma once
// The list of every file that varnim runs wrote into an output folder and no
// later run removed, kept in the folder's own `.varnim/manifest`: per page,
// its source's path and hash and what the page was made with. A run replaces
// only the files it lists, and the index shows what it lists.
//
// A manifest is read as untrusted data: every path in it is plain and
// relative (no "..", no "."), so that nothing it says leads out of its folder.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/content_hash.h"

// A page's source as a stat saw it when the page was made from it, and the
// page's permission bits: while a stat sees the same, the source is the one
// the page was made from (as make and git trust it), and the page has the
// bits a fresh run would give it. All zero: not known, the bytes tell.
struct SourceStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::int64_t changed = 0;
    std::uint32_t pageMode = 0;
    bool operator==(const SourceStamp&) const = default;
};

// Whether a stamp's time `time` tells its source to a run whose manifest
// says its stamps were taken at `stampsTaken`: not when the source changed
// so near that time (within the coarsest file system's time steps) that a
// change after the look may have left the same times.
bool SettledBy(std::int64_t time, std::int64_t stampsTaken);

// Text that many entries hold alike (their options), kept once: a copy
// shares it.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    operator std::string_view() const { return m_text ? std::string_view(*m_text) : std::string_view(); }
    bool operator==(std::string_view other) const { return std::string_view(*this) == other; }
    bool operator==(const SharedText& other) const { return *this == std::string_view(other); }

private:
    std::shared_ptr<const std::string> m_text;
};

struct ManifestEntry {
    std::string path{};          // below the output folder, '/' between folders
    std::string source{};        // the source as the run named it; empty for a file of no source (the index)
    ContentHash sourceHash{};    // none known for a fifo
    std::uint64_t size = 0;      // of the source
    std::uint64_t lines = 0;     // of the source
    SharedText options{};        // the flags that shaped the page
    ContentHash keywordsHash{};  // of the keyword list it was made with
    SourceStamp stamp{};         // none in a manifest of the first version
    bool operator==(const ManifestEntry&) const = default;
};

class Manifest {
public:
    // The folder in the output folder that holds it, and its name there.
    static constexpr const char* kFolder = ".varnim";
    static constexpr const char* kFile = "manifest";

    // Reads `text`; false with `error` ("line N: why") when it is no
    // manifest or one of its entries is not to be trusted. A journal is
    // entries alone, without the manifest's first line. A manifest of the
    // first version, whose entries have no stamp, is read too. A large one
    // is read on up to `threads` threads.
    enum class Kind { manifest, journal };
    bool Parse(std::string_view text, std::string& error, Kind kind = Kind::manifest, unsigned threads = 1);
    // Whether the manifest read was of an earlier version than Write writes.
    bool ReadFromAnEarlierVersion() const { return m_earlierVersion; }
    std::string Text() const;
    // Hands the text to `write` in pieces, made on up to `threads` threads;
    // false as soon as `write` is.
    bool Write(const std::function<bool(std::string_view)>& write, unsigned threads = 1) const;

    // One entry as a line of the journal.
    static std::string Line(const ManifestEntry& entry);

    // The entry of `path`; null when none lists it.
    const ManifestEntry* Find(std::string_view path) const;
    // Lists `written`, which replace any entries of the same paths (of two
    // written with one path, the later). True when that changed what is listed.
    bool Merge(std::vector<ManifestEntry> written);
    // Lists `path` no more.
    void Drop(std::string_view path);

    // In path order.
    const std::vector<ManifestEntry>& Entries() const { return m_entries; }

private:
    std::vector<ManifestEntry> m_entries;  // sorted by path, each path once
    bool m_earlierVersion = false;
};
