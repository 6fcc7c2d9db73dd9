/*
 * Turns argv into a finished Arguments in three stages. The words are read left to right into a
 * local copy, where the table from Options() supplies each option's name, letter and action. Rules
 * between options are then checked on the words as given, and only after that are defaults and
 * implied settings filled in. The first error stops the work with a message, and the caller's
 * Arguments is assigned only when every stage has passed.
 */
#include "cli/arguments.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/options.h"
#include "cli/printable_name.h"
#include "cli/standard_stream.h"
#include "cli/walk.h"

namespace {

// An option as a message shows it: quoted, or in the shell's $'...' form.
std::string Shown(std::string_view spelled) {
    // Quotes are added only when PrintableName changed nothing; an altered name already carries
    // its own quoting.
    const std::string shown = PrintableName(spelled);
    return shown == spelled ? "'" + shown + "'" : shown;
}

// Returns the result as well as printing, so that callers can report and leave in one statement.
ParseResult UsageError(const std::string& what) {
    std::fprintf(stderr, "varnim: %s\n%sTry 'varnim --help' for more information.\n", what.c_str(), kUsage);
    return ParseResult::usageError;
}

const Option* ByName(std::string_view name) {
    for (const auto& option : Options())
        if (option.name == name) return &option;
    return nullptr;
}

// A letter of 0 marks an option that has only a long name; such entries are passed over.
const Option* ByLetter(char letter) {
    for (const auto& option : Options())
        if (option.letter != 0 && option.letter == letter) return &option;
    return nullptr;
}

// Runs `option` as it was written (`spelled`, for messages); `value` is
// null when the option came without one, which only an optional value may.
ParseResult Use(const Option& option, const std::string& spelled, std::optional<std::string_view> value,
                Arguments& arguments) {
    // Options without an action only print and end the run. Any such option not named "help"
    // prints the version, so a new one needs its own branch here.
    if (!option.apply) {
        if (option.name == "help") {
            std::fputs(HelpText().c_str(), stdout);
        } else {
            std::puts("varnim " VARNIM_VERSION);
        }
        return ParseResult::done;
    }
    // A value that was written must not be empty, and a missing one is allowed only with
    // valueAfterEquals. Such an option may therefore stand bare as --name, but not as --name= with
    // nothing behind it.
    if (option.value && (value ? value->empty() : !option.valueAfterEquals))
        return UsageError(spelled + " needs a " + option.value);
    // A missing value reaches the action as an empty view. As written empty values were refused
    // above, the action can take empty to mean that none was given.
    const std::string wrong = option.apply(arguments, value.value_or(std::string_view()));
    return wrong.empty() ? ParseResult::run : UsageError(wrong);
}

// What a site cannot take; empty when it can.
std::string SiteRuleBroken(const Arguments& given) {
    // Without --site only the two options that depend on it can be wrong; everything below assumes
    // a site.
    if (!given.site && given.names) return "--names needs --site";
    if (!given.site) return given.includeFolders.empty() ? "" : "-I needs --site";
    const PageFormat& format = given.format;
    if (!format.page.htmlPage) return "--fragment and --site exclude each other";
    if (format.page.breakTag) return "--br and --site exclude each other";
    if (format.page.lineEnd == LineEnd::none) return "--no-crlf and --site exclude each other";
    if (!given.outputFile.empty()) return "-o and --site exclude each other";
    if (given.outputDir.empty()) return "--site needs -d DIR";
    if (given.index) return "--index and --site exclude each other: the site has a page for every folder";
    if (!format.page.styleSheet.empty()) return "--css=FILE and --site exclude each other: the site has its own style sheet";
    for (const auto& source : given.sources)
        if (IsStandardStream(source)) return "--site reads no standard input";
    return {};
}

// What breaks the rules between options, once all are read; empty when none.
std::string BrokenRule(const Arguments& given) {
    // Only the first broken rule is reported, so the order of these checks decides which message a
    // user sees.
    if (given.sources.empty()) return "no FILE given";
    if (!given.outputFile.empty() && !given.outputDir.empty()) return "-o and -d exclude each other";
    if (!given.outputFile.empty() && given.sources.size() > 1) return "-o takes one FILE";
    if (!given.outputFile.empty() && given.recursive) return "-o and -r exclude each other";
    if (given.index && given.outputDir.empty()) return "--index needs -d DIR";
    if (given.force && given.outputDir.empty()) return "--force needs -d DIR";
    const PageFormat& format = given.format;
    // The --lf flag is kept apart from lineEnd until Resolved, so this conflict is found whichever
    // of the two came first.
    if (given.lf && format.page.lineEnd == LineEnd::none) return "--lf and --no-crlf exclude each other";
    if (!format.encoding.empty() && !format.page.charset.empty()) return "--from and --charset exclude each other";
    return SiteRuleBroken(given);
}

// The words as given with what they leave out filled in.
Arguments Resolved(const Arguments& given) {
    // Must run after BrokenRule: settings filled in here would otherwise look like words the user
    // had given.
    Arguments resolved = given;
    // Defaults apply only when no extension was given; they are not added to a given list.
    if (resolved.extensions.empty()) resolved.extensions = DefaultExtensions();
    if (resolved.lf) resolved.format.page.lineEnd = LineEnd::lf;
    // What a site implies, chosen in this one place.
    if (resolved.site) {
        resolved.recursive = true;
        resolved.format.page.css = true;
        resolved.format.page.lineNumbers = true;
        resolved.format.compilerRules = true;
    }
    return resolved;
}

}  // namespace

ParseResult ParseArguments(int argc, char** argv, Arguments& arguments) {
    // Collected apart from `arguments`, so a usage error halfway leaves the caller's object
    // untouched.
    Arguments given;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The value of an option: the rest of its word, else the next word.
        const auto valueOf = [&](std::string_view rest) -> std::string_view {
            // For -oPAGE the rest is "PAGE"; for -o PAGE the rest is empty, so the next word is
            // taken and `i` moves past it. That word may begin with a dash. As the last word, -o
            // yields an empty view, which Use refuses.
            if (!rest.empty() || i + 1 == argc) return rest;
            return argv[++i];
        };
        ParseResult result = ParseResult::run;
        // The standard stream's "-" begins with a dash too, so it has to be recognised before the
        // option branches. After "--" every word is a source.
        if (optionsEnd || IsStandardStream(arg) || !arg.starts_with('-')) {
            given.sources.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            // For --css=a.css, `equals` is 5 and the name is the 3 characters from position 2.
            // Without "=", npos as the length takes the rest of the word.
            const std::string_view name = arg.substr(2, equals == std::string_view::npos ? equals : equals - 2);
            const Option* option = ByName(name);
            const std::string spelled = "--" + std::string(name);
            if (!option) return UsageError("unknown option " + Shown(spelled));
            // Checked here because Use does not look at a value given to an option that takes
            // none.
            if (!option->value && equals != std::string_view::npos) return UsageError(spelled + " takes no value");
            std::optional<std::string_view> value;
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
            } else if (option->value && !option->valueAfterEquals) {
                // Only a required value may come from the next word. An optional one is left
                // unset, so the word after it is read on its own.
                value = valueOf({});
            }
            result = Use(*option, spelled, value, given);
        } else {
            // One or more letters; a letter that takes a value takes the rest.
            for (std::size_t at = 1; at < arg.size() && result == ParseResult::run; ++at) {
                const Option* option = ByLetter(arg[at]);
                const std::string spelled = std::string("-") + arg[at];
                if (!option) return UsageError("unknown option " + Shown(spelled));
                if (!option->value) {
                    result = Use(*option, spelled, std::nullopt, given);
                    continue;
                }
                // In -roPAGE, r is applied first, then o takes "PAGE". The loop must end there, or
                // the value's characters would be read as letters.
                result = Use(*option, spelled, valueOf(arg.substr(at + 1)), given);
                break;
            }
        }
        // After --help or --version this leaves before BrokenRule, so neither needs a FILE, and
        // later words are not read.
        if (result != ParseResult::run) return result;
    }
    if (const std::string broken = BrokenRule(given); !broken.empty()) return UsageError(broken);
    arguments = Resolved(given);
    return ParseResult::run;
}
