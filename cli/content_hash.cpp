/*
 * Computes 128-bit XXH3 hashes, either of one block or of pieces added in order, and turns them
 * into hex text and back. Both ways end in the same canonical form, so equal bytes give equal
 * hashes however they were split.
 */
#include "cli/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace {

// The canonical form has a fixed byte order, so a stored hash compares equal across machines.
ContentHash Canonical(const XXH128_hash_t& hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    ContentHash bytes;
    static_assert(sizeof canonical.digest == sizeof bytes);
    std::copy(std::begin(canonical.digest), std::end(canonical.digest), bytes.begin());
    return bytes;
}

// Lower case only, as HexOf writes it; 'A' gives -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

ContentHash HashOfBytes(std::string_view bytes) { return Canonical(XXH3_128bits(bytes.data(), bytes.size())); }

ContentHasher::ContentHasher() : m_state(XXH3_createState()) {
    if (!m_state) throw std::bad_alloc();
    // A newly created state must be reset before its first update.
    XXH3_128bits_reset(m_state);
}

ContentHasher::~ContentHasher() { XXH3_freeState(m_state); }

void ContentHasher::Add(std::string_view bytes) { XXH3_128bits_update(m_state, bytes.data(), bytes.size()); }

// Leaves the state unchanged, so more bytes may be added afterwards.
ContentHash ContentHasher::Digest() const { return Canonical(XXH3_128bits_digest(m_state)); }

void ContentHasher::Reset() { XXH3_128bits_reset(m_state); }

std::string HexOf(const ContentHash& hash) {
    if (hash == ContentHash{}) return {};
    constexpr char kHex[] = "0123456789abcdef";
    std::string text(2 * hash.size(), '0');
    for (std::size_t i = 0; i < hash.size(); ++i) {
        text[2 * i] = kHex[hash[i] >> 4];
        text[2 * i + 1] = kHex[hash[i] & 0xF];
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
        // Bytes decoded before the bad digit stay in `hash`, so it is meaningful only on true.
        if (high < 0 || low < 0) return false;
        hash[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}
