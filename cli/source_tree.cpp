#include "cli/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/arguments.h"

namespace {

std::string WithSlash(std::string path) {
    if (!path.ends_with('/')) path += '/';
    return path;
}

bool SameLetters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void Complain(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "varnim: %s: %s\n", file.c_str(), what.c_str());
}

// Reads the folders below a root, one readdir pass each: the type comes with
// the entry, so only links, sizes and the rare unknown type cost a stat.
class Walker {
public:
    Walker(const Arguments& arguments, bool withSizes, Plan& plan)
        : m_extensions(arguments.extensions), m_withSizes(withSizes), m_plan(plan) {
        m_outputDirKnown = !arguments.outputDir.empty() && ::stat(arguments.outputDir.c_str(), &m_outputDir) == 0;
    }

    // Adds the pages below `relative` ("" or "x/y/") of root `root`.
    void Walk(std::uint32_t root, const std::string& relative) {
        std::string path = m_plan.roots[root].source + relative;
        if (path.size() > 1) path.pop_back();  // the slash; a link in its place is then not followed
        // The root itself may be a link: it was named on purpose.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (relative.empty() ? 0 : O_NOFOLLOW));
        DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!folder) {
            const int openError = errno;
            if (fd >= 0) ::close(fd);
            return Failed(path, openError);
        }
        std::vector<Entry> entries;
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.') continue;  // hidden, and the folder itself and its parent
            Entry found{entry->d_name, false, 0};
            if (Classify(::dirfd(folder), *entry, found)) entries.push_back(std::move(found));
            errno = 0;
        }
        const int readError = errno;
        ::closedir(folder);
        if (readError) return Failed(path, readError);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (auto& entry : entries) {
            if (entry.folder)
                Walk(root, relative + entry.name + '/');
            else
                m_plan.pages.push_back(Page{root, relative + entry.name, entry.size});
        }
    }

private:
    struct Entry {
        std::string name;
        bool folder;
        std::uint64_t size;
    };

    void Failed(const std::string& path, int error) {
        Complain(path, "cannot open: " + std::error_code(error, std::generic_category()).message());
        m_plan.walkFailed = true;
    }

    // Whether the entry is taken, and as what.
    bool Classify(int folder, const dirent& entry, Entry& found) const {
        unsigned char type = entry.d_type;
        struct stat info {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
        }
        if (type == DT_DIR) {
            found.folder = true;
            return !IsOutputDir(folder, entry);
        }
        if ((type != DT_REG && type != DT_LNK) || !Taken(found.name)) return false;
        // A link is taken when it leads to a file; a link to a folder is never followed.
        if (type == DT_LNK || m_withSizes) {
            if (::fstatat(folder, entry.d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
            found.size = static_cast<std::uint64_t>(info.st_size);
        }
        return true;
    }

    bool IsOutputDir(int folder, const dirent& entry) const {
        if (!m_outputDirKnown || entry.d_ino != m_outputDir.st_ino) return false;
        struct stat info {};
        return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == m_outputDir.st_dev &&
               info.st_ino == m_outputDir.st_ino;
    }

    static bool HasExtension(std::string_view name, const std::vector<std::string>& extensions) {
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0) return false;
        const std::string_view extension = name.substr(dot + 1);
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const std::string& listed) { return SameLetters(listed, extension); });
    }

    // Listed, and no page of an earlier run: SOURCE.html or SOURCE.txt, with
    // SOURCE named as a source is, by the list or by default.
    bool Taken(std::string_view name) const {
        if (!HasExtension(name, m_extensions)) return false;
        for (const std::string_view page : {".html", ".txt"}) {
            if (!name.ends_with(page)) continue;
            const std::string_view source = name.substr(0, name.size() - page.size());
            if (HasExtension(source, m_extensions) || HasExtension(source, DefaultExtensions())) return false;
        }
        return true;
    }

    const std::vector<std::string>& m_extensions;
    const bool m_withSizes;
    Plan& m_plan;
    struct stat m_outputDir {};
    bool m_outputDirKnown = false;
};

// A path as one spelling for all the ways to write it: absolute, without "."
// and "..". Links are not resolved.
class PathKey {
public:
    PathKey() : m_here(std::filesystem::current_path()) {}
    std::string operator()(const std::string& path) const { return (m_here / path).lexically_normal().string(); }

private:
    std::filesystem::path m_here;
};

// Names each page that two sources would write; false when there is one.
// Marks the plan ordered when a source is written twice, or is another
// page's output: then only the order given makes sense of the run.
bool CheckPages(const Arguments& arguments, Plan& plan) {
    constexpr std::size_t kIndexPage = SIZE_MAX;
    const PathKey key;
    std::vector<std::pair<std::string, std::size_t>> outputs;
    std::vector<std::string> sources;
    outputs.reserve(plan.pages.size() + 1);
    sources.reserve(plan.pages.size());
    std::size_t standardStreams = 0;  // pages that read standard input or write standard output
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        const Page& page = plan.pages[i];
        const std::string output = OutputOf(plan, page);
        const bool fromInput = IsStandardInput(plan, page);
        standardStreams += fromInput || output == "-";
        if (!fromInput) sources.push_back(key(SourceOf(plan, page)));
        if (output != "-") outputs.emplace_back(key(output), i);
    }
    if (standardStreams > 1) plan.ordered = true;
    if (arguments.index) outputs.emplace_back(key(IndexPath(arguments.outputDir)), kIndexPage);

    std::sort(outputs.begin(), outputs.end());
    std::sort(sources.begin(), sources.end());
    const auto nameOf = [&](std::size_t page) {
        return page == kIndexPage ? std::string("the index") : SourceOf(plan, plan.pages[page]);
    };
    bool clash = false;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (std::binary_search(sources.begin(), sources.end(), outputs[i].first)) plan.ordered = true;
        if (i == 0 || outputs[i].first != outputs[i - 1].first) continue;
        const std::size_t first = outputs[i - 1].second;
        const std::size_t second = outputs[i].second;
        if (second != kIndexPage && key(nameOf(first)) == key(nameOf(second))) {
            plan.ordered = true;  // the same source twice
            continue;
        }
        Complain(OutputOf(plan, plan.pages[first]), "would be written from both " + nameOf(first) + " and " + nameOf(second));
        clash = true;
    }
    if (clash) std::fputs("varnim: nothing written\n", stderr);
    return !clash;
}

}  // namespace

bool IsStandardInput(const Plan& plan, const Page& page) { return plan.roots[page.root].named && page.relative == "-"; }

std::string SourceOf(const Plan& plan, const Page& page) { return plan.roots[page.root].source + page.relative; }

std::string OutputOf(const Plan& plan, const Page& page) {
    const Root& root = plan.roots[page.root];
    return root.named ? root.output : root.output + page.relative + plan.suffix;
}

std::string IndexPath(const std::string& outputDir) { return WithSlash(outputDir) + "index.html"; }

std::string UnderOutputDir(const Plan& plan, const Page& page) { return page.relative + plan.suffix; }

bool MakePlan(const Arguments& arguments, bool withSizes, Plan& plan) {
    plan.suffix = arguments.options.htmlPage ? ".html" : ".txt";
    const std::string outputDir = arguments.outputDir.empty() ? "" : WithSlash(arguments.outputDir);
    Walker walker(arguments, withSizes, plan);
    for (const auto& word : arguments.sources) {
        const auto rootIndex = static_cast<std::uint32_t>(plan.roots.size());
        struct stat info {};
        const bool known = word != "-" && (arguments.recursive || withSizes) && ::stat(word.c_str(), &info) == 0;
        if (arguments.recursive && known && S_ISDIR(info.st_mode)) {
            const std::string folder = WithSlash(word);
            plan.roots.push_back(Root{folder, outputDir.empty() ? folder : outputDir});
            walker.Walk(rootIndex, "");
            continue;
        }
        Page page{rootIndex, word, known && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0};
        Root root;
        if (!arguments.outputFile.empty() || word == "-") {
            root = Root{"", arguments.outputFile.empty() ? "-" : arguments.outputFile, true};
        } else if (!outputDir.empty()) {
            // A file of its own: its page goes straight into the output folder.
            const std::size_t slash = word.rfind('/');
            root = Root{word.substr(0, slash + 1), outputDir};
            page.relative = word.substr(slash + 1);
        }
        plan.roots.push_back(std::move(root));
        plan.pages.push_back(std::move(page));
    }
    return CheckPages(arguments, plan);
}
