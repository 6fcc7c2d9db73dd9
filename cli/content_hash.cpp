#include "cli/content_hash.h"

#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>

namespace {

std::string Hex(const XXH128_hash_t& hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : canonical.digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

struct StateFree {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

std::string HashOfBytes(std::string_view bytes) { return Hex(XXH3_128bits(bytes.data(), bytes.size())); }

std::error_code HashOfFile(int fd, std::string& hash) {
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
    hash = Hex(XXH3_128bits_digest(state.get()));
    return {};
}
