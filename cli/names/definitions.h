#pragma once
// A name's definition as the site knows it: where it is and what it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class NameKind : std::uint8_t { macro, function, classType, structType, unionType, enumType, enumerator, typeName, variable };

struct Definition {
    std::uint32_t file = 0;  // the source's number in the run
    std::uint32_t line = 0;  // from 1
    NameKind kind = NameKind::function;
    auto operator<=>(const Definition&) const = default;
};

struct FoundDefinition {
    std::string name;
    Definition where;
};

// By name in byte order, then where.
inline bool InTableOrder(const FoundDefinition& a, const FoundDefinition& b) {
    return a.name != b.name ? a.name < b.name : a.where < b.where;
}

// "function", "struct", ... as a reader sees it.
std::string_view KindText(NameKind kind);
