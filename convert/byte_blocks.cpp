#include "convert/byte_blocks.h"

#if defined(__i386__) && !defined(__SSE2__)
#include <cpuid.h>
#endif

bool HasSse2() {
#if defined(__SSE2__)
    return true;
#elif defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}
