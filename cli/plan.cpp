#include "cli/plan.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "cli/jobs.h"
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

    // The key of `prefix` (empty, or ending in '/') followed by `rest` and
    // `suffix`, valid until the next call. The pages of a walk share their
    // prefix, and their rest is plain already.
    const std::string& operator()(const std::string& prefix, std::string_view rest, std::string_view suffix = {}) {
        if (!IsPlain(rest)) return m_key = (*this)(prefix + std::string(rest) + std::string(suffix));
        if (prefix != m_prefix || m_prefixKey.empty()) {
            m_prefix = prefix;
            m_prefixKey = (*this)(prefix.empty() ? "./" : prefix);
            if (!m_prefixKey.ends_with('/')) m_prefixKey += '/';
        }
        m_key.assign(m_prefixKey).append(rest).append(suffix);
        return m_key;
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
    std::string m_key;  // the last key made from a prefix
};

// The `member` lists of `parts` one after another, copied on the threads
// into memory first touched there.
template <typename Part, typename Item>
std::vector<Item> Joined(const std::vector<Part>& parts, std::vector<Item> Part::*member, unsigned threads) {
    std::vector<std::size_t> starts(parts.size() + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) starts[i + 1] = starts[i] + (parts[i].*member).size();
    std::vector<Item> joined;
    ResizeOnThreads(joined, starts.back(), threads);
    ForEachJob(parts.size(), threads, [&](std::size_t i) {
        std::copy((parts[i].*member).begin(), (parts[i].*member).end(), joined.begin() + static_cast<std::ptrdiff_t>(starts[i]));
    });
    return joined;
}

// Names each page that two sources would write; false when there is one.
// Marks the plan ordered when a source is written twice, or is another
// page's output: then only the order given makes sense of the run. Only the
// hashes of the paths are kept, so that a large tree needs little memory for
// it; paths that share a hash are compared whole.
bool CheckPages(const PlanRequest& request, Plan& plan) {
    constexpr std::size_t kIndexPage = SIZE_MAX;
    const auto sourceKeyIn = [&](PathKey& keys, std::size_t i) -> std::string {
        const Page& page = plan.pages[i];
        return keys(plan.roots[page.root].source, page.relative);
    };
    // Empty for standard output.
    const auto outputKeyIn = [&](PathKey& keys, std::size_t i) -> std::string {
        if (i == kIndexPage) return keys(IndexPath(request.outputDir));
        const Page& page = plan.pages[i];
        const Root& root = plan.roots[page.root];
        if (!root.named) return keys(root.output, page.relative, plan.suffix);
        return IsStandardStream(root.output) ? std::string() : keys(root.output);
    };
    PathKey sourceKeys;
    PathKey outputKeys;  // a cache of its own for the outputs' prefixes
    const auto sourceKey = [&](std::size_t i) { return sourceKeyIn(sourceKeys, i); };
    const auto outputKey = [&](std::size_t i) { return outputKeyIn(outputKeys, i); };
    using Hashed = std::pair<std::size_t, std::size_t>;  // hash, page
    const std::hash<std::string_view> hash;
    // The pages' hashes, found on several threads, a share of the pages each.
    struct Share {
        std::vector<Hashed> sources;
        std::vector<Hashed> outputs;
        std::vector<std::size_t> folders;  // the hashes of the folders that hold the outputs
        std::string lastFolder;            // of the output before, whose folders are counted
        std::size_t standardStreams = 0;   // pages that read standard input or write standard output

        void AddOutput(std::string_view output, std::size_t i) {
            outputs.emplace_back(std::hash<std::string_view>()(output), i);
            // Every folder on the way up, from the first output in a folder.
            const std::string_view folder = output.substr(0, output.rfind('/'));
            if (folder == lastFolder) return;
            lastFolder = folder;
            for (std::size_t end = folder.size(); end != 0 && end != std::string_view::npos; end = folder.rfind('/', end - 1))
                folders.push_back(std::hash<std::string_view>()(folder.substr(0, end)));
        }
    };
    constexpr std::size_t kPagesAShare = 4096;
    const std::size_t count = plan.pages.size();
    std::vector<Share> shares(std::clamp<std::size_t>(count / kPagesAShare, 1, std::max(request.threads, 1u)));
    ForEachJob(shares.size(), request.threads, [&](std::size_t number) {
        Share& share = shares[number];
        PathKey sourcesHere;
        PathKey outputsHere;
        const std::size_t first = count * number / shares.size();
        const std::size_t end = count * (number + 1) / shares.size();
        share.sources.reserve(end - first);
        share.outputs.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) {
            const Page& page = plan.pages[i];
            const Root& root = plan.roots[page.root];
            const bool fromInput = IsStandardInput(plan, page);
            // The walk's pages' keys as views of their key makers', for their hashes alone.
            std::string named;
            const std::string_view output =
                root.named ? std::string_view(named = outputKeyIn(outputsHere, i)) : outputsHere(root.output, page.relative, plan.suffix);
            share.standardStreams += fromInput || output.empty();
            if (!fromInput) share.sources.emplace_back(hash(sourcesHere(root.source, page.relative)), i);
            if (!output.empty()) share.AddOutput(output, i);
        }
    });
    if (request.index) shares.back().AddOutput(outputKey(kIndexPage), kIndexPage);
    std::vector<Hashed> sources = Joined(shares, &Share::sources, request.threads);
    std::vector<Hashed> outputs = Joined(shares, &Share::outputs, request.threads);
    std::vector<std::size_t> folders = Joined(shares, &Share::folders, request.threads);
    std::size_t standardStreams = 0;
    for (const Share& share : shares) standardStreams += share.standardStreams;
    if (standardStreams > 1) plan.ordered = true;
    // In the pages' order already: sorted by their hashes alone, those of one hash stay so.
    // The three at once.
    ForEachJob(3, request.threads, [&](std::size_t list) {
        const auto first = [](const Hashed& item) { return item.first; };
        if (list == 0) SortByHash(sources, first);
        if (list == 1) SortByHash(outputs, first);
        if (list == 2) SortByHash(folders, [](std::size_t item) { return item; });
    });

    const auto nameOf = [&](std::size_t i) { return i == kIndexPage ? std::string("the index") : PrintableName(SourceOf(plan, plan.pages[i])); };
    bool clash = false;
    // Both sorted by hash: the sources of an output's hash are met walking along.
    auto readers = sources.begin();
    for (std::size_t at = 0; at < outputs.size(); ++at) {
        const auto [hashed, page] = outputs[at];
        while (readers != sources.end() && readers->first < hashed) ++readers;
        for (auto reader = readers; reader != sources.end() && reader->first == hashed; ++reader)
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
    // A page whose name another page needs as a folder: its hash among the
    // folders', then the paths compared whole.
    const auto holdsOthers = [&](const std::string& folder) {
        return std::any_of(outputs.begin(), outputs.end(), [&](const Hashed& other) {
            const std::string key = outputKey(other.second);
            return key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/';
        });
    };
    auto folder = folders.begin();
    for (const auto& [hashed, page] : outputs) {
        while (folder != folders.end() && *folder < hashed) ++folder;
        if (folder == folders.end() || *folder != hashed || !holdsOthers(outputKey(page))) continue;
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
    // A page in the folder `folder`: its path goes on from there with a name alone.
    const auto isIn = [](const Page& page, std::string_view folder) {
        const std::string_view path = page.relative;
        return path.starts_with(folder) && path.find('/', folder.size()) == std::string_view::npos;
    };
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    std::string_view startFolder = plan.pages.empty() ? std::string_view() : folderOf(plan.pages[0]);
    for (std::size_t i = 1; i <= plan.pages.size(); ++i) {
        if (i < plan.pages.size() && i - start < most && plan.pages[i].root == plan.pages[start].root &&
            isIn(plan.pages[i], startFolder))
            continue;
        ends.push_back(i);
        start = i;
        if (i < plan.pages.size()) startFolder = folderOf(plan.pages[i]);
    }
    return ends;
}

std::string IndexPath(const std::string& outputDir) { return WithSlash(outputDir) + "index.html"; }

std::string UnderOutputDir(const Plan& plan, const Page& page) { return page.relative + plan.suffix; }

bool MakePlan(const PlanRequest& request, Plan& plan) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    plan.started = NanosecondsOf(now);
    plan.suffix = OutputSuffix(request.htmlPages);
    const std::string outputDir = request.outputDir.empty() ? "" : WithSlash(request.outputDir);
    const SourceWalk walk(request.extensions, request.outputDir, request.excludes, request.sizes, request.threads);
    bool walked = true;  // every folder named was read and gave a source
    for (const auto& word : request.sources) {
        const auto rootIndex = static_cast<std::uint32_t>(plan.roots.size());
        struct stat info {};
        const bool found = !IsStandardStream(word) && ::stat(word.c_str(), &info) == 0;
        if (request.recursive && found && S_ISDIR(info.st_mode)) {
            const std::string folder = WithSlash(word);
            const std::size_t before = plan.pages.size();
            SourceWalk::Result result = walk.Walk(
                folder, [&](std::size_t count) { plan.pages.resize(before + count); },
                [&](std::size_t i, FoundSource&& source) { plan.pages[before + i] = Page{std::move(source), rootIndex, true}; });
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
        Page page{SourceSeen(word, info), rootIndex, found};
        if (!found || !S_ISREG(info.st_mode)) page.size = 0;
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
