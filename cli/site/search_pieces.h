#pragma once
// The site's search data: script files that hand their piece to the site's
// script (varnimSearch.add), so that a page loads them from disk as over
// HTTP, and only the pieces a query needs.
//
// Entries (today the sources' paths) come in numbered chunks; the three-byte
// sequences of each entry's text, ASCII letters lowered, point to the entries
// that hold them, hashed into pieces (more for more entries). A query loads the
// pieces of its own sequences, then the chunks of the entries they share.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SearchPiece {
    std::string name;  // below the site's own folder, "search/p0.js"
    std::string text;
};

// Hands `put` the pieces for `paths` (each a source below the site's top),
// in this order, then for `named`: each a text and where it leads, as a
// script value: a string, the URL from the top; a number N, the name page
// "n/NN/TEXT.html" below the site's own folder (NN: N in two hex digits);
// or [E, L], line L of the page of entry E, as a site's millions of names
// take most of the search's bytes.
// Made on up to `threads` threads, each piece handed on as it is made, from
// any of them.
void SearchPieces(const std::vector<std::string>& paths, unsigned threads,
                  const std::vector<std::pair<std::string, std::string>>& named,
                  const std::function<void(SearchPiece piece)>& put);

// The names of the pieces that SearchPieces makes for `entries` entries.
std::vector<std::string> SearchPieceNames(std::size_t entries);

// The piece of `pieces` that the sequence `key` (its three bytes, first
// highest) is kept in.
std::uint32_t GramPiece(std::uint32_t key, std::uint32_t pieces);

// `text` as a JavaScript string of ASCII: any byte that is no part of valid
// UTF-8 becomes U+FFFD.
std::string ScriptString(const std::string& text);
