#pragma once
// The pages of a site that are not a source's lines: each folder's page, the
// top one naming what was published, and the slim header above every
// source's lines. Every link is relative, so that the site works from disk
// and from any server path alike.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Where the site keeps its own files, below its top; no walk enters it.
inline constexpr std::string_view kSiteFolder = ".varnim/";

// Sources over this size are shown without colors: their pages keep every
// line and anchor, and load fast (the Linux kernel's 24 MB header in under 2 s).
inline constexpr std::uint64_t kPlainPageBytes = 512 << 10;

struct SiteSource {
    std::string path;  // below the site's top, '/' between folders
    std::uint64_t size = 0;
    std::uint64_t lines = 0;
};

struct SiteFolder {
    std::vector<std::string> folders;  // the names of its sub-folders, sorted
    std::vector<std::size_t> sources;  // of the tree's, sorted by name
    std::uint64_t files = 0;           // below it, at any depth
    std::uint64_t size = 0;
    std::uint64_t lines = 0;
};

// The folders of a site, each "" (the top) or "a/b/", and their sources.
class SiteTree {
public:
    explicit SiteTree(std::vector<SiteSource> sources);

    const std::vector<SiteSource>& Sources() const { return m_sources; }
    const std::map<std::string, SiteFolder>& Folders() const { return m_folders; }

private:
    std::vector<SiteSource> m_sources;
    std::map<std::string, SiteFolder> m_folders;
};

// What every page of one site says alike.
struct SiteHeading {
    std::string topName;                // the top's name in each breadcrumb
    std::vector<std::string> published; // the SOURCE words, as given
};

// "../" once for each folder of `path` (a source's or a folder's, "a/b/").
std::string UpFrom(std::string_view path);

// The page of `folder` ("" or "a/b/"): its sub-folders first, then its
// sources, each with its size and lines. The top's names what was published.
std::string FolderPage(const SiteTree& tree, const std::string& folder, const SiteHeading& heading);

// What comes before the lines of the page of `source`; `charset` empty declares none.
std::string SourcePageHead(const SiteSource& source, const SiteHeading& heading, std::string_view charset,
                           std::string_view lineEnd);
std::string SourcePageFoot(std::string_view lineEnd);

// What comes before the body of the page of the name `name`, at `path`
// below the site's top: the bar leads to the top, with `facts`; the title is
// the name; the page's base is the top. NamePageFoot after the body.
std::string NamePageHead(std::string_view path, std::string_view name, const std::string& facts,
                         const SiteHeading& heading);
std::string NamePageFoot();

// Hands `write` the page's lines (each ending in a line feed) in one <pre> block.
void WriteCode(std::string_view lines, std::string_view lineEnd, const std::function<void(std::string_view)>& write);

// "1,234,567".
std::string Grouped(std::uint64_t value);
// "512 bytes", "4.5 KiB", "1.1 GiB".
std::string SizeText(std::uint64_t bytes);
