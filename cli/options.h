#pragma once
// The command line's options, each described once: the parser reads this
// table, --help is written from it, and at build time so are the manual
// page's OPTIONS and the bash completion (cli/make_docs.cpp).

#include <span>
#include <string>
#include <string_view>

struct Arguments;

// Applies an option with its value (empty for a flag); returns what is wrong
// with the value, or nothing.
using Apply = std::string (*)(Arguments&, std::string_view value);

// The --help heading an option is listed under.
enum class Section { page, output, site, how };

// What the completion offers as the option's value.
enum class ValueCompletion { none, file, folder, encoding, charset };

struct Option {
    char letter;            // 0: no short form
    std::string_view name;  // the long form without "--"
    const char* value;      // what the value is called; nullptr for a flag
    Apply apply;            // nullptr: answered by the parser (help, version)
    bool valueAfterEquals;  // the value is optional, and only given as "--name=value"
    Section section;
    ValueCompletion completion;
    std::string_view help;    // --help's words, wrapped there
    std::string_view manual;  // the manual page's paragraph, in roff
};

std::span<const Option> Options();

// "--": no option, but listed with them.
extern const Option kEndOfOptions;

// The option as --help and the manual page name it: "-o, --output FILE", "--css[=FILE]".
std::string Spelled(const Option& option);

// The first line of --help and of a usage error.
extern const char* const kUsage;

// All that --help writes.
std::string HelpText();
