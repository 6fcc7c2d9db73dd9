/*
 * Turns one tab-separated line of ctags output into a TagRecord, and supplies the ctags options
 * that make such lines. ReadTagLine cuts the fields from left to right with NextField and gives up
 * at the first that breaks the form; the path alone goes through Unescape. kKinds joins ctags'
 * kind words to NameKind and is searched in both directions, so a kind added to the options needs
 * a row there or its lines are dropped.
 */
#include "cli/names/tag_reader.h"

#include <array>
#include <charconv>
#include <utility>

namespace {

// The size must equal the number of rows: a larger one would add an entry with empty text, which a
// bare "kind:" would match.
constexpr std::array<std::pair<std::string_view, NameKind>, 9> kKinds = {{
    {"macro", NameKind::macro},
    {"function", NameKind::function},
    {"class", NameKind::classType},
    {"struct", NameKind::structType},
    {"union", NameKind::unionType},
    {"enum", NameKind::enumType},
    {"enumerator", NameKind::enumerator},
    {"typedef", NameKind::typeName},
    {"variable", NameKind::variable},
}};

// The next field of `line` up to a tab or the end; `line` keeps the rest.
std::string_view NextField(std::string_view& line) {
    const std::size_t tab = line.find('\t');
    const std::string_view field = line.substr(0, tab);
    // Without a tab the rest becomes empty, so a line with too few fields yields empty ones, which
    // ReadTagLine refuses.
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    return field;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a name or file field, whose tabs, line ends, backslashes and
// other control bytes ctags writes as escapes.
std::optional<std::string> Unescape(std::string_view field) {
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            bytes += field[i];
            continue;
        }
        // A backslash as the last byte escapes nothing, so the field is refused.
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\': bytes += '\\'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 'a': bytes += '\a'; break;
        case 'b': bytes += '\b'; break;
        case 'v': bytes += '\v'; break;
        case 'f': bytes += '\f'; break;
        case 'x': {
            if (i + 2 >= field.size()) return std::nullopt;
            const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // For \x1f, high is 1 and low 15, giving 1 * 16 + 15 = 31. Adding 2 to i then leaves
            // it on the last digit, and the loop steps past.
            bytes += static_cast<char>(high << 4 | low);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return bytes;
}

bool IsIdentifier(std::string_view name) {
    // Written-out ASCII ranges do not depend on the locale; operator names and bytes above 127
    // fail.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (name.empty() || !letter(name.front())) return false;
    for (const char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

}  // namespace

const char* const* TagOutputOptions() {
    // Line numbers for addresses, the kind by its name as the one field, in
    // the order found: no pattern to read, nothing sorted twice. Members,
    // locals, prototypes and namespaces are no names a reader follows.
    static constexpr const char* kOptions[] = {
        "--output-format=u-ctags", "--excmd=number", "--fields=zK", "--fields-C=", "--fields-C++=",
        "--extras=F",              "--sort=no",      "--kinds-C=dfsugtev", "--kinds-C++=dfsugtevc", nullptr};
    return kOptions;
}

std::string_view KindText(NameKind kind) {
    for (const auto& [text, known] : kKinds)
        if (known == kind) return text;
    return {};
}

std::optional<TagRecord> ReadTagLine(std::string_view line) {
    const std::string_view name = NextField(line);
    const std::string_view path = NextField(line);
    const std::string_view address = NextField(line);
    const std::string_view kind = NextField(line);
    // These checks also make the cuts below valid: the address has at least two bytes, the kind at
    // least five.
    if (!IsIdentifier(name) || !kind.starts_with("kind:") || !address.ends_with(";\"")) return std::nullopt;

    TagRecord record;
    record.name = name;
    const std::string_view digits = address.substr(0, address.size() - 2);
    // The number must fill the whole field: 42;" gives 42, while 42x;" stops early and is refused,
    // as is a number too large for record.line.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), record.line);
    if (error != std::errc() || end != digits.data() + digits.size() || record.line == 0) return std::nullopt;
    std::optional<std::string> file = Unescape(path);
    if (!file || file->empty()) return std::nullopt;
    record.path = std::move(*file);
    for (const auto& [text, known] : kKinds)
        if (kind.substr(5) == text) {
            record.kind = known;
            return record;
        }
    return std::nullopt;
}
