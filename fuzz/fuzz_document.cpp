// The whole run over arbitrary bytes (the first byte picks the options and
// a piece size): the reader's lines joined again with the line ends it
// removed give back the input up to its first Ctrl-Z, the document is the
// framing around the colored lines, each ended by the line-end additions,
// the input fed in pieces from memory gives the same document, and the
// style sheet's mark-up makes the same decisions, each line numbered; by
// the compiler's rules, the lines are those of their byte-at-a-time model.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "convert/color_line.h"
#include "convert/document_style.h"
#include "convert/stream_converter.h"
#include "convert/write_document.h"
#include "file/stdio_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference.h"

namespace {

// The first byte of the input chooses the options.
PageOptions OptionsFrom(std::uint8_t bits) {
    return {.htmlPage = (bits & 1) != 0,
            .breakTag = (bits & 2) != 0,
            .lineEnd = (bits & 4) != 0 ? LineEnd::crLf : LineEnd::none};
}

// Checks that `lines` are the input split as the reader promises: each
// line is followed by LF or CR LF, except a last non-empty line at the end.
void CheckRejoin(std::string_view input, const std::vector<std::string>& lines) {
    const std::string_view text = input.substr(0, input.find('\x1A'));
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        FUZZ_CHECK(text.substr(at, line.size()) == line);
        at += line.size();
        if (at == text.size()) {
            FUZZ_CHECK(i + 1 == lines.size() && !line.empty());
        } else if (text.substr(at, 2) == "\r\n") {
            at += 2;
        } else {
            FUZZ_CHECK(text[at] == '\n' && !line.ends_with('\r'));
            at += 1;
        }
    }
    FUZZ_CHECK(at == text.size());
}

constexpr std::string_view kKeywords[] = {"int", "void", "return", "#include", "lt", "a", "x"};

bool IsListed(const std::string& word) {
    return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

MemoryFile* s_source;
MemoryFile* s_output;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_source = new MemoryFile;
    s_output = new MemoryFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string keywordLines;
    for (const auto keyword : kKeywords) (keywordLines += keyword) += '\n';
    const KeywordSet keywords = KeywordsOf(keywordLines);
    const PageOptions options = OptionsFrom(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    s_source->Assign(input);

    std::vector<std::string> lines;
    {
        CStdioFile source;
        source.Attach(s_source->fd(), "source");
        std::string_view line;
        while (source.ReadString(line)) lines.emplace_back(line);
    }
    CheckRejoin(input, lines);

    s_source->Rewind();
    s_output->Assign("");
    {
        CStdioFile source, output;
        source.Attach(s_source->fd(), "source");
        output.Attach(s_output->fd(), "output");
        WriteDocument(source, output, StyleFor(options), keywords);
        output.Close();
    }
    const std::string document = s_output->Contents();

    const std::string ends = std::string(options.breakTag ? "<br>" : "") + (options.lineEnd == LineEnd::crLf ? "\r\n" : "");
    std::string expected;
    if (options.htmlPage) expected += "<html><head><title>Varnim</title></head><body><pre>" + ends;
    ColorState state;
    std::string out, text;
    for (const auto& line : lines) {
        ColorLine(line, keywords, state, out);
        FUZZ_CHECK(reference::StripTags(out, text) && text == reference::Prepare(line));
        expected += out + ends;
    }
    if (options.htmlPage) expected += "</pre></body></html>" + ends;
    FUZZ_CHECK(document == expected);

    std::string fed;
    StreamConverter converter(StyleFor(options), keywords, [&fed](std::string_view bytes) { fed += bytes; });
    const std::size_t piece = 1 + (data[0] >> 3);
    for (std::size_t at = 0; at < input.size(); at += piece)
        converter.Feed(input.data() + at, std::min(piece, input.size() - at));
    converter.Finish();
    FUZZ_CHECK(fed == document);

    // The style sheet's mark-up with line numbers: without its numbers, the
    // same lines as the font colors', tag for tag.
    PageOptions fragment = options;
    fragment.htmlPage = false;
    PageOptions numberedClasses = fragment;
    numberedClasses.lineNumbers = true;
    numberedClasses.css = true;
    std::string classic, classes;
    StreamConverter fonts(StyleFor(fragment), keywords, [&classic](std::string_view bytes) { classic += bytes; });
    StreamConverter spans(StyleFor(numberedClasses), keywords,
                          [&classes](std::string_view bytes) { classes += bytes; });
    for (std::size_t at = 0; at < input.size(); at += piece) {
        fonts.Feed(input.data() + at, std::min(piece, input.size() - at));
        spans.Feed(input.data() + at, std::min(piece, input.size() - at));
    }
    fonts.Finish();
    spans.Finish();
    FUZZ_CHECK(reference::TakeNumbersOut(classes) == static_cast<long>(lines.size()));
    FUZZ_CHECK(classes == reference::AsClasses(classic));

    for (const Rules rules : {Rules::c, Rules::cPlusPlus}) {
        std::string compiled;
        PageOptions compiler = options;
        compiler.rules = rules;
        StreamConverter converter(StyleFor(compiler), keywords, [&compiled](std::string_view bytes) { compiled += bytes; });
        for (std::size_t at = 0; at < input.size(); at += piece)
            converter.Feed(input.data() + at, std::min(piece, input.size() - at));
        converter.Finish();
        std::string model;
        if (options.htmlPage) model += "<html><head><title>Varnim</title></head><body><pre>" + ends;
        ColorState modelState;
        for (const auto& line : lines) {
            reference::ColorCompiled(line, modelState, out, IsListed, rules == Rules::cPlusPlus);
            model += out + ends;
        }
        if (options.htmlPage) model += "</pre></body></html>" + ends;
        FUZZ_CHECK(compiled == model);
    }
    return 0;
}
