#include "cli/manifest.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "cli/folder.h"
#include "cli/jobs.h"

namespace {

constexpr std::string_view kFirstLine = "varnim manifest 2";
constexpr std::string_view kFirstVersionLine = "varnim manifest 1";  // its entries have no stamp
constexpr std::size_t kFirstVersionFields = 7;
constexpr std::size_t kFields = 12;
constexpr std::size_t kShortestEntry = 10;  // a one-letter path, no source, and its tabs, sizes and line end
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

// The options of the entry read before, which the next is likely to share.
struct LastOptions {
    std::string text;
    SharedText shared;
};

// Reads one entry's line, of `fields` fields, or either count when
// `fields` is 0; the reason when it is none.
std::string ParseEntry(std::string_view line, std::size_t count, LastOptions& last, ManifestEntry& entry) {
    std::string_view fields[kFields];
    std::size_t found = 0;
    for (std::size_t from = 0;; ++found) {
        const std::size_t tab = line.find('\t', from);
        if (found < kFields) fields[found] = line.substr(from, tab - from);
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    ++found;
    if (count ? found != count : found != kFields && found != kFirstVersionFields)
        return "not an entry of " + std::to_string(count ? count : kFields) + " fields";
    if (!Field(fields[0], entry.path) || !IsPlainRelative(entry.path)) return "a path that is not plain and relative";
    if (!Field(fields[1], entry.source)) return "a source that is not escaped";
    if (!ReadHex(fields[2], entry.sourceHash) || !ReadHex(fields[6], entry.keywordsHash)) return "a hash that is not hex";
    if (!Number(fields[3], entry.size) || !Number(fields[4], entry.lines)) return "a size or line count that is no number";
    if (!Field(fields[5], last.text)) return "options that are not escaped";
    if (last.shared != last.text) last.shared = SharedText(last.text);
    entry.options = last.shared;
    SourceStamp& stamp = entry.stamp;
    if (found == kFields && !(Number(fields[7], stamp.device) && Number(fields[8], stamp.inode) &&
                              Number(fields[9], stamp.modified) && Number(fields[10], stamp.changed) &&
                              Number(fields[11], stamp.pageMode)))
        return "a stamp that is no number";
    return {};
}

}  // namespace

namespace {

// Reads the entries of `text`, lines of `fields` fields (0: of either
// count) whose first is line `number`, into `entries`, which has room for
// one a line; false with `error` when one is not to be trusted. The last
// line of a journal may be cut short.
bool ParseLines(std::string_view text, std::size_t number, std::size_t fields, Manifest::Kind kind,
                ManifestEntry* entries, std::string& error) {
    LastOptions last;
    for (std::size_t from = 0; from < text.size(); ++number) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            if (kind == Manifest::Kind::journal) break;  // the last note of a run that was ended while it wrote
            error = "line " + std::to_string(number) + ": cut short";
            return false;
        }
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (const std::string why = ParseEntry(line, fields, last, *entries++); !why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace

bool Manifest::Parse(std::string_view text, std::string& error, Kind kind, unsigned threads) {
    m_entries.clear();
    std::size_t fields = kind == Kind::journal ? 0 : kFields;
    std::size_t number = 1;  // of the first entry's line
    if (kind == Kind::manifest) {
        const std::string_view first = text.substr(0, text.find('\n'));
        if (text.empty() || (first != kFirstLine && first != kFirstVersionLine) || first.size() == text.size()) {
            error = !text.empty() && first.size() == text.size() ? "line 1: cut short" : "line 1: not a varnim manifest";
            return false;
        }
        if (first == kFirstVersionLine) fields = kFirstVersionFields;
        text.remove_prefix(first.size() + 1);
        number = 2;
    }
    const std::size_t listBytes = text.size();
    // A large list is read in pieces of whole lines, a piece a thread.
    constexpr std::size_t kSmallestPiece = 1 << 20;
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t end = std::max(kSmallestPiece, text.size() / std::max(threads, 1u));
        end = end >= text.size() || text.find('\n', end) == std::string_view::npos ? text.size() : text.find('\n', end) + 1;
        pieces.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    std::vector<std::size_t> lines(pieces.size() + 1);  // before each piece, counted on the threads
    ForEachJob(pieces.size(), threads, [&](std::size_t i) {
        lines[i + 1] = static_cast<std::size_t>(std::count(pieces[i].begin(), pieces[i].end(), '\n'));
    });
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i] += lines[i - 1];
    const std::size_t entries = lines.back();
    // More lines than entries of the shortest fit in the text cannot all be
    // entries: no room is made for them.
    if (entries > listBytes / kShortestEntry) {
        error = "lines too short to be entries";
        return false;
    }
    m_entries.resize(entries);
    std::vector<std::string> errors(pieces.size());
    std::vector<char> ok(pieces.size());
    ForEachJob(pieces.size(), threads, [&](std::size_t i) {
        ok[i] = ParseLines(pieces[i], number + lines[i], fields, kind, m_entries.data() + lines[i], errors[i]);
    });
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (ok[i]) continue;
        error = errors[i];
        return false;
    }
    KeepLastOfEachPath(m_entries);  // as Merge would have it
    return true;
}

namespace {

template <typename Integer>
void AppendNumber(std::string& line, Integer value) {
    char digits[24];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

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
    const SourceStamp& stamp = entry.stamp;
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

}  // namespace

std::string Manifest::Line(const ManifestEntry& entry) {
    std::string line;
    AppendLine(line, entry);
    return line;
}

bool Manifest::Write(const std::function<bool(std::string_view)>& write, unsigned threads) const {
    // Pieces of entries are made on the threads and handed over in order.
    constexpr std::size_t kEntriesAPiece = 1024;
    if (!write(std::string(kFirstLine) + '\n')) return false;
    const std::vector<std::size_t> ends = EvenBatches(m_entries.size(), kEntriesAPiece);
    std::vector<std::string> texts(ends.size());
    bool written = true;
    RunJobs(
        EvenBatches(ends.size(), 1), threads,
        [&](std::size_t piece) {
            for (std::size_t i = piece == 0 ? 0 : ends[piece - 1]; i < ends[piece]; ++i) AppendLine(texts[piece], m_entries[i]);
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
