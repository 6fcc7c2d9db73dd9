/*
 * Turns the table of names into HTML: the body and the figures of a name's page, and the list of
 * defined names for the top of a source's page. The DefinitionLines constructor gathers the line
 * numbers that name pages will show, reads them from the sources on several threads and packs them
 * into one string with a sorted index. It must be complete before NamePageBody runs, which looks
 * up a line for each definition it lists. DefinedByFile turns the table round, from names to
 * sources, and DefinedNamesList renders one source's share of that.
 */
#include "cli/names/name_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <numeric>

#include "cli/convert_page.h"
#include "cli/index_page.h"
#include "cli/input_file.h"
#include "cli/jobs.h"
#include "convert/color_line.h"
#include "convert/document_style.h"
#include "file/line_buffer.h"

namespace {

// Lines of a source, one after another in `text`, each line's number with
// where it ends there.
struct SomeLines {
    std::string text;
    std::vector<std::pair<std::uint32_t, std::size_t>> ends;
};

// The lines `wanted` (sorted, from 1) of `source`, each cut to kShownBytes.
SomeLines ReadLines(const TagSource& source, const std::vector<std::uint32_t>& wanted) {
    // Stays empty when nothing is wanted, in which case the source is not even opened, or when the
    // opening fails.
    SomeLines lines;
    // As its page reads it: a fifo, a device or a link out of the tree swapped in since is not opened.
    InputFile file;
    if (wanted.empty() || !OpenAsAPageReads(file, source.path, source.bounds)) return lines;
    std::string& text = lines.text;
    std::uint32_t line = 1;
    auto next = wanted.begin();
    std::size_t begin = 0;  // of the line in `text`
    const auto keep = [&] {
        // Closes the wanted line at `next`: its bytes are in `text` already, so the size of `text`
        // is its end and the begin of the line after it. Callers must have made sure that `next`
        // is not at the end.
        lines.ends.emplace_back(line, text.size());
        begin = text.size();
        ++next;
    };
    char buffer[1 << 16];
    // Stops as soon as the last wanted line is complete, so a long source is read no further than
    // its last shown definition.
    for (off_t offset = 0; next != wanted.end();) {
        const ssize_t taken = ::pread(file.Descriptor(), buffer, sizeof buffer, offset);
        // An interrupted read is tried again at the same offset. Another error leaves `got` at 0
        // and so ends the loop like the end of the file, with the lines kept so far.
        if (taken < 0 && errno == EINTR) continue;
        const std::size_t got = taken > 0 ? static_cast<std::size_t>(taken) : 0;
        offset += static_cast<off_t>(got);
        for (std::size_t at = 0; at < got && next != wanted.end();) {
            const auto* const lineFeed = static_cast<const char*>(std::memchr(buffer + at, '\n', got - at));
            const std::size_t end = lineFeed ? static_cast<std::size_t>(lineFeed - buffer) : got;
            // A line may come in several buffers, so the limit counts what is already kept of it.
            // With 100 bytes from the last buffer and 200 in this one, min(200, 160 - 100) appends
            // 60; after that the difference is 0, and it cannot wrap, since no append goes past
            // the limit.
            if (line == *next) text.append(buffer + at, std::min(end - at, DefinitionLines::kShownBytes - (text.size() - begin)));
            // The line goes on in the next buffer, so `line` must not advance yet.
            if (!lineFeed) break;
            if (line == *next) {
                // The size check keeps an empty line from taking a carriage return off the line
                // before it, whose end is already noted.
                if (text.size() > begin && text.back() == '\r') text.pop_back();
                keep();
            }
            ++line;
            at = end + 1;
        }
        if (got == 0) break;
    }
    if (next != wanted.end() && line == *next && text.size() > begin) keep();
    return lines;
}

// Appends `line` colored alone, as if no comment or string were open before it.
void AppendColored(std::string& out, std::string_view line, const Markup& markup, const KeywordSet& keywords) {
    // A thread's buffers serve each line of its pages.
    thread_local std::string t_padded;
    thread_local std::vector<char> t_buffer(4096);
    // The view passed on covers the line's own bytes, while the spaces keep kSlack more bytes
    // readable behind it.
    t_padded.assign(line).append(LineBuffer::kSlack, ' ');
    PageBuffer page(t_buffer, [&out](std::string_view bytes) { out += bytes; });
    {
        // The colorer is new for each line, so no state carries over, and it is gone before Drain,
        // so that whatever its end may still put into `page` gets out too.
        LineColorer colorer(markup, keywords, page);
        colorer.ColorLine(std::string_view(t_padded).substr(0, line.size()));
    }
    page.Drain();
}

std::string Count(std::uint64_t value, std::string_view one, std::string_view many) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits is left: for 1234567 at i = 1 (6 left) and
        // i = 4 (3 left), giving 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + " " + std::string(value == 1 ? one : many);
}

// What a name's page says of the `all - listed` it leaves out.
std::string More(std::uint64_t all, std::uint64_t listed, std::string_view one, std::string_view many) {
    // `listed` must not exceed `all`, as the difference is unsigned. With 73 and 50 the text says
    // that the first 50 are listed and 23 more are not.
    if (all == listed) return {};
    return "<p class=more>The first " + Count(listed, one, many) + " are listed here; " +
           Count(all - listed, "more is", "more are") + " not, so that the page stays small and quick to open.</p>\n";
}

}  // namespace

DefinitionLines::DefinitionLines(const NameSiteMap& site, const std::vector<TagSource>& sources, unsigned threads) {
    const NameTable& names = site.Names();
    std::vector<std::vector<std::uint32_t>> wanted(sources.size());
    // The same limit as in NamePageBody, over the same order, so that each line a page looks up
    // has been asked for here. The minimum is needed because a span's first() must not be given
    // more than its size.
    for (std::uint32_t id = 0; id < names.Size(); ++id)
        if (site.HasPage(id))
            for (const Definition& definition : names.Definitions(id).first(
                 std::min(names.Definitions(id).size(), kListedDefinitions)))
            wanted[definition.file].push_back(definition.line);
    std::vector<std::size_t> ends(sources.size());
    // The ends 1, 2, 3 and so on make each source a batch of its own.
    std::iota(ends.begin(), ends.end(), 1);
    std::vector<SomeLines> read(sources.size());
    RunJobs(
        ends, threads,
        [&](std::size_t file) {
            std::sort(wanted[file].begin(), wanted[file].end());
            wanted[file].erase(std::unique(wanted[file].begin(), wanted[file].end()), wanted[file].end());
            try {
                // Each job touches just its own source's elements of `wanted` and `read`, so no
                // lock is needed.
                read[file] = ReadLines(sources[file], wanted[file]);
            } catch (const std::bad_alloc&) {
                read[file] = {};  // shown without its lines
            }
        },
        [&](std::size_t file) {
            // This step appends to shared members, so it has to run for one source at a time and
            // in order of their numbers: m_fileStarts is indexed by source, and the keys must rise
            // for the binary search in Line.
            m_fileStarts.push_back(m_lines.size());
            std::size_t begin = 0;
            for (const auto& [line, end] : read[file].ends) {
                // The start is taken before the text is appended. With 100 bytes in m_text, lines
                // of 10 and 4 bytes start at 100 and 110.
                m_lines.push_back({Key(static_cast<std::uint32_t>(file), line), m_text.size()});
                m_text.append(read[file].text, begin, end - begin);
                begin = end;
            }
            read[file] = {};
        });
    // One more entry than there are sources, so that the last source's range has an end too.
    m_fileStarts.push_back(m_lines.size());
}

// The view points into m_text and is good as long as this object lives. An empty line and one that
// was not read look the same to the caller.
std::string_view DefinitionLines::Line(std::uint32_t file, std::uint32_t line) const {
    // Looked for among the lines of its source alone: a few, where all would take a cache miss a step.
    if (std::size_t{file} + 1 >= m_fileStarts.size()) return {};
    const auto first = m_lines.begin() + static_cast<std::ptrdiff_t>(m_fileStarts[file]);
    const auto last = m_lines.begin() + static_cast<std::ptrdiff_t>(m_fileStarts[file + 1]);
    const auto found = std::lower_bound(first, last, Key(file, line), [](const Start& start, std::uint64_t key) { return start.key < key; });
    // The search gives the first key not below the wanted one, which may be a later line of the
    // source, hence the second test.
    if (found == last || found->key != Key(file, line)) return {};
    // The next start may belong to the next source; that is still the right end, as the texts
    // follow each other without gaps.
    const std::size_t end = found + 1 == m_lines.end() ? m_text.size() : (found + 1)->begin;
    return std::string_view(m_text).substr(found->begin, end - found->begin);
}

std::vector<std::vector<NameUse>> DefinedByFile(const NameTable& names, std::size_t files, unsigned threads) {
    // Names are walked by id and a name's definitions in table order, so several definitions of
    // one name at one line arrive at their source's list one after another. Comparing with the
    // list's last entry is thus enough to keep one of them.
    std::vector<std::vector<NameUse>> defined(files);
    for (std::uint32_t id = 0; id < names.Size(); ++id)
        for (const Definition& definition : names.Definitions(id))
            if (defined[definition.file].empty() || defined[definition.file].back() != NameUse{id, definition.line})
                defined[definition.file].push_back({id, definition.line});
    ForEachJob(files, threads, [&](std::size_t file) {
        // The walk left the list in order of names. Ids follow byte order, so names on one line
        // end up sorted by their bytes.
        std::sort(defined[file].begin(), defined[file].end(), [](const NameUse& a, const NameUse& b) {
            return a.line != b.line ? a.line < b.line : a.name < b.name;
        });
    });
    return defined;
}

std::string NamePageFacts(const NameSiteMap& site, const NameUses& uses, std::uint32_t name) {
    return Count(site.Names().Definitions(name).size(), "definition", "definitions") + ", " +
           Count(uses.Of(name).count, "use", "uses");
}

std::string NamePageBody(const NameSiteMap& site, const NameUses& uses, const DefinitionLines& lines,
                         std::uint32_t name, const Markup& markup, const KeywordSet& keywords) {
    const NameTable& names = site.Names();
    std::string body;
    // Opens the link to a line, from the top (the page's base).
    const auto lineLink = [&](std::uint32_t file, std::uint32_t line) -> std::string& {
        // The URL stands without quotes, so it must hold no space or ">". Returning `body` lets
        // the caller chain the link's text and the closing tag.
        return body.append("<a href=").append(site.SourcePageUrl(file)).append("#L").append(std::to_string(line)).append(">");
    };

    const auto all = names.Definitions(name);
    const auto listed = all.first(std::min(all.size(), DefinitionLines::kListedDefinitions));
    body.append("<h2>").append(Count(all.size(), "definition", "definitions")).append("</h2>\n<pre class=definitions>\n");
    for (const Definition& definition : listed) {
        lineLink(definition.file, definition.line)
            .append(site.SourceText(definition.file))
            .append(":")
            .append(std::to_string(definition.line))
            .append("</a> <i>")
            .append(KindText(definition.kind))
            .append("</i> ");
        // If the line was not read, the row still has its link and kind.
        AppendColored(body, lines.Line(definition.file, definition.line), markup, keywords);
        body += '\n';
    }
    body.append("</pre>\n").append(More(all.size(), listed.size(), "definition", "definitions"));

    const NameUses::Listed& used = uses.Of(name);
    body.append("<h2>").append(Count(used.count, "use", "uses")).append("</h2>\n");
    // The inner loop does the stepping: it takes at least one use and goes on while the file stays
    // the same. Uses in files 3, 3, 7 make two headings; a file's uses must lie together, or it
    // would get a second heading.
    for (std::size_t at = 0; at < used.first.size();) {
        const std::uint32_t file = used.first[at].file;
        body.append("<h3><a href=").append(site.SourcePageUrl(file)).append(">").append(site.SourceText(file)).append("</a></h3>\n<p class=uses>");
        for (bool first = true; at < used.first.size() && used.first[at].file == file; ++at, first = false) {
            if (!first) body += ' ';
            lineLink(file, used.first[at].line).append(std::to_string(used.first[at].line)).append("</a>");
        }
        body.append("</p>\n");
    }
    // `count` holds all uses, `first` the ones kept for listing, so the difference is what the
    // note reports.
    return body.append(More(used.count, used.first.size(), "use", "uses"));
}

std::string DefinedNamesList(const NameSiteMap& site, const std::vector<NameUse>& defined) {
    if (defined.empty()) return {};
    // Up to 20 names the list starts open; from 21 on it is folded, so that it does not push the
    // source down the page.
    std::string list = "<details class=defines" + std::string(defined.size() <= 20 ? " open" : "") + "><summary>Defines " +
                       Count(defined.size(), "name", "names") + "</summary>";
    // The links are bare fragments, as the list stands on the page of the source itself. Names are
    // escaped, since one like operator< would break the markup.
    for (const NameUse& name : defined)
        list += " <a href=#L" + std::to_string(name.line) + ">" + HtmlText(site.Names().Name(name.name)) + "</a>";
    return list + "</details>\n";
}
