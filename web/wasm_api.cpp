// The engine's entry for the browser page (varnim.js): keyword list, options
// and source bytes in, page bytes out, all through the module's memory.
//
// JavaScript writes bytes into the input buffer (varnim_input), then hands
// them to varnim_use_keywords or varnim_feed. Each call that makes output
// (varnim_begin, varnim_feed, varnim_finish) replaces what varnim_output
// holds, so the caller copies it out before the next call.
// One document at a time. Memory running out aborts the module (this build
// catches no exceptions); the page then starts a fresh one.

#include <emscripten/emscripten.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/index_page.h"
#include "convert/document_style.h"
#include "convert/keyword_set.h"
#include "convert/output_name.h"
#include "convert/stream_converter.h"

namespace {

// Built into the module's file system by the link (--embed-file).
constexpr const char* kBuiltinKeywords = "/preset.txt";

// The module is the page's one engine: this is all it holds between calls.
struct Session {
    std::vector<char> input;
    std::string output;
    KeywordSet keywords;
    std::optional<StreamConverter> converter;  // on `keywords`
    std::size_t lines = 0;                     // of the last document finished
    std::vector<IndexEntry> index;             // of the folder under way
};

Session s_session;

// Takes the set that `load` made, or leaves none when it failed; 0, or the
// errno of the failure. A document under way goes on with the new set.
int Use(KeywordLoad load) {
    s_session.keywords = std::move(load.set);
    return load.error ? load.error.value() : 0;
}

}  // namespace

extern "C" {

// A buffer of at least `size` bytes for the next call's input, valid until
// this function is called again.
EMSCRIPTEN_KEEPALIVE char* varnim_input(std::size_t size) {
    if (size > s_session.input.size()) s_session.input.resize(size);
    return s_session.input.data();
}

// Loads the bundled keyword list. 0, or the errno of the failure.
EMSCRIPTEN_KEEPALIVE int varnim_use_builtin_keywords() { return Use(LoadKeywordSet(kBuiltinKeywords)); }

// Loads the keyword list held in the first `size` bytes of the input buffer.
// 0, or the errno of the failure; no list is left loaded then.
EMSCRIPTEN_KEEPALIVE int varnim_use_keywords(std::size_t size) {
    return Use(KeywordSetFromBytes(std::string_view(s_session.input.data(), size)));
}

// Starts a document; the output holds its header. With `compilerRules`,
// the source is colored by its compiler's rules, which its name tells: the
// first `nameSize` bytes of the input buffer.
EMSCRIPTEN_KEEPALIVE void varnim_begin(int htmlPage, int breakTag, int crLf, int compilerRules, std::size_t nameSize) {
    s_session.converter.reset();
    s_session.output.clear();
    PageOptions options{.htmlPage = htmlPage != 0,
                        .breakTag = breakTag != 0,
                        .lineEnd = crLf != 0 ? LineEnd::crLf : LineEnd::none};
    if (compilerRules) options.rules = CompilerRulesFor(std::string_view(s_session.input.data(), nameSize));
    s_session.converter.emplace(StyleFor(options), s_session.keywords,
                                [](std::string_view bytes) { s_session.output += bytes; });
}

// Converts the first `size` bytes of the input buffer as the document's next
// source bytes; the output holds the bytes they complete.
EMSCRIPTEN_KEEPALIVE void varnim_feed(std::size_t size) {
    s_session.output.clear();
    s_session.converter->Feed(s_session.input.data(), size);
}

// Ends the document; the output holds its last bytes.
EMSCRIPTEN_KEEPALIVE void varnim_finish() {
    s_session.output.clear();
    s_session.converter->Finish();
    s_session.lines = s_session.converter->Lines();
    s_session.converter.reset();
}

// The source lines of the last document finished.
EMSCRIPTEN_KEEPALIVE std::size_t varnim_lines() { return s_session.lines; }

// The keywords in force: the entries before the first empty one.
EMSCRIPTEN_KEEPALIVE std::size_t varnim_keyword_count() { return s_session.keywords.Entries(); }

// What a page's name adds to its source's (a zero-terminated literal).
EMSCRIPTEN_KEEPALIVE const char* varnim_suffix(int htmlPage) { return OutputSuffix(htmlPage != 0).data(); }

// The extensions a folder's walk takes, comma-separated, as the command line's -r.
EMSCRIPTEN_KEEPALIVE const char* varnim_source_extensions() {
    static const std::string list = [] {
        std::string joined;
        for (const std::string& extension : DefaultExtensions()) joined += (joined.empty() ? "" : ",") + extension;
        return joined;
    }();
    return list.c_str();
}

// The index page of a folder, the command line's --index, one entry at a
// time: the input buffer holds the page's path below the folder, then the
// source's name.
EMSCRIPTEN_KEEPALIVE void varnim_index_add(std::size_t pathSize, std::size_t nameSize, double bytes, double lines) {
    const char* input = s_session.input.data();
    s_session.index.push_back({std::string(input, pathSize), std::string(input + pathSize, nameSize),
                               static_cast<std::uint64_t>(bytes), static_cast<std::size_t>(lines)});
}

// The output holds the index page of the entries added; they are forgotten.
EMSCRIPTEN_KEEPALIVE void varnim_index_finish() {
    s_session.output = IndexPage(std::move(s_session.index));
    s_session.index.clear();
}

EMSCRIPTEN_KEEPALIVE const char* varnim_output() { return s_session.output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t varnim_output_size() { return s_session.output.size(); }

}  // extern "C"
