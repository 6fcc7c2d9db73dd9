#include "convert/byte_blocks.h"

#include <algorithm>

#if defined(__i386__) || defined(VARNIM_SSE2_BLOCKS)
#include <cpuid.h>

namespace {

struct Features {
    bool sse2 = false;
    bool ssse3 = false;
};

// Asked once: under a hypervisor cpuid costs a trip out of the machine.
[[maybe_unused]] const Features& ProcessorFeatures() {
    static const Features features = [] {
        unsigned eax, ebx, ecx, edx;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (edx & bit_SSE2) == 0) return Features{};
        return Features{true, (ecx & bit_SSSE3) != 0};
    }();
    return features;
}

}  // namespace
#endif

bool HasSse2() {
#if defined(__SSE2__)
    return true;
#elif defined(__i386__)
    return ProcessorFeatures().sse2;
#else
    return false;
#endif
}

bool HasSsse3() {
#if defined(__SSSE3__)
    return true;
#elif defined(VARNIM_SSE2_BLOCKS)
    return ProcessorFeatures().ssse3;
#else
    return false;
#endif
}

namespace {

template <class Blocks>
[[gnu::always_inline]] inline void ClassifyWith(const char* buffer, std::size_t first, std::size_t end, BlockStops* stops) {
    for (std::size_t block = first; block < end; ++block) {
        const BlockMasks masks = Blocks::Classify(buffer + block * kBlockBytes);
        // A word byte after none, or first in its block: a word that goes on
        // from the block before is the walk's to pass over.
        const BlockMask wordStarts = masks.words & ~(masks.words << 1);
        const BlockMask marking = masks.always | masks.marking;
        stops[block] = {masks.always, marking, marking | wordStarts, masks.words};
    }
}

template <class Blocks>
void Classify(const char* buffer, std::size_t first, std::size_t end, BlockStops* stops) {
    ClassifyWith<Blocks>(buffer, first, end, stops);
}

#if defined(VARNIM_SSE2_BLOCKS)
// Compiled for SSSE3 as a whole, so that its blocks' classification is inlined.
[[gnu::target("ssse3")]] void ClassifySsse3(const char* buffer, std::size_t first, std::size_t end, BlockStops* stops) {
    ClassifyWith<Ssse3Blocks>(buffer, first, end, stops);
}
#endif

// The classification this processor runs fastest.
BlockMap::Classify Fastest() {
#if defined(VARNIM_SSE2_BLOCKS)
    if (HasSsse3()) return &ClassifySsse3;
    if (HasSse2()) return &Classify<Sse2Blocks>;
#elif defined(VARNIM_WASM_SIMD_BLOCKS)
    return &Classify<WasmSimdBlocks>;
#endif
    return &Classify<PortableBlocks>;
}

}  // namespace

BlockMap::BlockMap() : m_classify(Fastest()) {}

void BlockMap::Cover(const char* buffer, std::size_t from, std::size_t to) {
    m_buffer = buffer;
    const std::size_t blocks = to / kBlockBytes + 1;
    if (m_stops.size() < blocks) m_stops.resize(blocks);
    m_classify(buffer, std::max(m_classified, from / kBlockBytes), blocks, m_stops.data());
    m_classified = blocks - 1;
}
