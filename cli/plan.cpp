#include "cli/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "cli/messages.h"
#include "cli/printable_name.h"
#include "cli/standard_stream.h"
#include "convert/output_name.h"
#include "file/posix_file.h"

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
bool CheckPages(const PlanRequest& request, Plan& plan) {
    constexpr std::size_t kIndexPage = SIZE_MAX;
    PathKey sourceKeys;
    PathKey outputKeys;  // a cache of its own for the outputs' prefixes
    const auto sourceKey = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        return sourceKeys(plan.roots[page.root].source, page.relative);
    };
    // Empty for standard output.
    const auto outputKey = [&](std::size_t i) {
        if (i == kIndexPage) return outputKeys(IndexPath(request.outputDir));
        const Page& page = plan.pages[i];
        const Root& root = plan.roots[page.root];
        if (!root.named) return outputKeys(root.output, page.relative + plan.suffix);
        return IsStandardStream(root.output) ? std::string() : outputKeys(root.output);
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
    if (request.index) outputs.emplace_back(hash(outputKey(kIndexPage)), kIndexPage);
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
        const std::string name = page == kIndexPage ? IndexPath(request.outputDir) : OutputOf(plan, plan.pages[page]);
        Complain(name, "would be the page of " + nameOf(page) + " and a folder of other pages");
        clash = true;
    }
    if (clash) std::fputs("varnim: nothing written\n", stderr);
    return !clash;
}

}  // namespace

bool IsStandardInput(const Plan& plan, const Page& page) {
    return plan.roots[page.root].named && IsStandardStream(page.relative);
}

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

bool MakePlan(const PlanRequest& request, Plan& plan) {
    plan.suffix = OutputSuffix(request.htmlPages);
    const std::string outputDir = request.outputDir.empty() ? "" : WithSlash(request.outputDir);
    const SourceWalk walk(request.extensions, request.outputDir, request.excludes, request.sizes);
    bool walked = true;  // every folder named was read and gave a source
    for (const auto& word : request.sources) {
        const auto rootIndex = static_cast<std::uint32_t>(plan.roots.size());
        struct stat info {};
        const bool found = !IsStandardStream(word) && ::stat(word.c_str(), &info) == 0;
        if (request.recursive && found && S_ISDIR(info.st_mode)) {
            const std::string folder = WithSlash(word);
            const std::size_t before = plan.pages.size();
            SourceWalk::Result result = walk.Walk(folder, [&](FoundSource&& source) {
                plan.pages.push_back(Page{std::move(source), rootIndex, true});
            });
            plan.walkFailed |= !result.whole;
            plan.leftOut += result.leftOut;
            if (result.bounds.realPath.empty()) {
                walked = false;
            } else if (plan.pages.size() == before) {
                Complain(word, "no source found with the extensions " + Listed(request.extensions));
                walked = false;
            }
            plan.roots.push_back(Root{folder, outputDir.empty() ? folder : outputDir, false, std::move(result.bounds)});
            continue;
        }
        if (request.recursive && !found && !IsStandardStream(word)) {
            // A walk of what is not there would publish nothing.
            Complain(word, "cannot open: " + LastError().message());
            walked = false;
            continue;
        }
        Page page{{word, found && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0, IdOf(info)},
                  rootIndex, found};
        Root root;
        if (!request.outputFile.empty() || IsStandardStream(word)) {
            root = Root{"", request.outputFile.empty() ? std::string(kStandardStream) : request.outputFile, true};
        } else if (!outputDir.empty()) {
            // A file of its own: its page goes straight into the output folder.
            const std::size_t slash = word.rfind('/');
            root = Root{word.substr(0, slash + 1), outputDir};
            page.relative = word.substr(slash + 1);
        }
        plan.roots.push_back(std::move(root));
        plan.pages.push_back(std::move(page));
    }
    if (!walked) {
        std::fputs("varnim: nothing written\n", stderr);
        return false;
    }
    return CheckPages(request, plan);
}
