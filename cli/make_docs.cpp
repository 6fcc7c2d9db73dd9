// Writes the words around the command line from its option table, at build
// time: the manual page's OPTIONS into its template, and the option lists
// of the bash completion into its own.
//   varnim_docs TEMPLATE OUTPUT
// Each "@NAME@" (capitals and underscores) in the template is replaced; a
// name it does not know is an error.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "cli/options.h"

namespace {

std::string Roff(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '-' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The option without its value: "-o, --output".
std::string Flags(const Option& option) {
    Option bare = option;
    bare.value = nullptr;
    return Spelled(bare);
}

// The tag line of the option's paragraph: its name in bold, its value in italics.
std::string ManualTag(const Option& option) {
    if (!option.value) return ".B " + Roff(Flags(option));
    if (option.valueAfterEquals) return ".BR " + Roff(Flags(option)) + " [ =\\fI" + option.value + "\\fR ]";
    return ".BI \"" + Roff(Flags(option)) + " \" " + option.value;
}

std::string ManualOptions() {
    std::string text;
    const auto add = [&](const Option& option) {
        text.append(".TP\n").append(ManualTag(option)).append("\n").append(option.manual).append("\n");
    };
    for (const Option& option : Options()) add(option);
    add(kEndOfOptions);
    return text;
}

// The names of the options `taken` picks, short form first, between
// `separator`s: "--keywords | --css | -o | --output".
std::string Names(std::string_view separator, bool (*taken)(const Option&)) {
    std::string names;
    for (const Option& option : Options()) {
        if (!taken(option)) continue;
        if (option.letter) names.append(names.empty() ? "" : separator).append("-").append(1, option.letter);
        names.append(names.empty() ? "" : separator).append("--").append(option.name);
    }
    return names;
}

template <ValueCompletion kCompletion>
bool Completed(const Option& option) {
    return option.value && option.completion == kCompletion;
}

// The length of the name of the marker at `at`, "@NAME@"; 0 when none is there.
std::size_t MarkerName(const std::string& text, std::size_t at) {
    if (text[at] != '@') return 0;
    std::size_t end = at + 1;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
    return end > at + 1 && end < text.size() && text[end] == '@' ? end - at - 1 : 0;
}

std::map<std::string, std::string> Replacements() {
    return {
        {"PROJECT_VERSION", VARNIM_VERSION},
        {"OPTIONS", ManualOptions()},
        {"ALL_OPTIONS", Names("\\n", [](const Option&) { return true; })},
        {"SEPARATE_VALUE_OPTIONS", Names("|", [](const Option& o) { return o.value && !o.valueAfterEquals; })},
        {"FILE_OPTIONS", Names(" | ", Completed<ValueCompletion::file>)},
        {"FOLDER_OPTIONS", Names(" | ", Completed<ValueCompletion::folder>)},
        {"ENCODING_OPTIONS", Names(" | ", Completed<ValueCompletion::encoding>)},
        {"CHARSET_OPTIONS", Names(" | ", Completed<ValueCompletion::charset>)},
        {"UNCOMPLETED_OPTIONS", Names(" | ", Completed<ValueCompletion::none>)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: varnim_docs TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::fprintf(stderr, "varnim_docs: cannot read %s\n", argv[1]);
        return 1;
    }
    const auto replacements = Replacements();
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t name = MarkerName(text, at);
        if (name == 0) {
            out += text[at++];
            continue;
        }
        const std::string marker = text.substr(at + 1, name);
        const auto found = replacements.find(marker);
        if (found == replacements.end()) {
            std::fprintf(stderr, "varnim_docs: %s: unknown @%s@\n", argv[1], marker.c_str());
            return 1;
        }
        out += found->second;
        at += name + 2;
    }
    std::ofstream file(argv[2], std::ios::binary);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "varnim_docs: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
