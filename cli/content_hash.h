#pragma once
// The hash that a manifest keeps of a source and of a keyword list: XXH3's
// 128 bits, enough to tell any change of a file from none. All zero stands
// for none known (a fifo's bytes cannot be read twice).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

using ContentHash = std::array<std::uint8_t, 16>;

ContentHash HashOfBytes(std::string_view bytes);

struct XXH3_state_s;

// The hash of bytes handed over in pieces.
class ContentHasher {
public:
    ContentHasher();  // raises std::bad_alloc when there is no memory for it
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    ~ContentHasher();

    void Add(std::string_view bytes);
    ContentHash Digest() const;
    void Reset();  // as made

private:
    XXH3_state_s* m_state;
};

// As 32 hex digits; empty for none known.
std::string HexOf(const ContentHash& hash);
// The hash that HexOf wrote; false for anything else.
bool ReadHex(std::string_view hex, ContentHash& hash);
