/*
 * Turns the words of source code into links and into lists of where each name is used. NameSiteMap
 * first settles which names have a page and under which path. PageNameLinks then picks a target
 * for each word it is given, while NameUseRecorder follows the same rules for what a use is but
 * writes no link. Both gather uses in a UseList, whose Take sorts them and drops repeats, the form
 * that NameUses::Add needs for its counts. Page paths rest on hashes of the names alone, plus a
 * number where two paths would meet.
 */
#include "cli/names/name_links.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/utf8.h"

namespace {

// With the dot, 16 hash digits and ".html" a cut name makes 222 bytes, which leaves room for a
// number below the 255 that common file systems allow.
constexpr std::size_t kNameInFileName = 200;

// FNV-1a: the same bytes give the same page on every machine. `fold`: of
// the bytes in small letters.
std::uint64_t StableHash(std::string_view bytes, bool fold = false) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
    // whether char is signed.
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(fold ? LowerAscii(c) : c)) * 0x100000001B3u;
    return hash;
}

// Filled from the right, so leading zeros stay: Hex(10, 2) is "0a". Digits of a value too large
// for `digits` are lost at the high end.
std::string Hex(std::uint64_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int at = digits - 1; at >= 0 && value != 0; --at, value >>= 4) text[static_cast<std::size_t>(at)] = "0123456789abcdef"[value & 0xF];
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether `before` starts a directive that names a header: "#include",
// "#include_next" or "#import", blanks allowed around the "#".
bool IsIncludeLine(std::string_view before) {
    std::size_t at = 0;
    while (at < before.size() && IsBlank(before[at])) ++at;
    if (at == before.size() || before[at] != '#') return false;
    ++at;
    while (at < before.size() && IsBlank(before[at])) ++at;
    const std::string_view directive = before.substr(at);
    // The prefix test is what lets "include_next" through. For the word "include" itself, `before`
    // ends at the "#", so the directive is empty and the answer is false.
    return directive.starts_with("include") || directive.starts_with("import");
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = LowerAscii(c);
    return folded;
}

}  // namespace

// The top 8 bits of the 64, hence 0 to 255.
unsigned NamePageFolder(std::string_view name) { return static_cast<unsigned>(StableHash(name, true) >> 56); }

std::string NamePagePath(std::string_view name) {
    std::string path = "n/" + Hex(NamePageFolder(name), 2) + "/";
    // The hash in the file name keeps case, unlike the folder's, so long names that differ only in
    // case or only after the cut still get different paths, unless their hashes meet.
    if (name.size() > kNameInFileName) path.append(name.substr(0, kNameInFileName)).append(".").append(Hex(StableHash(name), 16));
    else path.append(name);
    // Compared in small letters because a file system blind to case would take "Index.html" for
    // "index.html"; that name gets "Index-.html".
    if (name.size() == 5 && Folded(name) == "index") path += '-';
    return path.append(".html");
}

// From "x/n/0a/foo.html" to "x/n/1b/bar.html" the shared part is "x/n/", one folder is left to
// climb, and the result is "../1b/bar.html". Only whole folders count as shared: "src/ab.c" and
// "src/abc.c" share "src/", not "src/ab".
std::string RelativeUrl(std::string_view from, std::string_view to) {
    std::size_t shared = 0;  // the length of the folders both are in
    for (std::size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/') shared = i + 1;
    std::string url;
    for (std::size_t i = shared; i < from.size(); ++i)
        if (from[i] == '/') url += "../";
    return url + UrlOf(to.substr(shared));
}

NameSiteMap::NameSiteMap(const NameTable& names, const std::vector<bool>& used, const std::vector<bool>& linked,
                         std::vector<std::string> sources, const std::string& ownFolder, unsigned threads)
    : m_names(names), m_sources(std::move(sources)), m_linked(linked), m_pageNumbers(names.Size()), m_ownFolder(ownFolder) {
    m_sourcePages.reserve(m_sources.size());
    m_sourcePageUrls.reserve(m_sources.size());
    m_sourceTexts.reserve(m_sources.size());
    for (const std::string& source : m_sources) {
        m_sourcePages.push_back(source + ".html");
        m_sourcePageUrls.push_back(UrlOf(m_sourcePages.back()));
        m_sourceTexts.push_back(HtmlText(source));
    }
    // Names that differ only in case share a folder; should two pages be one
    // to a file system blind to case (or two long names share a hash), the
    // later by byte order takes the next free number.
    // A tree may hold thousands of names alike in small letters: each takes
    // up the numbers where the one before it left off, not from the first.
    // Which names have pages, and the hash of each one's path in small
    // letters without number, found on the threads.
    std::vector<std::uint64_t> unnumbered(names.Size());
    // Each job writes only its own name's elements of m_pageNumbers and unnumbered, so no lock is
    // needed; the vector<bool> arguments, whose elements share bytes, are only read.
    ForEachJob(names.Size(), threads, [&](std::size_t name) {
        const auto id = static_cast<std::uint32_t>(name);
        const auto definitions = names.Definitions(id);
        const bool linkedOnce = std::any_of(definitions.begin(), definitions.end(),
                                            [&linked](const Definition& definition) { return linked[definition.file]; });
        if (!used[id] && (definitions.size() == 1 || !linkedOnce)) return;
        // Set before NamePage is called, which reads it: 1 gives the path without a number.
        m_pageNumbers[id] = 1;
        unnumbered[id] = StableHash(NamePage(id), true);
    });
    std::unordered_set<std::uint64_t> taken;                 // the hashes of the paths in small letters
    std::unordered_map<std::uint64_t, std::uint32_t> next;  // by the hash of a path without number, the number to try
    taken.reserve(static_cast<std::size_t>(std::count(m_pageNumbers.begin(), m_pageNumbers.end(), 1u)));
    // Run on one thread in order of id, so that the numbers do not depend on how the jobs above
    // were timed.
    for (std::uint32_t id = 0; id < names.Size(); ++id) {
        if (m_pageNumbers[id] == 0 || taken.insert(unnumbered[id]).second) continue;
        std::uint32_t& number = next.try_emplace(unnumbered[id], 2).first->second;
        // NamePage builds the path from the number being tried, so each step tests a new one. With
        // ids in the order FOO, Foo, foo, the first keeps "FOO.html", the second starts at 2 and
        // gets "Foo.1.html", and the third starts at 3 and gets "foo.2.html". The loop is still
        // needed, as a numbered path may already be taken.
        for (m_pageNumbers[id] = number; !taken.insert(StableHash(NamePage(id), true)).second; ++m_pageNumbers[id]) {
        }
        number = m_pageNumbers[id] + 1;
    }
}

// Gives a path even for a name without a page; HasPage tells whether there is one.
std::string NameSiteMap::NamePage(std::uint32_t name) const {
    std::string page = m_ownFolder + NamePagePath(m_names.Name(name));
    if (m_pageNumbers[name] > 1) {
        std::string number(1, '.');
        number += std::to_string(m_pageNumbers[name] - 1);
        // 5 is the length of ".html", with which NamePagePath ends every path.
        page.insert(page.size() - 5, number);
    }
    return page;
}

// `word` must lie in a buffer with NameTable::kPadding readable bytes after it, as FindPadded
// needs.
std::optional<std::uint32_t> LinkableName(const NameTable& names, std::string_view before, std::string_view word) {
    const std::optional<std::uint32_t> found = names.FindPadded(word);
    if (!found || IsIncludeLine(before)) return std::nullopt;
    return found;
}

// `name` is set only when the result is not `none`.
NameRole RoleOf(const NameTable& names, std::uint32_t file, std::string_view before, std::string_view word,
                std::size_t line, std::uint32_t& name) {
    const std::optional<std::uint32_t> found = LinkableName(names, before, word);
    if (!found) return NameRole::none;
    name = *found;
    return names.DefinedAt(name, file, static_cast<std::uint32_t>(line)) ? NameRole::definition : NameRole::use;
}

void UseList::Note(std::uint32_t name, std::size_t line) {
    const NameUse use{name, static_cast<std::uint32_t>(line)};
    // Drops only a repeat that directly follows, which keeps the list short; for "a b a" on one
    // line the second a stays until Take.
    if (m_uses.empty() || m_uses.back() != use) m_uses.push_back(use);
}

std::vector<NameUse> UseList::Take() {
    std::sort(m_uses.begin(), m_uses.end());
    m_uses.erase(std::unique(m_uses.begin(), m_uses.end()), m_uses.end());
    std::vector<NameUse> taken = std::move(m_uses);
    // A moved-from vector is in an unspecified state; clearing it makes the list ready for the
    // next batch.
    m_uses.clear();
    return taken;
}

// Definitions are passed over. Were a batch cut within a line, a name on both sides of the cut
// would be handed over twice for that line, and NameUses::Add would count it twice. The last batch
// goes out only with Finish.
bool NameUseRecorder::Link(std::string_view before, std::string_view word, std::size_t line, Text&, Text&) {
    std::uint32_t name;
    if (RoleOf(m_names, m_file, before, word, line, name) != NameRole::use) return false;
    // Lines come in order: those noted so far are whole once a later one begins.
    if (line != m_line && m_uses.Size() >= kBatch) m_add(m_uses.Take());
    m_line = line;
    m_uses.Note(name, line);
    return false;
}

PageNameLinks::PageNameLinks(const NameSiteMap& site, std::uint32_t file)
    : m_site(site), m_file(file), m_close(m_store.Keep("</a>")) {}

// The reference stays valid while other names are added, since an unordered_map does not move its
// elements. definedHere is worked out once per name, which spares Link a DefinedAt lookup at each
// use of a name defined elsewhere.
PageNameLinks::Targets& PageNameLinks::TargetsOf(std::uint32_t name) {
    const auto [known, added] = m_targets.try_emplace(name);
    if (added) {
        const auto definitions = m_site.Names().Definitions(name);
        known->second.definedHere = std::any_of(definitions.begin(), definitions.end(),
                                                [this](const Definition& definition) { return definition.file == m_file; });
    }
    return known->second;
}

// The attribute has no quotes, so `url` must hold no blank, quote or ">".
Text PageNameLinks::LinkTo(const std::string& url) { return m_store.Keep("<a href=" + url + ">"); }

const Text& PageNameLinks::ToNamePage(std::uint32_t name, Targets& targets) {
    // Size 0 means not made yet; a finished link is never empty.
    if (targets.toNamePage.size == 0) targets.toNamePage = LinkTo(RelativeUrl(m_site.SourcePage(m_file), m_site.NamePage(name)));
    return targets.toNamePage;
}

const Text& PageNameLinks::ToDefinition(std::uint32_t name, Targets& targets) {
    if (targets.toDefinition.size == 0) {
        const Definition& only = m_site.Names().Definitions(name).front();
        // Within the same page the fragment alone is enough, as in "#L12".
        const std::string page = only.file == m_file ? "" : RelativeUrl(m_site.SourcePage(m_file), m_site.SourcePage(only.file));
        targets.toDefinition = LinkTo(page + "#L" + std::to_string(only.line));
    }
    return targets.toDefinition;
}

bool PageNameLinks::Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) {
    const std::optional<std::uint32_t> found = LinkableName(m_site.Names(), before, word);
    if (!found) return false;
    const std::uint32_t name = *found;
    Targets& targets = TargetsOf(name);
    if (targets.definedHere && m_site.Names().DefinedAt(name, m_file, static_cast<std::uint32_t>(line))) {
        if (!m_site.HasPage(name)) return false;
        open = ToNamePage(name, targets);
    } else {
        m_uses.Note(name, line);
        // HasPage is not asked here: a name used in this source has a page as long as the `used`
        // given to NameSiteMap covered the source.
        open = m_site.Names().Definitions(name).size() == 1 ? ToDefinition(name, targets) : ToNamePage(name, targets);
    }
    close = m_close;
    return true;
}

NameUses::NameUses(std::size_t names) : m_listed(names) {}

// Takes one run of equal names at a time and holds the lock for that run only. Handing over the
// same (name, line) of a file in two calls counts it twice.
void NameUses::Add(std::uint32_t file, const std::vector<NameUse>& uses) {
    for (std::size_t from = 0; from < uses.size();) {
        const std::uint32_t name = uses[from].name;
        std::size_t to = from;
        while (to < uses.size() && uses[to].name == name) ++to;
        const std::lock_guard lock(m_locks[name % kLocks]);
        Listed& listed = m_listed[name];
        listed.count += to - from;
        for (; from < to; ++from) {
            const Place place{file, uses[from].line};
            if (listed.first.size() == kListedUses) {
                if (!(place < listed.first.back())) continue;
                listed.first.pop_back();
            }
            listed.first.insert(std::upper_bound(listed.first.begin(), listed.first.end(), place), place);
        }
    }
}
