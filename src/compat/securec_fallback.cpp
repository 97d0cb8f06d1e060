// Minimal bounds-checked functions for builds without libboundscheck.
#include "securec.h"

#include <cstdint>
#include <cstring>

namespace {

bool regionsOverlap(const void *a, size_t aLen, const void *b, size_t bLen)
{
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    // Half-open ranges, so regions that only touch pass: with both lengths 4, addresses 100 and
    // 104 do not overlap, 100 and 103 do.
    return x < y + bLen && y < x + aLen;
}

bool badLimit(size_t destMax, size_t maxLen)
{
    // The upper limit also catches a negative size that wrapped to a huge size_t.
    return destMax == 0 || destMax > maxLen;
}

} // namespace

extern "C" errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    // Comes before every write, because the failure paths below clear destMax bytes.
    if (badLimit(destMax, SECUREC_MEM_MAX_LEN))
        return ERANGE_AND_RESET;
    if (dest == nullptr)
        return EINVAL_AND_RESET;
    if (src == nullptr) {
        std::memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        std::memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    // A zero count succeeds only once both pointers have proved non-null.
    if (count == 0)
        return EOK;
    if (regionsOverlap(dest, count, src, count)) {
        // This also wipes whatever part of src lies within dest.
        std::memset(dest, 0, destMax);
        return EOVERLAP_AND_RESET;
    }
    std::memcpy(dest, src, count);
    return EOK;
}

extern "C" errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (badLimit(destMax, SECUREC_MEM_MAX_LEN))
        return ERANGE_AND_RESET;
    if (dest == nullptr)
        return EINVAL_AND_RESET;
    if (count > destMax) {
        // The whole destination is filled with c, not zeroed, before the error is returned.
        std::memset(dest, c, destMax);
        return ERANGE_AND_RESET;
    }
    std::memset(dest, c, count);
    return EOK;
}

extern "C" errno_t strcat_s(char *strDest, size_t destMax, const char *strSrc)
{
    if (badLimit(destMax, SECUREC_STRING_MAX_LEN))
        return ERANGE_AND_RESET;
    if (strDest == nullptr)
        return EINVAL_AND_RESET;
    if (strSrc == nullptr) {
        strDest[0] = '\0';
        return EINVAL_AND_RESET;
    }
    const size_t destLen = strnlen(strDest, destMax);
    // No terminator within destMax, so there is no string to append to.
    if (destLen == destMax) {
        strDest[0] = '\0';
        return EINVAL_AND_RESET;
    }
    const size_t srcLen = std::strlen(strSrc);
    // Keeps room for the NUL: with destMax 8 and 5 characters held, a source of 2 fits and one of
    // 3 fails.
    if (srcLen >= destMax - destLen) {
        strDest[0] = '\0';
        return ERANGE_AND_RESET;
    }
    // Tests the whole buffer, so a source in its unused tail is refused too.
    if (regionsOverlap(strDest, destMax, strSrc, srcLen + 1)) {
        strDest[0] = '\0';
        return EOVERLAP_AND_RESET;
    }
    std::memcpy(strDest + destLen, strSrc, srcLen + 1);
    return EOK;
}
