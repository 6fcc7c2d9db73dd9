#include "cli/arguments.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/printable_name.h"
#include "cli/transcoder.h"

namespace {

constexpr const char* kUsage = "usage: varnim [OPTION]... [--] FILE...\n";

constexpr const char* kHelp =
    "Converts each C or C++ source FILE into FILE.html beside it: keywords blue,\n"
    "comments green, string literals bold, the lines between //{{ and //}} grey.\n"
    "With FILE '-', reads standard input and writes the page to standard output.\n"
    "\n"
    "The page:\n"
    "  --br                   end every line with <br>\n"
    "  --no-crlf              end no line with CR LF\n"
    "  --lf                   end every line with LF instead of CR LF\n"
    "  --fragment             write the lines alone, without the page, into FILE.txt\n"
    "  --keywords FILE        read the keywords from FILE, one per line; by default\n"
    "                         from preset.txt in the current directory, else the one\n"
    "                         installed\n"
    "  --from ENCODING        convert each source from ENCODING (a name iconv -l\n"
    "                         lists: cp932, euc-jp, latin1, ...) into UTF-8 first,\n"
    "                         and declare UTF-8 in the page\n"
    "  --charset NAME         declare the character set NAME in the page, converting\n"
    "                         nothing\n"
    "  --line-numbers         start each line with its number, and make it the\n"
    "                         anchor #L<number>\n"
    "  --css[=FILE]           mark words with classes (k, c, s, g; n for numbers)\n"
    "                         and a style sheet in the page, or a link to the sheet\n"
    "                         FILE; with a doctype and the file name as the title\n"
    "  --c-rules              color as a C or C++ compiler reads the source: a quote\n"
    "                         in a comment is text, '\"' is a character, a string\n"
    "                         ends with its line unless a backslash continues it,\n"
    "                         comments do not nest, '# define' is a directive and\n"
    "                         an include's <path> one token; C++ raw strings in\n"
    "                         all but .c files\n"
    "Where pages go:\n"
    "  -o, --output FILE      write the page of the one source FILE to FILE ('-':\n"
    "                         standard output)\n"
    "  -d, --output-dir DIR   write the pages under DIR: DIR/NAME.html for a file,\n"
    "                         the folders below a folder mirrored under DIR; two\n"
    "                         sources that would write the same page are an error,\n"
    "                         before anything is written\n"
    "  -r, --recursive        walk each folder FILE for C and C++ sources and\n"
    "                         headers; hidden files and folders, linked folders and\n"
    "                         pages are left out\n"
    "  --ext LIST             the extensions a walk takes, comma-separated; by\n"
    "                         default c,h,cc,cpp,cxx,c++,hh,hpp,hxx,h++,inl,ipp,tcc\n"
    "                         (any case)\n"
    "  --index                write DIR/index.html, linking every page written (with\n"
    "                         -d)\n"
    "How:\n"
    "  -j, --jobs N           convert N files at once; by default one per core\n"
    "  -q, --quiet            no progress line on a terminal, no summary\n"
    "  -v, --verbose          name the keyword list used and each page written\n"
    "  -h, --help             show this text\n"
    "  -V, --version          show the version\n"
    "  --                     every later argument is a FILE, even one that starts\n"
    "                         with '-'; before it, options may follow the files\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when one was not, 2 on a usage error.\n";

// An option as a message shows it: quoted, or in the shell's $'...' form.
std::string Shown(std::string_view spelled) {
    const std::string shown = PrintableName(spelled);
    return shown == spelled ? "'" + shown + "'" : shown;
}

ParseResult UsageError(const std::string& what) {
    std::fprintf(stderr, "varnim: %s\n%sTry 'varnim --help' for more information.\n", what.c_str(), kUsage);
    return ParseResult::usageError;
}

// Applies an option with its value (empty for a flag); returns what is wrong
// with the value, or nothing.
using Apply = std::string (*)(Arguments&, std::string_view value);

struct Option {
    char letter;            // 0: no short form
    std::string_view name;  // the long form without "--"
    const char* value;      // what the value is called; nullptr for a flag
    Apply apply;            // nullptr: answered here (help, version)
    bool valueAfterEquals = false;  // the value is optional, and only given as "--name=value"
};

std::string SetJobs(Arguments& arguments, std::string_view value) {
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (error != std::errc() || end != value.data() + value.size() || jobs == 0)
        return std::string("'").append(value).append("' is no number of jobs (1 or more)");
    arguments.jobs = jobs;
    return {};
}

std::string SetExtensions(Arguments& arguments, std::string_view list) {
    arguments.extensions.clear();
    for (std::size_t from = 0; from <= list.size();) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view extension = list.substr(from, comma - from);
        if (extension.starts_with('.')) extension.remove_prefix(1);
        if (extension.empty()) return "--ext: an empty extension in '" + std::string(list) + "'";
        arguments.extensions.emplace_back(extension);
        from = comma + 1;
    }
    return {};
}

// The encoding is tried at once, so that a name iconv does not know is a
// usage error before any page is written.
std::string SetEncoding(Arguments& arguments, std::string_view encoding) {
    arguments.format.encoding = encoding;
    try {
        Utf8Transcoder tried(arguments.format.encoding);
    } catch (const std::exception& failure) {  // UnknownEncoding, or iconv failing to start
        return std::string("--from: ") + failure.what();
    }
    return {};
}

const Option kOptions[] = {
    {0, "br", nullptr, [](Arguments& a, std::string_view) { a.format.options.breakTag = true; return std::string(); }},
    {0, "no-crlf", nullptr, [](Arguments& a, std::string_view) { a.format.options.crLf = false; return std::string(); }},
    {0, "lf", nullptr, [](Arguments& a, std::string_view) { a.format.page.lf = true; return std::string(); }},
    {0, "fragment", nullptr, [](Arguments& a, std::string_view) { a.format.options.htmlPage = false; return std::string(); }},
    {0, "keywords", "FILE", [](Arguments& a, std::string_view v) { a.keywords = v; return std::string(); }},
    {0, "from", "ENCODING", SetEncoding},
    {0, "charset", "NAME", [](Arguments& a, std::string_view v) { a.format.page.charset = v; return std::string(); }},
    {0, "line-numbers", nullptr, [](Arguments& a, std::string_view) { a.format.page.lineNumbers = true; return std::string(); }},
    {0, "css", "FILE",
     [](Arguments& a, std::string_view v) {
         a.format.page.css = true;
         a.format.page.styleSheet = v;
         return std::string();
     },
     true},
    {0, "c-rules", nullptr, [](Arguments& a, std::string_view) { a.format.compilerRules = true; return std::string(); }},
    {'o', "output", "FILE", [](Arguments& a, std::string_view v) { a.outputFile = v; return std::string(); }},
    {'d', "output-dir", "DIR", [](Arguments& a, std::string_view v) { a.outputDir = v; return std::string(); }},
    {'r', "recursive", nullptr, [](Arguments& a, std::string_view) { a.recursive = true; return std::string(); }},
    {0, "ext", "LIST", SetExtensions},
    {0, "index", nullptr, [](Arguments& a, std::string_view) { a.index = true; return std::string(); }},
    {'j', "jobs", "N", SetJobs},
    {'q', "quiet", nullptr, [](Arguments& a, std::string_view) { a.quiet = true; return std::string(); }},
    {'v', "verbose", nullptr, [](Arguments& a, std::string_view) { a.verbose = true; return std::string(); }},
    {'h', "help", nullptr, nullptr},
    {'V', "version", nullptr, nullptr},
};

const Option* ByName(std::string_view name) {
    for (const auto& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

const Option* ByLetter(char letter) {
    for (const auto& option : kOptions)
        if (option.letter != 0 && option.letter == letter) return &option;
    return nullptr;
}

// Runs `option` as it was written (`spelled`, for messages); `value` is
// null when the option came without one, which only an optional value may.
ParseResult Use(const Option& option, const std::string& spelled, std::optional<std::string_view> value,
                Arguments& arguments) {
    if (!option.apply) {
        if (option.name == "help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
        } else {
            std::puts("varnim " VARNIM_VERSION);
        }
        return ParseResult::done;
    }
    if (option.value && (value ? value->empty() : !option.valueAfterEquals))
        return UsageError(spelled + " needs a " + option.value);
    const std::string wrong = option.apply(arguments, value.value_or(std::string_view()));
    return wrong.empty() ? ParseResult::run : UsageError(wrong);
}

// The rules between options, once all are read.
ParseResult Check(Arguments& arguments) {
    if (arguments.sources.empty()) return UsageError("no FILE given");
    if (!arguments.outputFile.empty() && !arguments.outputDir.empty()) return UsageError("-o and -d exclude each other");
    if (!arguments.outputFile.empty() && arguments.sources.size() > 1) return UsageError("-o takes one FILE");
    if (!arguments.outputFile.empty() && arguments.recursive) return UsageError("-o and -r exclude each other");
    if (arguments.index && arguments.outputDir.empty()) return UsageError("--index needs -d DIR");
    PageFormat& format = arguments.format;
    if (format.page.lf && !format.options.crLf) return UsageError("--lf and --no-crlf exclude each other");
    if (!format.encoding.empty()) {
        if (!format.page.charset.empty()) return UsageError("--from and --charset exclude each other");
        format.page.charset = "utf-8";
    }
    if (arguments.extensions.empty()) arguments.extensions = DefaultExtensions();
    return ParseResult::run;
}

}  // namespace

const std::vector<std::string>& DefaultExtensions() {
    static const std::vector<std::string> extensions{"c",   "h",   "cc",  "cpp", "cxx", "c++", "hh",
                                                     "hpp", "hxx", "h++", "inl", "ipp", "tcc"};
    return extensions;
}

ParseResult ParseArguments(int argc, char** argv, Arguments& arguments) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The value of an option: the rest of its word, else the next word.
        const auto valueOf = [&](std::string_view rest) -> std::string_view {
            if (!rest.empty() || i + 1 == argc) return rest;
            return argv[++i];
        };
        ParseResult result = ParseResult::run;
        if (optionsEnd || arg == "-" || !arg.starts_with('-')) {
            arguments.sources.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            const std::string_view name = arg.substr(2, equals == std::string_view::npos ? equals : equals - 2);
            const Option* option = ByName(name);
            const std::string spelled = "--" + std::string(name);
            if (!option) return UsageError("unknown option " + Shown(spelled));
            if (!option->value && equals != std::string_view::npos) return UsageError(spelled + " takes no value");
            std::optional<std::string_view> value;
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
            } else if (option->value && !option->valueAfterEquals) {
                value = valueOf({});
            }
            result = Use(*option, spelled, value, arguments);
        } else {
            // One or more letters; a letter that takes a value takes the rest.
            for (std::size_t at = 1; at < arg.size() && result == ParseResult::run; ++at) {
                const Option* option = ByLetter(arg[at]);
                const std::string spelled = std::string("-") + arg[at];
                if (!option) return UsageError("unknown option " + Shown(spelled));
                if (!option->value) {
                    result = Use(*option, spelled, std::nullopt, arguments);
                    continue;
                }
                result = Use(*option, spelled, valueOf(arg.substr(at + 1)), arguments);
                break;
            }
        }
        if (result != ParseResult::run) return result;
    }
    return Check(arguments);
}
