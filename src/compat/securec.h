/* Bounds-checked memory and string functions, used when the machine has no
 * libboundscheck. Same contract: 0 on success; on a bad destination, size or
 * overlap an error code and no write beyond the destination. These symbols
 * are hidden so that they never shadow a real libboundscheck in the host. */
#ifndef QUELT_COMPAT_SECUREC_H
#define QUELT_COMPAT_SECUREC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int errno_t;

#define EOK 0
#define SECUREC_MEM_MAX_LEN 0x7fffffffUL
#define SECUREC_STRING_MAX_LEN 0x7fffffffUL
#define EINVAL_AND_RESET (22 | 128)
#define ERANGE_AND_RESET (34 | 128)
#define EOVERLAP_AND_RESET (54 | 128)

#define QUELT_SECUREC_HIDDEN __attribute__((visibility("hidden")))

QUELT_SECUREC_HIDDEN errno_t memcpy_s(void *dest, size_t destMax,
                                      const void *src, size_t count);
QUELT_SECUREC_HIDDEN errno_t memset_s(void *dest, size_t destMax, int c,
                                      size_t count);
QUELT_SECUREC_HIDDEN errno_t strcat_s(char *strDest, size_t destMax,
                                      const char *strSrc);

#ifdef __cplusplus
}
#endif

#endif
