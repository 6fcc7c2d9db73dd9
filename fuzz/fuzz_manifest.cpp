// The manifest reader over arbitrary bytes, as a manifest and as a journal,
// on one thread and on several: it never reads out of bounds, one thread or
// several read the same entries, and what it reads is written and read back
// as the same entries, every path plain and relative.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/folder.h"
#include "cli/manifest.h"

namespace {

bool SameEntries(const Manifest& a, const Manifest& b) { return a.Entries() == b.Entries(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Manifest::Kind kind : {Manifest::Kind::manifest, Manifest::Kind::journal}) {
        Manifest alone, shared;
        std::string error, sharedError;
        const bool read = alone.Parse(text, error, kind, 1);
        if (shared.Parse(text, sharedError, kind, 4) != read || (read && !SameEntries(alone, shared))) __builtin_trap();
        if (!read) continue;
        for (const ManifestEntry& entry : alone.Entries())
            if (!IsPlainRelative(entry.path)) __builtin_trap();
        Manifest again;
        if (!again.Parse(alone.Text(), error) || !SameEntries(alone, again)) __builtin_trap();
    }
    return 0;
}
