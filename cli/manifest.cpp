#include "cli/manifest.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "cli/folder.h"
#include "cli/jobs.h"

namespace {

constexpr std::string_view kFirstLine = "varnim manifest 3";
constexpr std::string_view kSecondVersionLine = "varnim manifest 2";  // each entry spells out its source and options
constexpr std::string_view kFirstVersionLine = "varnim manifest 1";   // and has no stamp
constexpr std::size_t kShortestEntry = 10;  // a one-letter path, no source, and its tabs, sizes and line end

// Where a version's entries hold their fields; kNone for a field it lacks.
// The third names each source by a folder of the list's head and the rest
// of its path, most often the page's own path without its suffix; an entry
// made as the one before says so in one sign.
constexpr std::size_t kNone = SIZE_MAX;
struct Layout {
    std::size_t fields, folder, source, sourceHash, size, lines, options, keywordsHash, stamp;
};
constexpr Layout kThird{13, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr Layout kSecond{12, kNone, 1, 2, 3, 4, 5, 6, 7};
constexpr Layout kFirst{7, kNone, 1, 2, 3, 4, 5, 6, kNone};
// The longest folder the head names: each entry that names one holds a
// copy, so that a list of short lines could else take far more memory than
// it is long. A source below a longer one is given in full.
constexpr std::size_t kLongestFolder = 256;
// A field that is no escaped text: the entry before's. The head's lines of
// source folders start with what no entry's path can.
constexpr std::string_view kAsBefore = "%";
constexpr std::string_view kFolderLine = "/\t";
constexpr char kHex[] = "0123456789abcdef";

// A field with its tabs, line ends, controls and '%' as %XX, so that any
// name fits on one line.
void AppendField(std::string& line, std::string_view field) {
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte != 0x7F && c != '%';
    };
    for (auto at = field.begin(); at != field.end();) {
        const auto end = std::find_if_not(at, field.end(), plain);
        line.append(at, end);
        if (end == field.end()) break;
        const auto byte = static_cast<unsigned char>(*end);
        line += '%';
        line += kHex[byte >> 4];
        line += kHex[byte & 0xF];
        at = end + 1;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescaped(std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int high = HexDigit(field[i + 1]);
        const int low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return true;
}

template <typename Integer>
bool Number(std::string_view field, Integer& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return !field.empty() && error == std::errc() && end == field.data() + field.size();
}

bool ByPath(const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; }

// The entries sorted by path, each path's last one alone.
void KeepLastOfEachPath(std::vector<ManifestEntry>& entries);

// The field `field` as it is, or unescaped into `out`; false when it is not escaped.
bool Field(std::string_view field, std::string& out) {
    if (field.find('%') == std::string_view::npos) {
        out.assign(field);
        return true;
    }
    return Unescaped(field, out);
}

// The page's path without its suffix: the source's path below its folder,
// for most entries. Empty when its name has no suffix.
std::string_view StemOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    return dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot <= slash + 1)
               ? std::string_view()
               : path.substr(0, dot);
}

// What one entry's line leaves to the entries before it, or to the head.
struct Context {
    const std::vector<std::string>* folders = nullptr;  // the head's source folders
    std::string optionsText{};                          // the last options read, kept for the next entry
    SharedText options{};
};

// What an entry of the third version takes from the one before, told once every entry is read.
enum AsBefore : unsigned char { kOptionsAsBefore = 1, kKeywordsAsBefore = 2 };

// Reads one entry's line, laid out as `layout`, or as either earlier
// version when it is null (a journal); the reason when it is none.
std::string ParseEntry(std::string_view line, const Layout* layout, Context& context, ManifestEntry& entry,
                       unsigned char& asBefore) {
    std::string_view fields[kThird.fields];
    std::size_t found = 0;
    for (std::size_t from = 0;; ++found) {
        const std::size_t tab = line.find('\t', from);
        if (found < kThird.fields) fields[found] = line.substr(from, tab - from);
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    ++found;
    if (!layout) layout = found == kFirst.fields ? &kFirst : &kSecond;
    if (found != layout->fields) return "not an entry of " + std::to_string(layout->fields) + " fields";
    const Layout& at = *layout;
    if (!Field(fields[0], entry.path) || !IsPlainRelative(entry.path)) return "a path that is not plain and relative";
    if (at.folder == kNone || fields[at.folder].empty()) {
        if (!Field(fields[at.source], entry.source)) return "a source that is not escaped";
    } else {
        std::size_t folder = 0;
        if (!Number(fields[at.folder], folder) || folder >= context.folders->size())
            return "a source folder that the head does not name";
        entry.source = (*context.folders)[folder];
        if (fields[at.source].empty()) {
            const std::string_view stem = StemOf(entry.path);
            if (stem.empty()) return "a source named by a path without a suffix";
            entry.source += stem;
        } else if (std::string rest; Field(fields[at.source], rest)) {
            entry.source += rest;
        } else {
            return "a source that is not escaped";
        }
    }
    asBefore = 0;
    if (at.folder != kNone && fields[at.options] == kAsBefore) {
        asBefore |= kOptionsAsBefore;
    } else {
        if (!Field(fields[at.options], context.optionsText)) return "options that are not escaped";
        if (std::string_view(context.options) != context.optionsText) context.options = SharedText(context.optionsText);
        entry.options = context.options;
    }
    if (at.folder != kNone && fields[at.keywordsHash] == kAsBefore) asBefore |= kKeywordsAsBefore;
    else if (!ReadHex(fields[at.keywordsHash], entry.keywordsHash)) return "a hash that is not hex";
    if (!ReadHex(fields[at.sourceHash], entry.sourceHash)) return "a hash that is not hex";
    if (!Number(fields[at.size], entry.size) || !Number(fields[at.lines], entry.lines))
        return "a size or line count that is no number";
    SourceStamp& stamp = entry.stamp;
    if (at.stamp != kNone && !(Number(fields[at.stamp], stamp.device) && Number(fields[at.stamp + 1], stamp.inode) &&
                               Number(fields[at.stamp + 2], stamp.modified) && Number(fields[at.stamp + 3], stamp.changed) &&
                               Number(fields[at.stamp + 4], stamp.pageMode)))
        return "a stamp that is no number";
    return {};
}

}  // namespace

namespace {

// One piece of a list, read on a thread of its own.
struct Piece {
    std::string_view text;
    std::size_t number = 0;                        // of its first line
    ManifestEntry* entries = nullptr;              // room for one a line
    unsigned char* asBefore = nullptr;             // what each takes from the entry with a source before it
    const ManifestEntry* givenOptions = nullptr;   // the piece's last entry with a source to give its own
    const ManifestEntry* givenKeywords = nullptr;  // the same for the keyword list's hash
    bool inOrder = false;                          // each path after the one before
    std::string error{};
};

// Reads the piece's lines, laid out as `layout` (null: of either earlier
// version); false with its error when one is not to be trusted. The last
// line of a journal may be cut short.
bool ReadPiece(Piece& piece, const Layout* layout, const std::vector<std::string>& folders, Manifest::Kind kind) {
    Context context{.folders = &folders};
    ManifestEntry* entry = piece.entries;
    unsigned char* asBefore = piece.asBefore;
    std::size_t number = piece.number;
    for (std::size_t from = 0; from < piece.text.size(); ++number, ++entry, ++asBefore) {
        const std::size_t end = piece.text.find('\n', from);
        if (end == std::string_view::npos) {
            if (kind == Manifest::Kind::journal) break;  // the last note of a run that was ended while it wrote
            piece.error = "line " + std::to_string(number) + ": cut short";
            return false;
        }
        const std::string_view line = piece.text.substr(from, end - from);
        from = end + 1;
        if (const std::string why = ParseEntry(line, layout, context, *entry, *asBefore); !why.empty()) {
            piece.error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (entry->source.empty()) continue;
        if (!(*asBefore & kOptionsAsBefore)) piece.givenOptions = entry;
        if (!(*asBefore & kKeywordsAsBefore)) piece.givenKeywords = entry;
    }
    piece.inOrder = std::adjacent_find(piece.entries, entry, [](const ManifestEntry& a, const ManifestEntry& b) {
                        return !(a.path < b.path);
                    }) == entry;
    return true;
}

// Gives the piece's entries what they take from those before them: from
// `options` and `keywords` (the entries whose own the piece starts with,
// null for none) on; false with its error when there is none to take.
bool TakeFromBefore(Piece& piece, std::size_t count, const ManifestEntry* options, const ManifestEntry* keywords) {
    for (std::size_t i = 0; i < count; ++i) {
        ManifestEntry& entry = piece.entries[i];
        const unsigned char asBefore = piece.asBefore[i];
        if (((asBefore & kOptionsAsBefore) && !options) || ((asBefore & kKeywordsAsBefore) && !keywords)) {
            piece.error = "line " + std::to_string(piece.number + i) + ": made as no entry before it";
            return false;
        }
        if (asBefore & kOptionsAsBefore) entry.options = options->options;
        if (asBefore & kKeywordsAsBefore) entry.keywordsHash = keywords->keywordsHash;
        if (entry.source.empty()) continue;
        if (!(asBefore & kOptionsAsBefore)) options = &entry;
        if (!(asBefore & kKeywordsAsBefore)) keywords = &entry;
    }
    return true;
}

// Reads the head's lines of source folders from the start of `text`, each
// line `number` on; false with `error` when one is not escaped.
bool ParseFolders(std::string_view& text, std::size_t& number, std::vector<std::string>& folders, std::string& error) {
    while (text.starts_with(kFolderLine)) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = "line " + std::to_string(number) + ": cut short";
            return false;
        }
        std::string& folder = folders.emplace_back();
        if (!Field(text.substr(kFolderLine.size(), end - kFolderLine.size()), folder) || folder.size() > kLongestFolder) {
            error = "line " + std::to_string(number) + ": a source folder that is not escaped or longer than " +
                    std::to_string(kLongestFolder) + " bytes";
            return false;
        }
        text.remove_prefix(end + 1);
        ++number;
    }
    return true;
}

}  // namespace

bool SettledBy(std::int64_t time, std::int64_t stampsTaken) {
    constexpr std::int64_t kSettled = 2'000'000'000;
    std::int64_t after = 0;  // a time at the end of the range, as a manifest may say, never settles
    return !__builtin_add_overflow(time, kSettled, &after) && after < stampsTaken;
}

bool Manifest::Parse(std::string_view text, std::string& error, Kind kind, unsigned threads) {
    m_entries.clear();
    m_earlierVersion = false;
    const Layout* layout = nullptr;  // a journal's lines are of either earlier version
    std::size_t number = 1;          // of the first entry's line
    std::vector<std::string> folders;
    if (kind == Kind::manifest) {
        const std::string_view first = text.substr(0, text.find('\n'));
        layout = first == kFirstLine ? &kThird : first == kSecondVersionLine ? &kSecond : first == kFirstVersionLine ? &kFirst : nullptr;
        if (text.empty() || !layout || first.size() == text.size()) {
            error = !text.empty() && first.size() == text.size() ? "line 1: cut short" : "line 1: not a varnim manifest";
            return false;
        }
        text.remove_prefix(first.size() + 1);
        number = 2;
        m_earlierVersion = layout != &kThird;
        if (layout == &kThird && !ParseFolders(text, number, folders, error)) return false;
    }
    const std::size_t listBytes = text.size();
    // A large list is read in pieces of whole lines, a piece a thread.
    constexpr std::size_t kSmallestPiece = 1 << 18;
    std::vector<Piece> pieces;
    while (!text.empty()) {
        std::size_t end = std::max(kSmallestPiece, text.size() / std::max(threads, 1u));
        end = end >= text.size() || text.find('\n', end) == std::string_view::npos ? text.size() : text.find('\n', end) + 1;
        pieces.push_back({.text = text.substr(0, end)});
        text.remove_prefix(end);
    }
    std::vector<std::size_t> lines(pieces.size() + 1);  // before each piece, counted on the threads
    ForEachJob(pieces.size(), threads, [&](std::size_t i) {
        lines[i + 1] = static_cast<std::size_t>(std::count(pieces[i].text.begin(), pieces[i].text.end(), '\n'));
    });
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i] += lines[i - 1];
    const std::size_t entries = lines.back();
    // More lines than entries of the shortest fit in the text cannot all be
    // entries: no room is made for them.
    if (entries > listBytes / kShortestEntry) {
        error = "lines too short to be entries";
        return false;
    }
    ResizeOnThreads(m_entries, entries, threads);
    std::vector<unsigned char> asBefore(entries);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].number = number + lines[i];
        pieces[i].entries = m_entries.data() + lines[i];
        pieces[i].asBefore = asBefore.data() + lines[i];
    }
    const auto firstError = [&] {
        const auto failed = std::find_if(pieces.begin(), pieces.end(), [](const Piece& piece) { return !piece.error.empty(); });
        if (failed != pieces.end()) error = failed->error;
        return failed != pieces.end();
    };
    ForEachJob(pieces.size(), threads, [&](std::size_t i) { ReadPiece(pieces[i], layout, folders, kind); });
    if (firstError()) return false;
    // What a piece's first entries take from before it may lie in any piece
    // before: each starts from the last given before its start.
    std::vector<std::pair<const ManifestEntry*, const ManifestEntry*>> givenBefore(pieces.size());
    bool inOrder = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        inOrder = inOrder && pieces[i].inOrder &&
                  (lines[i] == 0 || lines[i] == entries || m_entries[lines[i] - 1].path < m_entries[lines[i]].path);
        if (i + 1 == pieces.size()) break;
        const auto [options, keywords] = givenBefore[i];
        givenBefore[i + 1] = {pieces[i].givenOptions ? pieces[i].givenOptions : options,
                              pieces[i].givenKeywords ? pieces[i].givenKeywords : keywords};
    }
    ForEachJob(pieces.size(), threads, [&](std::size_t i) {
        TakeFromBefore(pieces[i], lines[i + 1] - lines[i], givenBefore[i].first, givenBefore[i].second);
    });
    if (firstError()) return false;
    if (inOrder) return true;
    KeepLastOfEachPath(m_entries);  // as Merge would have it
    return true;
}

namespace {

template <typename Integer>
void AppendNumber(std::string& line, Integer value) {
    char digits[24];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void AppendStamp(std::string& line, const SourceStamp& stamp) {
    for (const std::uint64_t number : {stamp.device, stamp.inode}) {
        line += '\t';
        AppendNumber(line, number);
    }
    for (const std::int64_t number : {stamp.modified, stamp.changed, std::int64_t{stamp.pageMode}}) {
        line += '\t';
        AppendNumber(line, number);
    }
    line += '\n';
}

// The entry's line in the second version's layout, which a journal keeps:
// each of its lines stands alone.
void AppendLine(std::string& line, const ManifestEntry& entry) {
    AppendField(line, entry.path);
    line += '\t';
    AppendField(line, entry.source);
    line += '\t';
    line += HexOf(entry.sourceHash);
    for (const std::uint64_t number : {entry.size, entry.lines}) {
        line += '\t';
        AppendNumber(line, number);
    }
    line += '\t';
    AppendField(line, entry.options);
    line += '\t';
    line += HexOf(entry.keywordsHash);
    AppendStamp(line, entry.stamp);
}

// The folder below which the entry's source is the page's path without its suffix; none for another.
std::optional<std::string_view> SourceFolderOf(const ManifestEntry& entry) {
    const std::string_view stem = StemOf(entry.path);
    if (stem.empty() || !std::string_view(entry.source).ends_with(stem) || entry.source.size() - stem.size() > kLongestFolder)
        return std::nullopt;
    return std::string_view(entry.source).substr(0, entry.source.size() - stem.size());
}

// The entry's line in the list's own layout: `folder`, the number of its
// source's folder in the head (kNone: its source in full); `before`, the
// last entry before it with a source, if any, whose options and keyword
// list it may say it shares.
void AppendListedLine(std::string& line, const ManifestEntry& entry, std::size_t folder, const ManifestEntry* before) {
    AppendField(line, entry.path);
    line += '\t';
    if (folder != kNone) AppendNumber(line, folder);
    line += '\t';
    if (folder == kNone) AppendField(line, entry.source);
    line += '\t';
    line += HexOf(entry.sourceHash);
    for (const std::uint64_t number : {entry.size, entry.lines}) {
        line += '\t';
        AppendNumber(line, number);
    }
    line += '\t';
    if (before && before->options == entry.options) line += kAsBefore;
    else AppendField(line, entry.options);
    line += '\t';
    if (before && before->keywordsHash == entry.keywordsHash) line += kAsBefore;
    else line += HexOf(entry.keywordsHash);
    AppendStamp(line, entry.stamp);
}

}  // namespace

std::string Manifest::Line(const ManifestEntry& entry) {
    std::string line;
    AppendLine(line, entry);
    return line;
}

bool Manifest::Write(const std::function<bool(std::string_view)>& write, unsigned threads) const {
    // Pieces of entries are made on the threads and handed over in order.
    constexpr std::size_t kEntriesAPiece = 1024;
    const std::vector<std::size_t> ends = EvenBatches(m_entries.size(), kEntriesAPiece);
    // The head names each folder that sources are below, in the order met;
    // each piece starts after the last entry with a source before it. The
    // entries are looked at on the threads, a piece each: in order, only
    // where the folder changes is it looked up.
    std::vector<std::optional<std::string_view>> folderOf(m_entries.size());
    std::vector<char> folderChanges(m_entries.size());
    std::vector<const ManifestEntry*> lastSourced(ends.size());
    ForEachJob(ends.size(), threads, [&](std::size_t piece) {
        std::optional<std::string_view> last;
        for (std::size_t i = piece == 0 ? 0 : ends[piece - 1]; i < ends[piece]; ++i) {
            const ManifestEntry& entry = m_entries[i];
            if (!entry.source.empty()) lastSourced[piece] = &entry;
            if (!(folderOf[i] = SourceFolderOf(entry))) continue;
            folderChanges[i] = !last || folderOf[i] != last;
            last = folderOf[i];
        }
    });
    std::string head = std::string(kFirstLine) + '\n';
    std::vector<std::size_t> numberOf(m_entries.size(), kNone);
    std::vector<const ManifestEntry*> sourcedBefore(ends.size());
    for (std::size_t piece = 1; piece < ends.size(); ++piece)
        sourcedBefore[piece] = lastSourced[piece - 1] ? lastSourced[piece - 1] : sourcedBefore[piece - 1];
    std::unordered_map<std::string_view, std::size_t> folders;
    std::size_t lastNumber = kNone;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!folderOf[i]) continue;
        if (folderChanges[i]) {
            const auto [at, added] = folders.emplace(*folderOf[i], folders.size());
            if (added) {
                head += kFolderLine;
                AppendField(head, *folderOf[i]);
                head += '\n';
            }
            lastNumber = at->second;
        }
        numberOf[i] = lastNumber;
    }
    if (!write(head)) return false;
    std::vector<std::string> texts(ends.size());
    bool written = true;
    RunJobs(
        EvenBatches(ends.size(), 1), threads,
        [&](std::size_t piece) {
            const ManifestEntry* before = sourcedBefore[piece];
            for (std::size_t i = piece == 0 ? 0 : ends[piece - 1]; i < ends[piece]; ++i) {
                const ManifestEntry& entry = m_entries[i];
                AppendListedLine(texts[piece], entry, numberOf[i], entry.source.empty() ? nullptr : before);
                if (!entry.source.empty()) before = &entry;
            }
        },
        [&](std::size_t piece) {
            written = written && write(texts[piece]);
            std::string().swap(texts[piece]);
        });
    return written;
}

std::string Manifest::Text() const {
    std::string text;
    Write([&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

const ManifestEntry* Manifest::Find(std::string_view path) const {
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                                        [](const ManifestEntry& entry, std::string_view p) { return entry.path < p; });
    return found != m_entries.end() && found->path == path ? &*found : nullptr;
}

bool Manifest::Merge(std::vector<ManifestEntry> written) {
    KeepLastOfEachPath(written);
    // Each entry written takes the place of its path's; the new ones are
    // merged in after.
    bool changed = false;
    std::vector<ManifestEntry> added;
    for (auto& entry : written) {
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry, ByPath);
        if (at == m_entries.end() || at->path != entry.path) {
            added.push_back(std::move(entry));
        } else if (*at != entry) {
            *at = std::move(entry);
            changed = true;
        }
    }
    if (added.empty()) return changed;
    const auto listed = static_cast<std::ptrdiff_t>(m_entries.size());
    m_entries.insert(m_entries.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::inplace_merge(m_entries.begin(), m_entries.begin() + listed, m_entries.end(), ByPath);
    return true;
}

void Manifest::Drop(std::string_view path) {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                                     [](const ManifestEntry& entry, std::string_view p) { return entry.path < p; });
    if (at != m_entries.end() && at->path == path) m_entries.erase(at);
}

namespace {

void KeepLastOfEachPath(std::vector<ManifestEntry>& entries) {
    // A manifest as Write left it is in order, each path once.
    if (std::adjacent_find(entries.begin(), entries.end(), [](const ManifestEntry& a, const ManifestEntry& b) {
            return !(a.path < b.path);
        }) == entries.end())
        return;
    std::stable_sort(entries.begin(), entries.end(), ByPath);
    const auto last = std::unique(entries.rbegin(), entries.rend(),
                                  [](const ManifestEntry& a, const ManifestEntry& b) { return a.path == b.path; });
    entries.erase(entries.begin(), last.base());
}

}  // namespace
