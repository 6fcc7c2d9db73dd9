#include "cli/names/name_links.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "cli/index_page.h"

namespace {

constexpr std::size_t kNameInFileName = 200;

// FNV-1a: the same bytes give the same page on every machine.
std::uint64_t StableHash(std::string_view bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    return hash;
}

std::string Hex(std::uint64_t value, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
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
    return directive.starts_with("include") || directive.starts_with("import");
}

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string NamePagePath(std::string_view name) {
    const std::string hash = Hex(StableHash(name), 16);
    return "names/" + hash.substr(0, 2) + "/" + std::string(name.substr(0, kNameInFileName)) + "." + hash + ".html";
}

std::string RelativeUrl(std::string_view from, std::string_view to) {
    std::size_t shared = 0;  // the length of the folders both are in
    for (std::size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/') shared = i + 1;
    std::string url;
    for (std::size_t i = shared; i < from.size(); ++i)
        if (from[i] == '/') url += "../";
    return url + UrlOf(to.substr(shared));
}

NameSiteMap::NameSiteMap(const NameTable& names, std::vector<std::string> sources, const std::string& ownFolder)
    : m_names(names), m_sources(std::move(sources)) {
    for (const std::string& source : m_sources) m_sourcePages.push_back(source + ".html");
    // Two names of one hash and one beginning would share a page: the later
    // one by byte order takes the next free number, on a file system that
    // folds case too.
    std::unordered_set<std::string> taken;
    m_namePages.reserve(names.Size());
    for (std::uint32_t id = 0; id < names.Size(); ++id) {
        const std::string first = ownFolder + NamePagePath(names.Name(id));
        std::string page = first;
        for (int again = 1; !taken.insert(Lowered(page)).second; ++again)
            page = first.substr(0, first.size() - 5) + "." + std::to_string(again) + ".html";
        m_namePages.push_back(std::move(page));
    }
}

PageNameLinks::PageNameLinks(const NameSiteMap& site, std::uint32_t file)
    : m_site(site), m_file(file), m_close(m_store.Keep("</a>")) {}

const PageNameLinks::Targets& PageNameLinks::TargetsOf(std::uint32_t name) {
    const auto known = m_targets.find(name);
    if (known != m_targets.end()) return known->second;
    const std::string& here = m_site.SourcePage(m_file);
    const auto link = [this](const std::string& url) { return m_store.Keep("<a href=" + url + ">"); };
    Targets targets;
    targets.toNamePage = link(RelativeUrl(here, m_site.NamePage(name)));
    const auto definitions = m_site.Names().Definitions(name);
    if (definitions.size() == 1) {
        const Definition& only = definitions.front();
        const std::string page = only.file == m_file ? "" : RelativeUrl(here, m_site.SourcePage(only.file));
        targets.toDefinition = link(page + "#L" + std::to_string(only.line));
    }
    return m_targets.emplace(name, targets).first->second;
}

bool PageNameLinks::Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) {
    const std::optional<std::uint32_t> name = m_site.Names().FindPadded(word);
    if (!name || IsIncludeLine(before)) return false;
    const auto number = static_cast<std::uint32_t>(line);
    const Targets& targets = TargetsOf(*name);
    if (m_site.Names().DefinedAt(*name, m_file, number)) {
        open = targets.toNamePage;
    } else {
        open = m_site.Names().Definitions(*name).size() == 1 ? targets.toDefinition : targets.toNamePage;
        if (m_uses.empty() || m_uses.back() != NameUse{*name, number}) m_uses.push_back({*name, number});
    }
    close = m_close;
    return true;
}

std::vector<NameUse> PageNameLinks::TakeUses() {
    std::sort(m_uses.begin(), m_uses.end());
    m_uses.erase(std::unique(m_uses.begin(), m_uses.end()), m_uses.end());
    return std::move(m_uses);
}

NameUses::NameUses(std::size_t names) : m_listed(names) {}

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
