/*
 * Carries the names of a site through its making. Find runs ctags and builds the object;
 * NoteOccurrences then scans each source, marking names used outside their definitions and noting
 * which occur where. MapPages turns those marks into the map of pages, which LinksDigest,
 * ForEachNamePage and SearchEntries read, so it must come before them and after the last scan.
 * Work on threads mostly goes without locks because each job writes to its own element.
 */
#include "cli/names/site_names.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <numeric>

#include "cli/index_page.h"
#include "cli/convert_page.h"
#include "cli/input_file.h"
#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/site/search_pieces.h"

// Members are initialized in the order of their declaration, and m_defined needs m_table and
// m_below ready. The empty parentheses after the array set its flags to false.
SiteNames::SiteNames(std::vector<FoundDefinition> found, std::vector<std::string> below, std::string ownFolder,
                     unsigned threads)
    : m_table(std::move(found)), m_uses(m_table.Size()), m_below(std::move(below)), m_ownFolder(std::move(ownFolder)),
      m_defined(DefinedByFile(m_table, m_below.size(), threads)), m_used(new std::atomic<bool>[m_table.Size()]()),
      m_occurring(m_below.size()) {}

namespace {

// ForEachName over `source`, read in pieces of bounded size, each cut after
// a byte that is no part of a word; nothing when it cannot be read.
template <class Found>
void ForEachNameInFile(const NameTable& names, const TagSource& source, Found found) {
    InputFile file;
    if (!OpenAsAPageReads(file, source.path, source.bounds)) return;
    constexpr std::size_t kPiece = 1 << 20;
    thread_local std::string t_buffer;
    std::string& buffer = t_buffer;
    // The extra bytes keep the padding readable behind a word that ends with the piece.
    buffer.resize(kPiece + NameTable::kPadding);
    std::size_t held = 0;  // at the buffer's start: the last piece's word that may go on
    std::uint32_t line = 1;
    for (off_t offset = 0;;) {
        // The new bytes go right behind the held ones. If a piece ends in "foo_b", these 5 bytes
        // move to the front and the next read starts at byte 5, so the word is seen whole.
        const ssize_t got = ::pread(file.Descriptor(), buffer.data() + held, kPiece - held, offset);
        if (got < 0 && errno == EINTR) continue;
        // The end of the file or an error: the held bytes have no successor now, so they are
        // looked up as they are.
        if (got <= 0) {
            ForEachName(names, std::string_view(buffer).substr(0, held), line, found);
            return;
        }
        offset += got;
        const std::size_t filled = held + static_cast<std::size_t>(got);
        std::size_t cut = filled;
        while (cut > 0 && IsWordByte(static_cast<unsigned char>(buffer[cut - 1]))) --cut;
        // It also keeps `held` below kPiece. Otherwise the next read would ask for 0 bytes, get 0
        // and pass for the end of the file.
        if (cut == 0) cut = filled;  // a word of a whole piece is no name
        // The returned number goes into the next call, so that lines are counted on across pieces.
        line = ForEachName(names, std::string_view(buffer).substr(0, cut), line, found);
        held = filled - cut;
        // memmove, since the held bytes may overlap their new place.
        std::memmove(buffer.data(), buffer.data() + cut, held);
    }
}

}  // namespace

void SiteNames::NoteOccurrences(std::uint32_t file, const TagSource& source, bool linked) {
    thread_local std::vector<std::uint32_t> t_occurring;
    std::vector<std::uint32_t>& occurring = t_occurring;
    occurring.clear();
    // Each name once: a source grown since the walk holds no more than the names it has.
    const auto dropRepeats = [&occurring] {
        std::sort(occurring.begin(), occurring.end());
        occurring.erase(std::unique(occurring.begin(), occurring.end()), occurring.end());
    };
    // Repeats are dropped when the list reaches this size. If 50,000 different names remain, the
    // next limit is 100,000, so sorting stays rare while the list stays within about twice the
    // different names.
    std::size_t bound = 1 << 16;
    ForEachNameInFile(m_table, source, [&](std::uint32_t name, std::uint32_t line) {
        // An occurrence on a line that defines the name is no use. The flag goes just from false
        // to true, so threads may race to set it; loading first spares a write to memory they
        // share when it is set already.
        if (!m_used[name].load(std::memory_order_relaxed) && !m_table.DefinedAt(name, file, line))
            m_used[name].store(true, std::memory_order_relaxed);
        // A source without links still marks names as used, but its own list stays empty.
        if (!linked) return;
        occurring.push_back(name);
        if (occurring.size() < bound) return;
        dropRepeats();
        bound = std::max(bound, 2 * occurring.size());
    });
    dropRepeats();
    // Copied, not moved, so that the thread keeps its grown buffer for the next source.
    m_occurring[file].assign(occurring.begin(), occurring.end());
}

void SiteNames::MapPages(const std::vector<bool>& linked, unsigned threads) {
    std::vector<bool> used(m_table.Size());
    // Filled on one thread, as the elements of a vector<bool> share bytes. The relaxed loads rely
    // on the scanning threads having been waited for.
    for (std::size_t name = 0; name < used.size(); ++name) used[name] = m_used[name].load(std::memory_order_relaxed);
    // From here on NoteOccurrences must not be called: the flags are gone, and the paths in
    // m_below move into the map.
    m_used.reset();
    m_map.emplace(m_table, used, linked, std::move(m_below), m_ownFolder, threads);
}

std::uint64_t SiteNames::LinksDigest(std::uint32_t file) {
    // Moving the list out gives its memory back when this call ends; a second call would find no
    // names and give another digest.
    const std::vector<std::uint32_t> occurring = std::move(m_occurring[file]);

    std::uint64_t digest = 0xCBF29CE484222325u;
    const auto add = [&digest](std::uint64_t value) { digest = (digest ^ value) * 0x100000001B3u; };
    const auto addText = [&add](std::string_view text) {
        for (const char c : text) add(static_cast<unsigned char>(c));
        // Above the value of a byte, so it cannot be taken for text: "ab", "c" and "a", "bc" give
        // different sequences.
        add(0x100);  // the end
    };
    for (const NameUse& defined : m_defined[file]) {
        addText(m_table.Name(defined.name));
        add(defined.line);
    }
    // Parts the names defined here from those that occur, so that a name moving from one group to
    // the other shows.
    add(0x101);
    for (const std::uint32_t name : occurring) {
        addText(m_table.Name(name));
        // A name without a page adds just the end mark, so gaining or losing a page changes the
        // digest.
        addText(m_map->HasPage(name) ? m_map->NamePage(name) : "");
        const auto definitions = m_table.Definitions(name);
        add(definitions.size());
        // With a single definition its place counts as well, so the digest changes when that line
        // moves in another source. With several, just their number goes in.
        if (definitions.size() == 1) {
            addText(m_map->SourcePage(definitions.front().file));
            add(definitions.front().line);
        }
    }
    return digest;
}

std::unique_ptr<SiteNames> SiteNames::Find(const std::vector<TagSource>& sources, std::vector<std::string> below,
                                           const std::string& ownFolder, const std::string& ctags, unsigned processes,
                                           bool verbose) {
    const auto start = std::chrono::steady_clock::now();
    // An empty path counts as missing without a process being started.
    DefinitionSearch search = ctags.empty() ? DefinitionSearch{.outcome = DefinitionSearch::Outcome::missing}
                                            : FindDefinitions(sources, processes, ctags);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    switch (search.outcome) {
    case DefinitionSearch::Outcome::missing:
        Complain("ctags", "not found: the site has no links on names (Debian's package universal-ctags has it)");
        return nullptr;
    case DefinitionSearch::Outcome::failed:
        Complain("ctags", "failed (" + search.failure + "): the site has no links on names");
        return nullptr;
    case DefinitionSearch::Outcome::found: break;
    }
    // Taken before the vector is moved away. It counts what ctags reported, before the table drops
    // repeats.
    const std::size_t definitions = search.definitions.size();
    // Plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<SiteNames> names(new SiteNames(std::move(search.definitions), std::move(below), ownFolder, processes));
    if (verbose) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", took.count());
        std::fprintf(stderr, "varnim: ctags found %zu definitions of %zu names in %s s\n", definitions,
                     names->m_table.Size(), seconds);
    }
    return names;
}

void SiteNames::ForEachNamePage(const std::vector<TagSource>& sources, const Markup& markup,
                                const KeywordSet& keywords, unsigned threads,
                                const std::function<void(const NamePage& page)>& put) const {
    const DefinitionLines lines(*m_map, sources, threads);
    // The names with pages folder by folder, a batch each: a folder takes
    // one new file at a time, so that threads in one folder would wait for
    // each other. The 256 folders are about equal.
    std::vector<std::uint8_t> folderOf(m_table.Size());
    // The folder's number is kept in a uint8_t, which ends at 255.
    static_assert(kNamePageFolders <= 256);
    ForEachJob(folderOf.size(), threads, [&](std::size_t id) {
        if (m_map->HasPage(static_cast<std::uint32_t>(id))) folderOf[id] = static_cast<std::uint8_t>(NamePageFolder(m_table.Name(static_cast<std::uint32_t>(id))));
    });
    std::vector<std::vector<std::uint32_t>> inFolder(kNamePageFolders);
    // Going by id keeps the names of a folder in byte order.
    for (std::uint32_t id = 0; id < m_table.Size(); ++id)
        if (m_map->HasPage(id)) inFolder[folderOf[id]].push_back(id);
    std::vector<std::pair<unsigned, std::uint32_t>> order;  // the folder, the name
    std::vector<std::size_t> ends;
    for (unsigned folder = 0; folder < kNamePageFolders; ++folder) {
        for (const std::uint32_t id : inFolder[folder]) order.emplace_back(folder, id);
        // An empty folder adds no end, so no batch is empty: folders of 3, 0 and 2 names give the
        // ends 3 and 5.
        if (!inFolder[folder].empty()) ends.push_back(order.size());
    }
    RunJobs(
        ends, threads,
        [&](std::size_t at) {
            const std::uint32_t id = order[at].second;
            // The strings belong to a temporary that ends with the call, so `put` must copy what
            // it wants to keep; `name` points into the table.
            put({m_map->NamePage(id), m_table.Name(id), NamePageFacts(*m_map, m_uses, id),
                 NamePageBody(*m_map, m_uses, lines, id, markup, keywords), order[at].first});
        },
        [](std::size_t) {});
}

std::vector<std::pair<std::string, std::string>> SiteNames::SearchEntries(const std::vector<std::int64_t>& entryOf,
                                                                          unsigned threads) const {
    std::vector<std::pair<std::string, std::string>> entries(m_table.Size());
    const auto entry = [&](std::uint32_t id) -> std::pair<std::string, std::string> {
        const std::string_view name = m_table.Name(id);
        if (m_map->HasPage(id)) {
            const std::string page = m_map->NamePage(id);
            // With "x/" as own folder, the page "x/n/a3/foo.html" gives the two characters from
            // position 4, "a3", which as a hexadecimal number is 163.
            const std::string folder = page.substr(m_ownFolder.size() + 2, 2);  // after "n/"
            // The short form works just when the path can be rebuilt from folder and name. A page
            // with another file name, or one whose URL needs escapes, gets its whole URL instead.
            const bool derived = page == m_ownFolder + "n/" + folder + "/" + std::string(name) + ".html" && UrlOf(page) == page;
            return {std::string(name), derived ? std::to_string(std::stoul(folder, nullptr, 16)) : ScriptString(UrlOf(page))};
        }
        // front() is valid: the table makes a name only together with a definition.
        const Definition& only = m_table.Definitions(id).front();
        const std::string line = std::to_string(only.line);
        if (entryOf[only.file] >= 0) {
            std::string where(1, '[');
            return {std::string(name), where.append(std::to_string(entryOf[only.file])).append(",").append(line).append("]")};
        }
        return {std::string(name), ScriptString(UrlOf(m_map->SourcePage(only.file)) + "#L" + line)};
    };
    // Each job fills the slot of its id, so the entries come out in byte order of the names
    // whatever the threads do.
    ForEachJob(entries.size(), threads, [&](std::size_t id) { entries[id] = entry(static_cast<std::uint32_t>(id)); });
    return entries;
}
