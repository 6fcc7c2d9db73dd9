#pragma once
// What a site shows of its names besides the links: a page for each name
// (its definitions, each with its line colored, then its uses by file), and
// at the top of each source's page the names it defines.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/names/ctags_run.h"
#include "cli/names/name_links.h"

class KeywordSet;
struct Markup;

// The lines that define names, read once from their sources, each cut to
// kShownBytes: a name page shows the start of a line, not a generated
// line of megabytes.
class DefinitionLines {
public:
    static constexpr std::size_t kShownBytes = 160;
    // A name's page shows this many of its definitions at most, in the order
    // of sources and lines, and the number of the others: a name defined in
    // thousands of places (a member type's "type") is a word, not a
    // reference, and its page would otherwise run to megabytes (at 50, some 10 KB).
    static constexpr std::size_t kListedDefinitions = 50;

    // The lines of the names that have pages. `sources`: by their numbers.
    // A source that cannot be read, or may not be (swapped since for a link
    // out of its tree), shows no lines.
    DefinitionLines(const NameSiteMap& site, const std::vector<TagSource>& sources, unsigned threads);

    // The line (without its line end), empty if none was read.
    std::string_view Line(std::uint32_t file, std::uint32_t line) const;

private:
    static std::uint64_t Key(std::uint32_t file, std::uint32_t line) { return std::uint64_t{file} << 32 | line; }
    struct Start {
        std::uint64_t key = 0;    // Key(file, line)
        std::size_t begin = 0;  // in m_text, up to the next one's
    };
    std::string m_text;          // the lines, one after another
    std::vector<Start> m_lines;  // by key
    std::vector<std::size_t> m_fileStarts;  // by source, where its lines start in m_lines; and their end
};

// The names each source defines, with their lines, by the source's number;
// in order of line, then name. Sorted on up to `threads` threads.
std::vector<std::vector<NameUse>> DefinedByFile(const NameTable& names, std::size_t files, unsigned threads = 1);

// What the bar of a name's page says: "2 definitions, 15 uses".
std::string NamePageFacts(const NameSiteMap& site, const NameUses& uses, std::uint32_t name);

// The part of a name's page below the site's header, its links from the
// site's top (NamePageHead makes that the page's base).
std::string NamePageBody(const NameSiteMap& site, const NameUses& uses, const DefinitionLines& lines,
                         std::uint32_t name, const Markup& markup, const KeywordSet& keywords);

// The list at the top of the page of source `file` of the names it defines,
// each linked to its line; empty when it defines none.
std::string DefinedNamesList(const NameSiteMap& site, const std::vector<NameUse>& defined);
