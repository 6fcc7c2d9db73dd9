#pragma once
// Where a site's names lead, and the links that a page puts on them: a name
// defined once leads to its line, a name defined more than once to its own
// page, and so does the definition itself, where a reader looks for uses.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/names/name_table.h"
#include "convert/byte_blocks.h"
#include "convert/emitter.h"
#include "convert/word_links.h"

// The page of a name, below the site's own folder: "n/SS/NAME.html", SS two
// hex digits of the hash of the name in small letters, so that no folder
// holds more than about a 256th of the names and names that differ only in
// case meet in one (where NameSiteMap keeps them apart); a name over 200
// bytes is cut there and ends with its whole hash; no page is called
// "index.html". Links to these pages are on most words of a tree: the path
// is kept short.
std::string NamePagePath(std::string_view name);
// SS as a number, below kNamePageFolders.
inline constexpr unsigned kNamePageFolders = 256;
unsigned NamePageFolder(std::string_view name);

// The URL of the page `to` from the page `from`, both below the site's top:
// only the folders they do not share climbed and named.
std::string RelativeUrl(std::string_view from, std::string_view to);

struct NameUse {
    std::uint32_t name = 0;
    std::uint32_t line = 0;
    auto operator<=>(const NameUse&) const = default;
};

// The uses of every name, gathered from sources as they are read, in any
// order and from any thread: the number of lines that use each, and the
// first kListedUses of them in the order of sources and lines.
class NameUses {
public:
    // A name page lists this many uses at most, so that it stays below
    // about 10 KB and opens at once, and the site of a tree of millions of
    // uses stays a few times its sources; the number of the others is given.
    static constexpr std::size_t kListedUses = 200;

    struct Place {
        std::uint32_t file = 0;
        std::uint32_t line = 0;
        auto operator<=>(const Place&) const = default;
    };
    struct Listed {
        std::uint64_t count = 0;
        std::vector<Place> first;  // sorted
    };

    explicit NameUses(std::size_t names);

    // `uses` in order of name, each (name, line) once.
    void Add(std::uint32_t file, const std::vector<NameUse>& uses);
    const Listed& Of(std::uint32_t name) const { return m_listed[name]; }

private:
    static constexpr std::size_t kLocks = 64;
    std::vector<Listed> m_listed;
    std::mutex m_locks[kLocks];  // of the names whose number leaves that remainder
};

// What a word of code is to the names: none of them, a use of one, or one
// where it is defined. The header name of an #include line, which has its
// own link, is none.
enum class NameRole { none, use, definition };
// The name that a word of code is, when it may be linked.
std::optional<std::uint32_t> LinkableName(const NameTable& names, std::string_view before, std::string_view word);
NameRole RoleOf(const NameTable& names, std::uint32_t file, std::string_view before, std::string_view word,
                std::size_t line, std::uint32_t& name);

// Calls `found(name, line)` for each word of `bytes` that is a defined name,
// wherever it is: in code, comments, strings, grey regions. A word is a run
// of the bytes that make the engine's words, as long as a linked one may be,
// so that these are all the words the engine may link and some more. `bytes` start line `line` and
// must have NameTable::kPadding readable bytes after their end. Returns the
// line they end on.
template <class Found>
std::uint32_t ForEachName(const NameTable& names, std::string_view bytes, std::uint32_t line, Found found) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (!IsWordByte(byte)) {
            line += byte == '\n';
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < bytes.size() && IsWordByte(static_cast<unsigned char>(bytes[at]))) ++at;
        if (at - begin > WordLinks::kLongestWord) continue;
        if (const std::optional<std::uint32_t> name = names.FindPadded(bytes.substr(begin, at - begin))) found(*name, line);
    }
    return line;
}

// The uses of names that one source's words are found to be.
class UseList {
public:
    void Note(std::uint32_t name, std::size_t line);
    std::size_t Size() const { return m_uses.size(); }
    // Each name's lines in this source, once each, in order of name and line.
    std::vector<NameUse> Take();

private:
    std::vector<NameUse> m_uses;
};

// Records the uses of the names in one source, handing them to `add` a
// batch at a time, each batch whole lines (as UseList::Take gives them), so
// that a source of millions of uses holds a few thousand at once.
class NameUseRecorder final : public WordLinks {
public:
    using Add = std::function<void(const std::vector<NameUse>& uses)>;
    NameUseRecorder(const NameTable& names, std::uint32_t file, Add add)
        : m_names(names), m_file(file), m_add(std::move(add)) {}

    // Records, links nothing.
    bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) override;

    // Hands over the uses not handed over yet.
    void Finish() { m_add(m_uses.Take()); }

private:
    static constexpr std::size_t kBatch = 1 << 14;

    const NameTable& m_names;
    const std::uint32_t m_file;
    const Add m_add;
    UseList m_uses;
    std::size_t m_line = 0;  // of the last use noted
};

// The pages of a site with names, as paths below its top. A name has a page
// when a link may lead to it: when it is used, or defined more than once on
// a page with links (a definition leads to its name's page). A page of one
// definition and no use would only repeat the line it is linked from; the
// register names of a generated header of megabytes, defined in several
// such headers and used nowhere, would be pages that nothing leads to.
class NameSiteMap {
public:
    // `used`: by name, whether it occurs anywhere but where it is defined
    // (ForEachName; a name in a comment too). `linked`: by source, whether
    // its page has links. `sources`: each source's path below the top, by
    // its number; its page is that path with ".html". `ownFolder`: the
    // site's own folder ("x/"). Made on up to `threads` threads.
    NameSiteMap(const NameTable& names, const std::vector<bool>& used, const std::vector<bool>& linked,
                std::vector<std::string> sources, const std::string& ownFolder, unsigned threads = 1);

    const NameTable& Names() const { return m_names; }
    std::size_t Sources() const { return m_sources.size(); }
    const std::string& Source(std::uint32_t file) const { return m_sources[file]; }
    const std::string& SourcePage(std::uint32_t file) const { return m_sourcePages[file]; }
    // As a name page shows them: the URL of the page from the top, and the source's path as HTML text.
    const std::string& SourcePageUrl(std::uint32_t file) const { return m_sourcePageUrls[file]; }
    const std::string& SourceText(std::uint32_t file) const { return m_sourceTexts[file]; }
    bool HasPage(std::uint32_t name) const { return m_pageNumbers[name] != 0; }
    std::string NamePage(std::uint32_t name) const;
    bool Linked(std::uint32_t file) const { return m_linked[file]; }

private:
    const NameTable& m_names;
    std::vector<std::string> m_sources;
    std::vector<std::string> m_sourcePages;
    std::vector<std::string> m_sourcePageUrls;
    std::vector<std::string> m_sourceTexts;
    std::vector<bool> m_linked;
    // By name, 0: no page; 1: NamePagePath's; N: its path with ".N-1" before
    // ".html". Paths are made when asked for: millions of them would be
    // hundreds of megabytes.
    std::vector<std::uint32_t> m_pageNumbers;
    std::string m_ownFolder;
};

// The links of one source's page: a name defined once leads to its line, a
// name defined more than once to its page, and so does the definition
// itself, where a reader looks for uses.
class PageNameLinks final : public WordLinks {
public:
    PageNameLinks(const NameSiteMap& site, std::uint32_t file);

    // Links, and records the uses.
    bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) override;
    std::vector<NameUse> TakeUses() { return m_uses.Take(); }

private:
    // What a page's links on a name lead to, each made when first needed.
    struct Targets {
        Text toDefinition;  // for a name defined once
        Text toNamePage;    // for a name with a page
        bool definedHere = false;  // in this source: only then may a word be its definition
    };
    Targets& TargetsOf(std::uint32_t name);
    Text LinkTo(const std::string& url);
    const Text& ToNamePage(std::uint32_t name, Targets& targets);
    const Text& ToDefinition(std::uint32_t name, Targets& targets);

    const NameSiteMap& m_site;
    const std::uint32_t m_file;
    TextStore m_store;
    Text m_close;
    std::unordered_map<std::uint32_t, Targets> m_targets;
    UseList m_uses;
};
