#pragma once
// The folder that a run publishes into (-d DIR): opened once, held by one run
// at a time, and with the manifest of what varnim wrote there. Its own files
// live in DIR/.varnim, which no walk mirrors: the lock is taken on that
// folder, and a journal in it notes each page once it is written, so that
// the pages of a run that was killed outright stay listed, and the next run
// removes the temporary files it left.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/content_hash.h"

#include "cli/folder.h"
#include "cli/manifest.h"
#include "file/posix_file.h"

// What tells that a run would leave an output folder as it is: a digest of
// all that the run's files are made from (its sources as a stat sees them,
// its options), the files besides the manifest that such a run still looks
// at (paths below the folder), whose bytes the folder's record holds a hash
// of, and the latest time of the stamps in the digest.
struct StandingKey {
    ContentHash digest{};
    std::vector<std::string> checked{};
    std::int64_t newest = 0;  // nanoseconds since the epoch
};

class OutputFolder {
public:
    enum class Opened { ok, heldByAnotherRun, failed };

    // Makes `path` when it is missing (links on its way are followed: the user
    // named it), opens it and takes it for this run. Says on standard error
    // why it cannot: it is a link inside one of the `walked` folders (real
    // paths), whose author could point it anywhere; another run publishes
    // there; it is no folder; its manifest cannot be trusted (with `force`
    // the folder is taken as it is, an untrusted manifest dropped). A large
    // manifest is read and written on up to `threads` threads. With a
    // `standing` key that the folder's record holds (Record), while the
    // manifest and the files checked hold what the record says, the
    // manifest's stamps were taken late enough to trust the key's (SettledBy)
    // and no journal is left, the manifest is not read: StandsAsLeft().
    Opened Open(const std::string& path, bool force, const std::vector<std::string>& walked, unsigned threads = 1,
                std::optional<StandingKey> standing = std::nullopt);
    // The folder holds what a run of the key given to Open would leave in it:
    // such a run has nothing to write. Nothing is Listed() then.
    bool StandsAsLeft() const { return m_standsAsLeft; }

    const Folder& Root() const { return m_root; }
    const std::string& Path() const { return m_path; }
    const Manifest& Listed() const { return m_manifest; }
    bool HasManifest() const { return m_hadManifest; }
    // The folder lies in one of the walked folders: what it held may have
    // come with the tree, so no earlier page in it is to be taken for one
    // that varnim made.
    bool InsideWalked() const { return m_insideWalked; }
    // The last run here was ended before it was done: it left its journal,
    // and what it wrote may be more than the manifest and journal say.
    bool EndedEarly() const { return m_endedEarly; }

    // Notes in the journal that the page `entry` was written. From any
    // thread. A page put in place but not yet noted when the run is killed
    // is refused by the next run, as a file that varnim did not write would
    // be: a note before the page would let a killed run's next one replace
    // a file that it refused.
    void Note(const ManifestEntry& entry) const;
    // Notes in the journal, before a page that the manifest lists is
    // replaced, that what the manifest says of it may no longer hold: a run
    // killed after the page was put in place and before its note leaves it
    // listed with no hash of its source, and the next run writes it anew.
    void NoteReplacing(const std::string& path) const;

    // The manifest is to be written again even if it lists what it listed:
    // a later time of its own lets the next run trust more of its stamps.
    void Renew() { m_changed = true; }
    // Lists `written`, in place of any entries of the same paths.
    void List(std::vector<ManifestEntry> written) { m_changed |= m_manifest.Merge(std::move(written)); }
    // Removes the regular file `path` that the manifest lists, and the
    // folders it leaves empty, never through a link; lists it no more.
    // False, said on standard error, when it is there but cannot be removed.
    bool Remove(const std::string& path);
    // Writes the manifest, put in place as a page is, and drops the journal;
    // a manifest that lists what it listed stays as it is. Its modification
    // time is set to `stampsTaken` (nanoseconds since the epoch), when the
    // run began to look at its sources: a later run trusts no stamp that a
    // change so near that time may have left as it was. False, said on
    // standard error, when it could not be written.
    bool Save(std::int64_t stampsTaken);
    // After Save: with `standing`, records that the folder stands as a run of
    // the key given to Open leaves it, with the manifest and the files
    // checked as they are now (a record of the same text stays as it is:
    // the same site holds the same bytes); without, removes any record (as
    // Save does when it writes the manifest). False, said on standard error,
    // when it could not be written.
    bool Record(bool standing);
    // The time that Save gave the manifest read; none (the lowest) without one.
    std::int64_t StampsTaken() const { return m_stampsTaken; }

    // A run that meant to write nothing leaves no journal: done as the
    // object goes, or by a run that ends without its destructors.
    void DropEmptyJournal() const;

    // The lock goes with this object (or with the process).
    ~OutputFolder() { DropEmptyJournal(); }

private:
    static constexpr const char* kJournal = "journal";
    static constexpr const char* kRecord = "standing";

    bool IsLinkInside(const std::vector<std::string>& walked) const;

    bool Read(const char* name, Manifest::Kind kind, bool force);
    std::string RecordHead() const;
    std::string RecordText(std::int64_t& manifestTime) const;
    std::string HeldRecord() const;
    bool HoldsFile(const std::string& path) const;
    void RemoveLeftovers(const Folder& folder, int depth);
    std::string OwnPath(const std::string& name) const;

    std::string m_path;
    Folder m_root;
    Folder m_own;  // DIR/.varnim, locked
    Manifest m_manifest;
    bool m_hadManifest = false;
    bool m_insideWalked = false;
    bool m_endedEarly = false;
    bool m_changed = false;  // what is listed, since the manifest was read
    std::optional<StandingKey> m_standing;
    std::optional<ContentHash> m_manifestHash;  // of the bytes read or written, with a key
    bool m_standsAsLeft = false;
    std::int64_t m_stampsTaken = INT64_MIN;
    unsigned m_threads = 1;
    UniqueFd m_journal;
};
