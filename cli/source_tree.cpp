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
#include <unordered_set>
#include <utility>

#include "cli/arguments.h"
#include "cli/folder.h"
#include "cli/messages.h"
#include "cli/posix_file.h"
#include "cli/printable_name.h"
#include "convert/convert_file.h"

namespace {

std::string Listed(const std::vector<std::string>& extensions) {
    std::string list;
    for (const auto& extension : extensions) list += (list.empty() ? "" : ",") + extension;
    return list;
}

std::string WithSlash(std::string path) {
    if (!path.ends_with('/')) path += '/';
    return path;
}

constexpr std::string_view kSystemFolders[] = {"/proc", "/sys", "/dev"};

bool SameLetters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Folders whose files a walk never reads, by the device they are on: the
// kernel's and the devices' own (/proc, /sys, /dev), where a file can block
// for ever or hold what no page should show. A folder on the root's device
// is no such folder.
std::vector<dev_t> SystemDevices() {
    std::vector<dev_t> devices;
    struct stat top {};
    if (::stat("/", &top) != 0) return devices;
    for (const std::string_view folder : kSystemFolders) {
        struct stat info {};
        if (::stat(std::string(folder).c_str(), &info) == 0 && info.st_dev != top.st_dev) devices.push_back(info.st_dev);
    }
    return devices;
}

bool IsSystemPath(std::string_view real) {
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&](std::string_view folder) {
        return real == folder || (real.starts_with(folder) && real[folder.size()] == '/');
    });
}

// Reads the folders below a root, one readdir pass each, each opened in its
// parent's descriptor: the type comes with the entry, so only links, sizes
// and the rare unknown type cost a stat.
class Walker {
public:
    Walker(const Arguments& arguments, bool withSizes, Plan& plan)
        : m_extensions(arguments.extensions), m_withSizes(withSizes), m_plan(plan), m_systemDevices(SystemDevices()) {
        m_outputDirKnown = !arguments.outputDir.empty() && ::stat(arguments.outputDir.c_str(), &m_outputDir) == 0;
    }

    // Adds the pages below root `root`; false when its folder cannot be read.
    bool Walk(std::uint32_t root) {
        Root& top = m_plan.roots[root];
        std::string path = top.source;
        if (path.size() > 1) path.pop_back();  // the slash
        Folder folder;
        // The root itself may be a link: it was named on purpose.
        if (const std::error_code why = Folder::Open(path, folder)) {
            Failed(path, why.value());
            return false;
        }
        if (!RealPathOf(folder.Descriptor(), top.realPath) || IsSystemPath(top.realPath) || IsSystemFolder(folder)) {
            LeftOut(path, "a folder of the system, or one whose place is unknown");
            return true;
        }
        WalkFolder(root, folder, "");
        return true;
    }

private:
    struct Entry {
        std::string name;
        bool folder;
        std::uint64_t size;
    };

    bool IsSystemFolder(const Folder& folder) const {
        return std::find(m_systemDevices.begin(), m_systemDevices.end(), folder.Info().st_dev) != m_systemDevices.end();
    }

    // Adds the pages in `folder`, which is `relative` ("" or "x/y/") below root `root`.
    void WalkFolder(std::uint32_t root, const Folder& folder, const std::string& relative) {
        const dev_t device = folder.Info().st_dev;
        if (std::find(m_plan.treeDevices.begin(), m_plan.treeDevices.end(), device) == m_plan.treeDevices.end())
            m_plan.treeDevices.push_back(device);
        const std::string path = m_plan.roots[root].source + relative;
        const int fd = ::fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            const int openError = errno;
            if (fd >= 0) ::close(fd);
            return Failed(path, openError);
        }
        std::vector<Entry> entries;
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;  // hidden, and the folder itself and its parent
            Entry found{entry->d_name, false, 0};
            if (Classify(root, folder, *entry, relative, found)) entries.push_back(std::move(found));
            errno = 0;
        }
        const int readError = errno;
        ::closedir(listing);
        if (readError) return Failed(path, readError);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (auto& entry : entries) {
            if (!entry.folder) {
                m_plan.pages.push_back(Page{root, relative + entry.name, entry.size});
                continue;
            }
            Folder child;
            const std::error_code why = folder.Child(entry.name, false, child);
            if (why == std::errc::too_many_symbolic_link_levels) continue;  // made a link since: never followed
            if (why) {
                Failed(path + entry.name, why.value());
            } else if (IsSystemFolder(child)) {
                LeftOut(path + entry.name, "a folder of the system");
            } else {
                WalkFolder(root, child, relative + entry.name + '/');
            }
        }
    }

    void Failed(const std::string& path, int error) {
        Complain(path, "cannot open: " + std::error_code(error, std::generic_category()).message());
        m_plan.walkFailed = true;
    }

    void LeftOut(const std::string& path, const std::string& why) {
        Complain(path, "left out: " + why);
        ++m_plan.leftOut;
    }

    // Whether the entry is taken, and as what.
    bool Classify(std::uint32_t root, const Folder& folder, const dirent& entry, const std::string& relative,
                  Entry& found) {
        unsigned char type = entry.d_type;
        struct stat info {};
        const int fd = folder.Descriptor();
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
        }
        if (type == DT_DIR) {
            found.folder = true;
            return !IsOutputDir(fd, entry);
        }
        if ((type != DT_REG && type != DT_LNK) || !Taken(found.name)) return false;
        // A link is taken when it leads to a file of the tree; a link to a folder is never followed.
        if (type == DT_LNK || m_withSizes) {
            if (::fstatat(fd, entry.d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
            found.size = static_cast<std::uint64_t>(info.st_size);
        }
        if (type == DT_LNK && !LeadsInto(fd, entry.d_name, m_plan.roots[root].realPath)) {
            LeftOut(m_plan.roots[root].source + relative + entry.d_name, "a link out of the walked tree");
            return false;
        }
        return true;
    }

    static bool LeadsInto(int folder, const char* name, const std::string& realRoot) {
        UniqueFd target;
        target.Reset(::openat(folder, name, O_PATH | O_CLOEXEC));
        std::string real;
        return target && RealPathOf(target.Get(), real) && IsBelow(real, realRoot);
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
        for (const std::string_view page : {OutputSuffix(true), OutputSuffix(false)}) {
            if (!name.ends_with(page)) continue;
            const std::string_view source = name.substr(0, name.size() - page.size());
            if (HasExtension(source, m_extensions) || HasExtension(source, DefaultExtensions())) return false;
        }
        return true;
    }

    const std::vector<std::string>& m_extensions;
    const bool m_withSizes;
    Plan& m_plan;
    const std::vector<dev_t> m_systemDevices;
    struct stat m_outputDir {};
    bool m_outputDirKnown = false;
};

// A path as one spelling for all the ways to write it: absolute, without "."
// and ".." and doubled slashes. Links are not resolved.
class PathKey {
public:
    PathKey() : m_here(std::filesystem::current_path()) {}

    std::string operator()(const std::string& path) const { return (m_here / path).lexically_normal().string(); }

    // The key of `prefix` (empty, or ending in '/') followed by `rest`. The
    // pages of a walk share their prefix, and their rest is plain already.
    std::string operator()(const std::string& prefix, std::string_view rest) {
        if (!IsPlain(rest)) return (*this)(prefix + std::string(rest));
        if (prefix != m_prefix || m_prefixKey.empty()) {
            m_prefix = prefix;
            m_prefixKey = (*this)(prefix.empty() ? "./" : prefix);
            if (!m_prefixKey.ends_with('/')) m_prefixKey += '/';
        }
        return m_prefixKey + std::string(rest);
    }

private:
    // No empty, "." or ".." part.
    static bool IsPlain(std::string_view path) {
        for (std::size_t from = 0;;) {
            const std::size_t slash = path.find('/', from);
            const std::string_view part = path.substr(from, slash - from);
            if (part.empty() || part == "." || part == "..") return false;
            if (slash == std::string_view::npos) return true;
            from = slash + 1;
        }
    }

    std::filesystem::path m_here;
    std::string m_prefix;  // the last prefix asked for, and its key
    std::string m_prefixKey;
};

// Names each page that two sources would write; false when there is one.
// Marks the plan ordered when a source is written twice, or is another
// page's output: then only the order given makes sense of the run. Only the
// hashes of the paths are kept, so that a large tree needs little memory for
// it; paths that share a hash are compared whole.
bool CheckPages(const Arguments& arguments, Plan& plan) {
    constexpr std::size_t kIndexPage = SIZE_MAX;
    PathKey sourceKeys;
    PathKey outputKeys;  // a cache of its own for the outputs' prefixes
    const auto sourceKey = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        return sourceKeys(plan.roots[page.root].source, page.relative);
    };
    // Empty for standard output.
    const auto outputKey = [&](std::size_t i) {
        if (i == kIndexPage) return outputKeys(IndexPath(arguments.outputDir));
        const Page& page = plan.pages[i];
        const Root& root = plan.roots[page.root];
        if (!root.named) return outputKeys(root.output, page.relative + plan.suffix);
        return root.output == "-" ? std::string() : outputKeys(root.output);
    };
    using Hashed = std::pair<std::size_t, std::size_t>;  // hash, page
    const std::hash<std::string> hash;
    std::vector<Hashed> sources;
    std::vector<Hashed> outputs;
    std::size_t standardStreams = 0;  // pages that read standard input or write standard output
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        const bool fromInput = IsStandardInput(plan, plan.pages[i]);
        const std::string output = outputKey(i);
        standardStreams += fromInput || output.empty();
        if (!fromInput) sources.emplace_back(hash(sourceKey(i)), i);
        if (!output.empty()) outputs.emplace_back(hash(output), i);
    }
    if (standardStreams > 1) plan.ordered = true;
    if (arguments.index) outputs.emplace_back(hash(outputKey(kIndexPage)), kIndexPage);
    std::sort(sources.begin(), sources.end());
    std::sort(outputs.begin(), outputs.end());

    const auto nameOf = [&](std::size_t i) { return i == kIndexPage ? std::string("the index") : PrintableName(SourceOf(plan, plan.pages[i])); };
    bool clash = false;
    for (std::size_t at = 0; at < outputs.size(); ++at) {
        const auto [hashed, page] = outputs[at];
        const auto readers = std::equal_range(sources.begin(), sources.end(), Hashed{hashed, 0},
                                              [](const Hashed& a, const Hashed& b) { return a.first < b.first; });
        for (auto reader = readers.first; reader != readers.second; ++reader)
            if (sourceKey(reader->second) == outputKey(page)) plan.ordered = true;
        // The nearest earlier page on the same output, if any.
        for (std::size_t before = at; before-- > 0 && outputs[before].first == hashed;) {
            const std::size_t first = outputs[before].second;
            if (outputKey(first) != outputKey(page)) continue;
            if (page != kIndexPage && sourceKey(first) == sourceKey(page)) {
                plan.ordered = true;  // the same source twice
            } else {
                Complain(OutputOf(plan, plan.pages[first]), "would be written from both " + nameOf(first) + " and " + nameOf(page));
                clash = true;
            }
            break;
        }
    }
    // A page whose name another page needs as a folder.
    std::unordered_set<std::string> folders;
    for (const auto& output : outputs) {
        std::string folder = outputKey(output.second);  // absolute: it has a slash
        do folder.resize(folder.rfind('/'));
        while (!folder.empty() && folders.insert(folder).second);
    }
    for (const auto& [hashed, page] : outputs) {
        if (!folders.contains(outputKey(page))) continue;
        const std::string name = page == kIndexPage ? IndexPath(arguments.outputDir) : OutputOf(plan, plan.pages[page]);
        Complain(name, "would be the page of " + nameOf(page) + " and a folder of other pages");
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

std::vector<std::size_t> FolderBatches(const Plan& plan, std::size_t most) {
    const auto folderOf = [](const Page& page) {
        return std::string_view(page.relative).substr(0, page.relative.rfind('/') + 1);
    };
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= plan.pages.size(); ++i) {
        if (i < plan.pages.size() && i - start < most && plan.pages[i].root == plan.pages[start].root &&
            folderOf(plan.pages[i]) == folderOf(plan.pages[start]))
            continue;
        ends.push_back(i);
        start = i;
    }
    return ends;
}

std::string IndexPath(const std::string& outputDir) { return WithSlash(outputDir) + "index.html"; }

std::string UnderOutputDir(const Plan& plan, const Page& page) { return page.relative + plan.suffix; }

bool MakePlan(const Arguments& arguments, bool withSizes, Plan& plan) {
    plan.suffix = OutputSuffix(arguments.format.options.htmlPage);
    const std::string outputDir = arguments.outputDir.empty() ? "" : WithSlash(arguments.outputDir);
    Walker walker(arguments, withSizes, plan);
    bool walked = true;  // every folder named was read and gave a source
    for (const auto& word : arguments.sources) {
        const auto rootIndex = static_cast<std::uint32_t>(plan.roots.size());
        struct stat info {};
        const bool known = word != "-" && (arguments.recursive || withSizes) && ::stat(word.c_str(), &info) == 0;
        if (arguments.recursive && known && S_ISDIR(info.st_mode)) {
            const std::string folder = WithSlash(word);
            plan.roots.push_back(Root{.source = folder, .output = outputDir.empty() ? folder : outputDir, .walked = true});
            const std::size_t before = plan.pages.size();
            if (!walker.Walk(rootIndex)) {
                walked = false;
            } else if (plan.pages.size() == before) {
                Complain(word, "no source found with the extensions " + Listed(arguments.extensions));
                walked = false;
            }
            continue;
        }
        if (arguments.recursive && !known && word != "-") {
            // A walk of what is not there would publish nothing.
            Complain(word, "cannot open: " + LastError().message());
            walked = false;
            continue;
        }
        Page page{rootIndex, word, known && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0};
        Root root;
        if (!arguments.outputFile.empty() || word == "-") {
            root = Root{.source = "", .output = arguments.outputFile.empty() ? "-" : arguments.outputFile, .named = true};
        } else if (!outputDir.empty()) {
            // A file of its own: its page goes straight into the output folder.
            const std::size_t slash = word.rfind('/');
            root = Root{.source = word.substr(0, slash + 1), .output = outputDir};
            page.relative = word.substr(slash + 1);
        }
        plan.roots.push_back(std::move(root));
        plan.pages.push_back(std::move(page));
    }
    if (!walked) {
        std::fputs("varnim: nothing written\n", stderr);
        return false;
    }
    return CheckPages(arguments, plan);
}
