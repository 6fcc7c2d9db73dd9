#include "cli/site/search_pieces.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/utf8.h"

namespace {

// Entries a chunk holds, and the most pieces the sequences are spread
// over: a chunk and a piece each stay some tens of KiB for the Linux
// kernel's tree. A small tree has fewer pieces, a power of two.
constexpr std::size_t kChunkEntries = 1000;
constexpr std::uint32_t kMostGramPieces = 256;
constexpr std::size_t kEntriesAPiece = 200;

std::uint32_t GramPieces(std::size_t entries) {
    std::uint32_t pieces = 1;
    while (pieces < kMostGramPieces && pieces * kEntriesAPiece < entries) pieces *= 2;
    return pieces;
}

void AppendEscape(std::string& out, unsigned unit) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", unit);
    out += text;
}

constexpr const char* kAboutPiece = "search/about.js";

std::string ChunkName(std::size_t number) { return "search/p" + std::to_string(number) + ".js"; }

std::string GramName(std::size_t piece) {
    char name[32];
    std::snprintf(name, sizeof name, "search/g%02zx.js", piece);
    return name;
}

std::string Entry(const std::string& path) {
    const std::string url = UrlOf(path);
    if (url == path) return ScriptString(path);  // the page's address is its path and ".html"
    std::string entry = "[";
    return entry.append(ScriptString(path)).append(",").append(ScriptString(url + ".html")).append("]");
}

// Sorts `held` (key << 32 | id, in order of id) as std::sort would: by
// key, those of one key kept in their order. A key is three bytes, sorted
// by twelve bits at a time, the low ones first: a comparison sort of the
// kernel's millions took longer than the rest of the search.
void SortByKey(std::vector<std::uint64_t>& held) {
    constexpr unsigned kBits = 12;
    constexpr std::uint64_t kMask = (1u << kBits) - 1;
    std::vector<std::uint64_t> sorted(held.size());
    for (unsigned shift = 32; shift < 32 + 24; shift += kBits) {
        std::vector<std::size_t> next(std::size_t{1} << kBits);  // where the next of each digit goes
        for (const std::uint64_t item : held) ++next[item >> shift & kMask];
        std::size_t start = 0;
        for (std::size_t& place : next) start += std::exchange(place, start);
        for (const std::uint64_t item : held) sorted[next[item >> shift & kMask]++] = item;
        held.swap(sorted);
    }
}

}  // namespace

std::string ScriptString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            unsigned long point = 0;
            const std::size_t length = DecodeUtf8(std::string_view(text).substr(at), point);
            if (!length) point = 0xFFFD;
            if (point >= 0x10000) {
                AppendEscape(out, static_cast<unsigned>(0xD800 + ((point - 0x10000) >> 10)));
                AppendEscape(out, static_cast<unsigned>(0xDC00 + ((point - 0x10000) & 0x3FF)));
            } else {
                AppendEscape(out, static_cast<unsigned>(point));
            }
            at += length ? length : 1;
            continue;
        }
        if (byte == '"' || byte == '\\') out += '\\';
        if (byte < 0x20 || byte == 0x7F) AppendEscape(out, byte);
        else out += static_cast<char>(byte);
        ++at;
    }
    return out + "\"";
}

std::uint32_t GramPiece(std::uint32_t key, std::uint32_t pieces) { return (key * 0x9E3779B1u) % pieces; }

std::vector<std::string> SearchPieceNames(std::size_t entries) {
    std::vector<std::string> names{kAboutPiece};
    for (std::size_t start = 0; start < entries; start += kChunkEntries) names.push_back(ChunkName(start / kChunkEntries));
    for (std::size_t piece = 0; piece < GramPieces(entries); ++piece) names.push_back(GramName(piece));
    return names;
}

void SearchPieces(const std::vector<std::string>& sources, unsigned threads,
                  const std::vector<std::pair<std::string, std::string>>& named,
                  const std::function<void(SearchPiece piece)>& put) {
    const std::size_t count = sources.size() + named.size();
    const auto textOf = [&](std::size_t id) -> const std::string& {
        return id < sources.size() ? sources[id] : named[id - sources.size()].first;
    };
    const auto entryOf = [&](std::size_t id) {
        if (id < sources.size()) return Entry(sources[id]);
        const auto& [text, where] = named[id - sources.size()];
        std::string entry = "[";
        return entry.append(ScriptString(text)).append(",").append(where).append("]");
    };
    const std::uint32_t gramPieces = GramPieces(count);
    put({kAboutPiece, "varnimSearch.add(\"about\",0,{chunk:" + std::to_string(kChunkEntries) +
                                ",pieces:" + std::to_string(gramPieces) + "});\n"});
    // Each chunk made and handed on at once, on every thread: no more of the
    // search held than the threads are making.
    ForEachJob((count + kChunkEntries - 1) / kChunkEntries, threads, [&](std::size_t number) {
        const std::size_t start = number * kChunkEntries, end = std::min(count, start + kChunkEntries);
        std::string text = "varnimSearch.add(\"entries\"," + std::to_string(number) + ",[\n";
        for (std::size_t i = start; i < end; ++i) {
            text += entryOf(i);
            text += i + 1 < end ? ",\n" : "\n";
        }
        put({ChunkName(number), text + "]);\n"});
    });

    // Each piece's sequences with the entries that hold them (key << 32 | id),
    // found on every thread, a range of entries each: counted first, so that
    // each piece's list is made at its size, then put in place (in order of
    // entry), and sorted by key and written on every thread.
    const std::size_t parts = std::max(1u, threads);
    const auto forEachGram = [&](std::size_t part, const auto& take) {
        for (std::size_t id = count * part / parts; id < count * (part + 1) / parts; ++id) {
            const std::string& path = textOf(id);
            for (std::size_t i = 0; i + 2 < path.size(); ++i) {
                const auto byte = [&](std::size_t k) {
                    return static_cast<std::uint32_t>(static_cast<unsigned char>(LowerAscii(path[i + k])));
                };
                const std::uint32_t key = byte(0) << 16 | byte(1) << 8 | byte(2);
                take(GramPiece(key, gramPieces), std::uint64_t{key} << 32 | id);
            }
        }
    };
    // By part and piece: how many, then where the next one goes.
    std::vector<std::vector<std::size_t>> places(parts, std::vector<std::size_t>(gramPieces));
    ForEachJob(parts, threads, [&](std::size_t part) {
        forEachGram(part, [&](std::uint32_t piece, std::uint64_t) { ++places[part][piece]; });
    });
    std::vector<std::vector<std::uint64_t>> found(gramPieces);
    for (std::uint32_t piece = 0; piece < gramPieces; ++piece) {
        std::size_t size = 0;
        for (auto& part : places) size += std::exchange(part[piece], size);
        found[piece].resize(size);
    }
    ForEachJob(parts, threads, [&](std::size_t part) {
        forEachGram(part, [&](std::uint32_t piece, std::uint64_t held) { found[piece][places[part][piece]++] = held; });
    });
    const auto write = [&](std::size_t piece) {
        std::vector<std::uint64_t> held = std::move(found[piece]);
        SortByKey(held);
        held.erase(std::unique(held.begin(), held.end()), held.end());
        std::string text = "varnimSearch.add(\"grams\"," + std::to_string(piece) + ",{";
        for (std::size_t at = 0; at < held.size();) {
            const std::uint64_t key = held[at] >> 32;
            text += at == 0 ? "\n" : ",\n";
            text += std::to_string(key);
            text += ":[";
            std::uint32_t last = 0;
            for (const std::size_t from = at; at < held.size() && held[at] >> 32 == key; ++at) {
                const auto id = static_cast<std::uint32_t>(held[at]);
                if (at != from) text += ',';
                text += std::to_string(id - last);  // from the one before
                last = id;
            }
            text += ']';
        }
        put({GramName(piece), text + "\n});\n"});
    };
    ForEachJob(gramPieces, threads, write);
}
