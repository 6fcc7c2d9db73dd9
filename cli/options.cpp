/*
 * Holds the table of command-line options and writes the help text from it. Each row of kOptions
 * joins an option's spelling to a function that stores its value in Arguments and returns an error
 * text, empty when the value is accepted. Values that can be wrong go through the named functions
 * before the table, while the lambdas in it store what they get and accept it. HelpText walks the
 * table once in its own order, and HelpEntry, Spelled and Wrapped lay out each row, so the order
 * of the rows is the order a user reads.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "cli/arguments.h"
#include "cli/printable_name.h"
#include "cli/transcoder.h"

namespace {

// The number is parsed into a local first, so a refused value leaves arguments.jobs as it was.
std::string SetJobs(Arguments& arguments, std::string_view value) {
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    // The end test refuses trailing text: "8x" parses as 8 but stops before the x. An empty value,
    // a minus sign or a number too large for unsigned makes from_chars report an error, and 0 is
    // refused by itself.
    if (error != std::errc() || end != value.data() + value.size() || jobs == 0)
        return std::string("'").append(value).append("' is no number of jobs (1 or more)");
    arguments.jobs = jobs;
    return {};
}

// Starts from an empty list, so the option replaces the default extensions, and a second --ext
// replaces the first instead of adding to it.
std::string SetExtensions(Arguments& arguments, std::string_view list) {
    arguments.extensions.clear();
    // The bound is <= and not <, so that an empty list or a trailing comma still gets a round and
    // is refused there. For "c,.h" the rounds start at 0 and 2 and give c and h; then from is 5,
    // past the size of 4, and the loop ends. For "c," the second round starts at 2, the size, and
    // finds an empty extension.
    for (std::size_t from = 0; from <= list.size();) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view extension = list.substr(from, comma - from);
        // One dot is dropped, so ".h" and "h" mean the same. A lone "." becomes empty and is
        // refused by the next test.
        if (extension.starts_with('.')) extension.remove_prefix(1);
        if (extension.empty()) return "--ext: an empty extension in '" + std::string(list) + "'";
        arguments.extensions.emplace_back(extension);
        // When no comma was left, comma is the list's size, so this moves from one past it and
        // ends the loop.
        from = comma + 1;
    }
    return {};
}

// The encoding is tried at once, so that a name iconv does not know is a
// usage error before any page is written.
std::string SetEncoding(Arguments& arguments, std::string_view encoding) {
    // Stored before the trial, because the transcoder is built from the stored string; a refused
    // name therefore stays in arguments, and the caller learns of it from the returned text alone.
    arguments.format.encoding = encoding;
    try {
        // The object is dropped at once: what counts is whether its constructor throws.
        Utf8Transcoder tried(arguments.format.encoding);
    } catch (const std::exception& failure) {  // UnknownEncoding, or iconv failing to start
        return std::string("--from: ") + failure.what();
    }
    return {};
}

// A character set's name as IANA registers them (ISO_8859-1:1987,
// Shift_JIS, x-mac-roman): letters, digits and a few marks, so that the
// page's header holds a name and nothing else.
std::string SetCharset(Arguments& arguments, std::string_view name) {
    // The ranges are spelled out so that the locale has no say. Blanks, quotes and angle brackets
    // are not among them, and any of these could end the unquoted attribute value that the name
    // becomes in the page.
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("-_.:+").find(c) != std::string_view::npos;
    };
    constexpr std::size_t kLongest = 40;  // as long as a registered name may be
    // The limit is inclusive: 40 characters pass, 41 do not. A refused name is shown through
    // PrintableName, and the charset set before stays.
    if (name.size() > kLongest || !std::all_of(name.begin(), name.end(), allowed))
        return "--charset: " + PrintableName(name) + " is no character set name";
    arguments.format.page.charset = name;
    return {};
}

// Goes into the help as it stands, without Wrapped, so its line breaks are made by hand and a
// changed line must be kept within kHelpWidth by hand too.
constexpr const char* kHelpIntro =
    "Converts each C or C++ source FILE into FILE.html beside it: keywords blue,\n"
    "comments green, string literals bold, the lines between //{{ and //}} grey.\n"
    "With FILE '-', reads standard input and writes the page to standard output.\n";

// Not wrapped either; HelpText puts a blank line before it.
constexpr const char* kHelpEnd =
    "Exit status: 0 when every file was converted, 1 when one was not, 2 on a usage error.\n";

// Indexed by the value of Section, so the headings must keep the order of its enumerators: page is
// 0, output 1, site 2 and how 3. A new section needs a heading at its own place here.
constexpr std::string_view kSectionHeadings[] = {"The page:", "Where pages go:", "A site:", "How:"};

// --help's columns: the option from the third, its words from the 26th, no line past the 79th.
constexpr std::size_t kHelpTextColumn = 25;
// Leaves 79 - 25 = 54 columns for the words of a help line.
constexpr std::size_t kHelpWidth = 79;

using enum Section;
using enum ValueCompletion;

// Rows are filled by position, in the order of Option's fields. The lambdas capture nothing, which
// is what lets them convert to the plain function pointer Apply. No row looks at another option,
// so a rule such as --lf not going with --no-crlf is described here but not enforced here. Given
// twice, --exclude and --include-dir append, while --keywords, --output and --output-dir keep the
// last value. A manual text ends at the first closing parenthesis followed directly by a double
// quote, so it cannot contain that pair.
const Option kOptions[] = {
    {0, "br", nullptr, [](Arguments& a, std::string_view) { a.format.page.breakTag = true; return std::string(); },
     false, page, none, "end every line with <br>",
     R"(End every line of the document with
.BR <br> .)"},
    {0, "no-crlf", nullptr, [](Arguments& a, std::string_view) { a.format.page.lineEnd = LineEnd::none; return std::string(); },
     false, page, none, "end no line with CR LF",
     R"(End no line with CR LF: the lines follow each other with no line end at all,
as the dialog's option does.
For Unix line ends use
.BR \-\-lf .)"},
    {0, "lf", nullptr, [](Arguments& a, std::string_view) { a.lf = true; return std::string(); },
     false, page, none, "end every line with LF instead of CR LF",
     R"(End every line with LF instead of CR LF
(with
.BR \-\-br :
.B <br>
and LF).
It cannot be given with
.BR \-\-no\-crlf .)"},
    {0, "fragment", nullptr, [](Arguments& a, std::string_view) { a.format.page.htmlPage = false; return std::string(); },
     false, page, none, "write the lines alone, without the page, into FILE.txt",
     R"(Write the lines alone, without the page header and footer, into
.IB FILE .txt
instead.)"},
    {0, "keywords", "FILE", [](Arguments& a, std::string_view v) { a.keywords = v; return std::string(); },
     false, page, file,
     "read the keywords from FILE, one per line; by default from preset.txt in the current directory, else the one "
     "installed",
     R"(Read the keywords from
.IR FILE ,
one per line; also written
.BI \-\-keywords= FILE\fR.
By default the list is
.I preset.txt
in the current directory, else the one installed with the program.)"},
    {0, "from", "ENCODING", SetEncoding, false, page, encoding,
     "convert each source from ENCODING (a name iconv -l lists: cp932, euc-jp, latin1, ...) into UTF-8 first, and "
     "declare UTF-8 in the page",
     R"(The sources are in
.IR ENCODING :
convert each to UTF-8 before anything else, and declare UTF-8 in the page.
.I ENCODING
is any name that
.BR iconv (1)
knows, such as
.BR cp932 ,
.BR euc\-jp
or
.BR latin1
.RB ( "iconv \-l"
lists them).
Once in UTF-8, no character hides a backslash byte in its second half, as
the many Shift-JIS characters that end in the byte 0x5C do, so a string that
ends in one ends at its closing quote.
For Shift-JIS sources use
.BR cp932 :
the C library's
.B shift_jis
reads the byte 0x5C as the yen sign, not as a backslash.
Tabs still count bytes: after a Japanese character, three bytes of UTF-8
that a browser shows in two columns, a tab stop falls a column further on
than in the Shift-JIS page.
A fragment
.RB ( \-\-fragment )
has no header to declare UTF-8 in.
A byte sequence that is not valid in
.I ENCODING
is an error that names the file and the line
.RB ( "\%varnim: a.c: line 7: invalid cp932 byte sequence" ),
even after a Ctrl-Z, which ends the source as ever; that source gets no
page and its old output is kept (standard output keeps what came before the
error), while the other sources are converted.
It cannot be given with
.BR \-\-charset .)"},
    {0, "charset", "NAME", SetCharset, false, page, charset,
     "declare the character set NAME in the page, converting nothing",
     R"(Put
.BI "<meta charset=" NAME >
in the page header, converting nothing: for sources already in the encoding
.IR NAME .
.I NAME
is a character set's name of up to 40 letters, digits and
.BR \- ,
.BR _ ,
.BR . ,
.B :
or
.BR + ,
such as
.B Shift_JIS
or
.BR ISO_8859\-1:1987 ;
anything else is a usage error.)"},
    {0, "line-numbers", nullptr, [](Arguments& a, std::string_view) { a.format.page.lineNumbers = true; return std::string(); },
     false, page, none, "start each line with its number, and make it the anchor #L<number>",
     R"(Start each line with its number, and give it an anchor, so that
.IB page .html#L42
links to line 42.
With
.BR \-\-css ,
each number is a
.B <span class=n id=L42>
that the style sheet keeps out of the text that a copy and paste of the code
takes, where the browser allows that.
Without it the number is grey and right-aligned in four columns, and a copy
takes it with the code.)"},
    {0, "css", "FILE",
     [](Arguments& a, std::string_view v) {
         // The one row whose value is optional, hence two fields: css turns the classes on with or
         // without a sheet, and styleSheet takes the value as given, replacing that of an earlier
         // --css.
         a.format.page.css = true;
         a.format.page.styleSheet = v;
         return std::string();
     },
     true, page, file,
     "mark words with classes (k, c, s, g; n for numbers) and a style sheet in the page, or a link to the sheet FILE; "
     "with a doctype and the file name as the title",
     R"(Mark the same words with classes instead of font colors
.RB ( "<span class=k>"
for keywords,
.B c
for comments,
.B s
for strings,
.B g
for grey regions,
.B n
for line numbers), with a small style sheet in the page header, or a link to
the style sheet
.I FILE
instead, which is written as given: an address relative to each page, or an
absolute one such as
.BR /style.css .
The page then begins with
.BR "<!DOCTYPE html>" ,
declares the character set that
.B \-\-from
or
.B \-\-charset
name, if any, and has the source's file name as its title
.RB ( "standard input"
for
.BR \- ).)"},
    {0, "c-rules", nullptr, [](Arguments& a, std::string_view) { a.format.compilerRules = true; return std::string(); },
     false, page, none,
     "color as a C or C++ compiler reads the source: a quote in a comment is text, '\"' is a character, a string "
     "ends with its line unless a backslash continues it, comments do not nest, '# define' is a directive and an "
     "include's <path> one token; C++ raw strings in all but .c files",
     R"(Color each source as a C or C++ compiler reads it, instead of by the Windows
dialog's few rules, which real code often leads astray.
A double quote inside a comment is text;
.B \(aq"\(aq
and the other character literals are one token each, bold like strings, and
open no string; a string or character literal ends at its closing quote or at
the end of a line that no backslash continues.
A line comment ended by a backslash goes on to the next line; block comments
do not nest, and a
.B */
outside one is not marked.
A directive may have blanks around its
.BR # :
.B "# define"
is the keyword
.BR #define ,
and the header name of an
.B #include
is one token with no keyword inside.
A number such as
.B 1\(aq000
or
.B 0x1f
is no word and opens nothing.
C++ raw strings
.RB ( R"x( ... )x" ,
with their prefixes) are recognised in every source but
.B .c
files, standard input included.
Keywords and grey regions work as before.)"},
    {'o', "output", "FILE", [](Arguments& a, std::string_view v) { a.outputFile = v; return std::string(); },
     false, output, file, "write the page of the one source FILE to FILE ('-': standard output)",
     R"(Write the page of the one source to
.I FILE
instead of beside it;
.B \-
writes it to standard output.)"},
    {'d', "output-dir", "DIR", [](Arguments& a, std::string_view v) { a.outputDir = v; return std::string(); },
     false, output, folder,
     "write the pages under DIR: DIR/NAME.html for a file, the folders below a folder mirrored under DIR; only files "
     "that varnim wrote there (DIR/.varnim/manifest) are replaced, one run at a time; two sources that would write the "
     "same page are an error, before anything is written",
     R"(Write the pages under
.IR DIR :
.IB DIR / NAME .html
for a file, and for a folder
.I F
the folders below it mirrored, so that
.I F/x/y.c
gives
.IR DIR/x/y.c.html ;
folders are made as needed.
Two sources that would write the same page, or a page whose name is a
folder, are an error, named before anything is written.
.I DIR
may be a link, but not one inside a folder walked with
.BR \-r .
.I DIR\fB/.varnim/manifest\fR
lists every file that varnim wrote in
.IR DIR ,
with each page's source, its hash and what the page was made with; varnim
replaces no file there that it does not list (see
.BR \-\-force ).
One run at a time publishes into
.IR DIR :
a second one says that another run is publishing there and writes nothing.)"},
    {'r', "recursive", nullptr, [](Arguments& a, std::string_view) { a.recursive = true; return std::string(); },
     false, output, none,
     "walk each folder FILE for C and C++ sources and headers; hidden files and folders, linked folders and pages are "
     "left out, and so are links out of FILE and /proc, /sys and /dev",
     R"(Walk each folder
.I FILE
for C and C++ sources and headers, in sorted order.
Hidden files and folders, linked folders, the pages of an earlier run and the
output folder are left out.
A link to a file is taken only when the file lies inside
.IR FILE ;
a link out of it, and the folders /proc, /sys and /dev, are left out and
named, as is a source that is no regular file once it is opened (a fifo that
would wait for ever); see
.BR \-\-strict .
A walk that finds no source is an error, and nothing is written.)"},
    {0, "ext", "LIST", SetExtensions, false, output, none,
     "the extensions a walk takes, comma-separated; by default c,h,cc,cpp,cxx,c++,hh,hpp,hxx,h++,inl,ipp,tcc (any "
     "case)",
     R"(The extensions that a walk takes, separated by commas; by default
.BR c,h,cc,cpp,cxx,c++,hh,hpp,hxx,h++,inl,ipp,tcc ,
in any case.)"},
    {0, "index", nullptr, [](Arguments& a, std::string_view) { a.index = true; return std::string(); },
     false, output, none, "write DIR/index.html, linking every page that varnim wrote in DIR (with -d)",
     R"(With
.BR \-d :
write
.IB DIR /index.html\fR,
which links every page that the manifest of
.I DIR
lists, those of earlier runs too, by folder, with each source's size and
number of lines.)"},
    {0, "strict", nullptr, [](Arguments& a, std::string_view) { a.strict = true; return std::string(); },
     false, output, none, "exit with status 1 when a walk leaves out a link out of its folder or a file that is no regular file",
     R"(Exit with status 1 when a walk leaves out a link out of its folder, a
folder of the system or a source that is no regular file; without it these
are named and the status is 0.)"},
    {0, "force", nullptr, [](Arguments& a, std::string_view) { a.force = true; return std::string(); },
     false, output, none, "with -d: replace files in DIR that no varnim run wrote, and list them from then on",
     R"(With
.BR \-d :
replace files at the pages' names in
.I DIR
that its manifest does not list, and list them from then on; a folder of
pages from before the manifest is taken over so. Without it such a file is
refused, and a folder that holds files at the pages' names but no manifest
is refused at the start, with nothing written.)"},
    {0, "exclude", "GLOB", [](Arguments& a, std::string_view v) { a.excludes.emplace_back(v); return std::string(); },
     false, output, none, "leave out of a walk the files and folders whose path below the folder FILE matches GLOB (repeatable)",
     R"(Leave out of any walk the files and folders whose path below the folder
.I FILE
matches the shell pattern
.I GLOB
(a
.B *
there matches across folders too:
.B \(aq*.gen.h\(aq
leaves out every such header,
.B drivers/staging
that one folder).
May be given more than once.)"},
    {0, "site", nullptr, [](Arguments& a, std::string_view) { a.site = true; return std::string(); },
     false, site, none,
     "publish each FILE under DIR (with -d) as a site to browse: a page for every folder, a header with the "
     "path and a search box on every page, links to included headers; implies -r, --css, --line-numbers and --c-rules",
     R"(With
.BR \-d :
publish each
.I FILE
(folders walked as with
.BR \-r )
under
.I DIR
as a site to browse, from disk or a web server: a page for every folder
.RI ( DIR /\&.../index.html,
sub-folders first, then sources with their size and lines; the top one names
what was published), and on every page a slim header with the folders leading
to it, its path, lines and size, and a search box that finds files by any part
of their path.
The header that an
.B #include
names is a link to its page where one is found (see
.BR \-I ).
A click on a line's number links it
.RB ( #L42 ),
a shift-click a range
.RB ( #L10\-L20 ).
Colors follow the reader's light or dark scheme.
Sources over 512 KiB are shown without colors, so that they load fast.
A page declares UTF-8 when its bytes are UTF-8 or come through
.BR \-\-from ,
else the character set of
.BR \-\-charset ;
the run names each source that is neither.
The site's own files live in
.IB DIR /.varnim/\fR.
A run into the folder of an earlier site keeps the files that would come out
the same, and removes those of sources that are gone.
Implies
.BR \-r ,
.BR \-\-css ,
.B \-\-line\-numbers
and
.BR \-\-c\-rules ;
.BR \-\-fragment ,
.BR \-o ,
.BR \-\-br ,
.BR \-\-no\-crlf ,
.B \-\-index
and
.BI \-\-css= FILE
are refused with it.)"},
    {0, "names", nullptr, [](Arguments& a, std::string_view) { a.names = true; return std::string(); },
     false, site, none,
     "with --site: link each name to its definitions, found by Universal Ctags, with a page for each name",
     R"(With
.BR \-\-site :
find the definitions of the tree's names (functions, macros, types,
enumerators, global variables) with Universal Ctags
.RB ( ctags ,
Debian's package universal\-ctags), link each use of a name to its
definition, or to the name's page where it has several, and give each name a
page of its definitions and uses. Without
.B ctags
the site is written without names, and the run says so. Memory and the
site's size grow with the number of names: a tree of millions of names
(the whole Linux kernel) needs several GiB.)"},
    {'I', "include-dir", "DIR", [](Arguments& a, std::string_view v) { a.includeFolders.emplace_back(v); return std::string(); },
     false, site, folder, "look for included headers in DIR, a FILE or a folder inside one (repeatable, in order)",
     R"(With
.BR \-\-site :
look for included headers in
.IR DIR ,
a folder
.I FILE
or a folder inside one, named as on the command line; may be given more than
once.
.B #include \(dqx.h\(dq
is looked for beside the including file, then in each
.I DIR
in order;
.B #include <x.h>
in each
.IR DIR .
Then either is taken as the one file of the site whose path ends with it, if
there is exactly one.
A header found nowhere stays plain text.)"},
    {'j', "jobs", "N", SetJobs, false, how, none, "convert N files at once; by default one per core",
     R"(Convert
.I N
files at once; by default one per online core.
The pages, the messages and the exit status are those of
.BR "\-j 1" .)"},
    {'q', "quiet", nullptr, [](Arguments& a, std::string_view) { a.quiet = true; return std::string(); },
     false, how, none, "no progress line on a terminal, no summary",
     R"(Show no progress line and no summary.
A progress line is shown only when standard error is a terminal and a run
takes more than about a second.)"},
    {'v', "verbose", nullptr, [](Arguments& a, std::string_view) { a.verbose = true; return std::string(); },
     false, how, none, "name the keyword list used and each page written",
     R"(Name the keyword list used, with its number of entries, and each page
written.)"},
    {'h', "help", nullptr, nullptr, false, how, none, "show this text", "Show a summary of the options and exit."},
    {'V', "version", nullptr, nullptr, false, how, none, "show the version", "Show the version and exit."},
};

// `text`, begun at `column`, broken into lines that fit, each but the first
// indented to the text column.
std::string Wrapped(std::string_view text, std::size_t column) {
    // Fills each line with as many words as fit. On entry column is how far the caller has already
    // written on the first line; from then on it follows the end of the current line, counted in
    // bytes, so help texts should stay ASCII for the columns to come out right.
    std::string lines;
    // True only until the first word is written. That word follows the caller's padding directly,
    // with neither a blank nor a break before it, however long it is.
    bool lineEmpty = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // Takes the word and one blank after it. Two blanks in a row give an empty word between
        // them, so the second blank is kept in the output.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the blank before the word. At column 70 a word of 8 ends at 79 and still fits,
        // while one of 9 would end at 80 and moves to the next line. Words are never split, so one
        // longer than the text column's width runs past the edge on a line of its own.
        if (!lineEmpty && column + 1 + word.size() > kHelpWidth) {
            lines += '\n';
            lines.append(kHelpTextColumn, ' ');
            // Counts the indent just written; the word itself is added below, as on the other
            // paths.
            column = kHelpTextColumn;
        } else if (!lineEmpty) {
            lines += ' ';
            ++column;
        }
        lines += word;
        column += word.size();
        lineEmpty = false;
    }
    // The line end is added once, after the last word, so an entry always ends its line and an
    // empty text still gives one.
    return lines + '\n';
}

// Writes one option's part of the help: its spelling after two blanks, then its words from the
// text column on.
std::string HelpEntry(const Option& option) {
    std::string entry = "  " + Spelled(option);
    // Pads to the text column but keeps at least two blanks after the spelling. "-o, --output
    // FILE" is 17 long, 19 with the indent, and is padded to 25; an entry of 24 would grow to 26,
    // and its words would start one column late.
    entry.resize(std::max(entry.size() + 2, kHelpTextColumn), ' ');
    // The padded size is the column where the words begin. Passing it, and not kHelpTextColumn,
    // keeps the first line within the width after a long spelling too; the lines after it go back
    // to the usual column.
    return entry + Wrapped(option.help, entry.size());
}

}  // namespace

// Its name is empty, so Spelled gives a bare "--". It stands apart from kOptions so that code
// searching Options() never meets an option without a name, and has no function to apply. The
// extern declaration in the header is what makes this const visible to other sources.
const Option kEndOfOptions = {
    0, "", nullptr, nullptr, false, how, none,
    "every later argument is a FILE, even one that starts with '-'; before it, options may follow the files",
    R"(Take every argument after it as a
.IR FILE ,
even one that begins with
.BR \- .)"};

// Ends with its own line end, so HelpText can go straight on with the introduction.
const char* const kUsage = "usage: varnim [OPTION]... [--] FILE...\n";

// A view of the table itself, which lives as long as the program, so callers may keep the span and
// pointers to its rows. kEndOfOptions is not in it and must be handled separately.
std::span<const Option> Options() { return kOptions; }

// Builds the name from its parts: "-o, --output FILE" with a letter and a value, "--br" with
// neither.
std::string Spelled(const Option& option) {
    std::string spelled;
    // A letter of 0 means no short form, and the name then starts with the two dashes.
    if (option.letter) spelled.append("-").append(1, option.letter).append(", ");
    spelled.append("--").append(option.name);
    // Must come before the value is appended: for a flag it is a null pointer, which append may
    // not be given.
    if (!option.value) return spelled;
    // Brackets with the equals sign inside show that the value may be left out and is never a
    // separate argument: "--css[=FILE]", but "--from ENCODING".
    return option.valueAfterEquals ? spelled.append("[=").append(option.value).append("]")
                                   : spelled.append(" ").append(option.value);
}

// Puts the usage line and introduction first, then the options under their headings, then the exit
// statuses.
std::string HelpText() {
    std::string text = std::string(kUsage) + kHelpIntro + "\n";
    // Null before the first row, so that the first section gets its heading as well.
    const Option* previous = nullptr;
    for (const Option& option : kOptions) {
        // A heading is written whenever the section differs from that of the row before. Rows of
        // one section must therefore stand together in kOptions; a row placed among those of
        // another section would make a heading appear twice.
        if (!previous || previous->section != option.section)
            text.append(kSectionHeadings[static_cast<int>(option.section)]) += '\n';
        text += HelpEntry(option);
        previous = &option;
    }
    // Added after the loop with no test for a heading, so it falls under that of the table's last
    // row. That row's section is how, the same as its own; a section added at the end of the table
    // would take it over.
    text += HelpEntry(kEndOfOptions);
    return text + "\n" + kHelpEnd;
}
