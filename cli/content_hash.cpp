#include "cli/content_hash.h"

#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

namespace {

ContentHash Canonical(const XXH128_hash_t& hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    ContentHash bytes;
    static_assert(sizeof canonical.digest == sizeof bytes);
    std::copy(std::begin(canonical.digest), std::end(canonical.digest), bytes.begin());
    return bytes;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct StateFree {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

ContentHash HashOfBytes(std::string_view bytes) { return Canonical(XXH3_128bits(bytes.data(), bytes.size())); }

std::error_code HashOfFile(int fd, ContentHash& hash) {
    constexpr std::size_t kPiece = 64 * 1024;
    thread_local const std::unique_ptr<char[]> t_piece = std::make_unique<char[]>(kPiece);
    const std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::make_error_code(std::errc::not_enough_memory);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, t_piece.get(), kPiece, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {errno, std::generic_category()};
        if (got == 0) break;
        XXH3_128bits_update(state.get(), t_piece.get(), static_cast<std::size_t>(got));
        at += got;
    }
    hash = Canonical(XXH3_128bits_digest(state.get()));
    return {};
}

std::string HexOf(const ContentHash& hash) {
    if (hash == ContentHash{}) return {};
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : hash) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

bool ReadHex(std::string_view hex, ContentHash& hash) {
    hash = {};
    if (hex.empty()) return true;
    if (hex.size() != 2 * hash.size()) return false;
    for (std::size_t i = 0; i < hash.size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        hash[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}
