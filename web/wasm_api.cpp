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
#include "convert/convert_file.h"
#include "convert/document_style.h"
#include "convert/keyword_table.h"
#include "convert/stream_converter.h"

namespace {

// Built into the module's file system by the link (--embed-file).
constexpr const char* kBuiltinKeywords = "/preset.txt";

std::vector<char> s_input;
std::string s_output;
std::optional<StreamConverter> s_converter;
std::size_t s_lines = 0;
std::vector<IndexEntry> s_index;

int ErrorNumber(const std::error_code& error) { return error ? error.value() : 0; }

}  // namespace

extern "C" {

// A buffer of at least `size` bytes for the next call's input, valid until
// this function is called again.
EMSCRIPTEN_KEEPALIVE char* varnim_input(std::size_t size) {
    if (size > s_input.size()) s_input.resize(size);
    return s_input.data();
}

// Loads the bundled keyword list. 0, or the errno of the failure.
EMSCRIPTEN_KEEPALIVE int varnim_use_builtin_keywords() { return ErrorNumber(LoadKeywordTableFrom(kBuiltinKeywords)); }

// Loads the keyword list held in the first `size` bytes of the input buffer.
// 0, or the errno of the failure; no table is left loaded then.
EMSCRIPTEN_KEEPALIVE int varnim_use_keywords(std::size_t size) {
    return ErrorNumber(LoadKeywordTableFromBytes(std::string_view(s_input.data(), size)));
}

// Starts a document; the output holds its header.
EMSCRIPTEN_KEEPALIVE void varnim_begin(int htmlPage, int breakTag, int crLf) {
    s_converter.reset();
    s_output.clear();
    s_converter.emplace(StyleFor(ConversionOptions{htmlPage != 0, breakTag != 0, crLf != 0}),
                        [](std::string_view bytes) { s_output += bytes; });
}

// Converts the first `size` bytes of the input buffer as the document's next
// source bytes; the output holds the bytes they complete.
EMSCRIPTEN_KEEPALIVE void varnim_feed(std::size_t size) {
    s_output.clear();
    s_converter->Feed(s_input.data(), size);
}

// Ends the document; the output holds its last bytes.
EMSCRIPTEN_KEEPALIVE void varnim_finish() {
    s_output.clear();
    s_converter->Finish();
    s_lines = s_converter->Lines();
    s_converter.reset();
}

// The source lines of the last document finished.
EMSCRIPTEN_KEEPALIVE std::size_t varnim_lines() { return s_lines; }

// The keywords in force: the entries before the first empty one.
EMSCRIPTEN_KEEPALIVE int varnim_keyword_count() {
    int count = 0;
    while (count < g_nKeywordCount && g_pKeywords[std::size_t(count) * kKeywordSlotSize] != '\0') ++count;
    return count;
}

// What a page's name adds to its source's (a zero-terminated literal).
EMSCRIPTEN_KEEPALIVE const char* varnim_suffix(int htmlPage) { return OutputSuffix(htmlPage != 0).data(); }

// The index page of a folder, the command line's --index, one entry at a
// time: the input buffer holds the page's path below the folder, then the
// source's name.
EMSCRIPTEN_KEEPALIVE void varnim_index_add(std::size_t pathSize, std::size_t nameSize, double bytes, double lines) {
    s_index.push_back({std::string(s_input.data(), pathSize), std::string(s_input.data() + pathSize, nameSize),
                       static_cast<std::uint64_t>(bytes), static_cast<std::size_t>(lines)});
}

// The output holds the index page of the entries added; they are forgotten.
EMSCRIPTEN_KEEPALIVE void varnim_index_finish() {
    s_output = IndexPage(std::move(s_index));
    s_index.clear();
}

EMSCRIPTEN_KEEPALIVE const char* varnim_output() { return s_output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t varnim_output_size() { return s_output.size(); }

}  // extern "C"
