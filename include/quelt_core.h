/*
 * libquelt_core: path normalization for image-based systems, and plain C
 * file utilities.
 *
 * Every string that a function here returns is allocated with malloc() and
 * belongs to the caller, who releases it with free(); a batch result is
 * released with freeBatchPathNormalize().
 *
 * The library writes its diagnostics through quelt_log_v2(), which it does
 * not define: the process that loads the library must provide it (the
 * framework's logging library does), with this prototype:
 *
 *   void quelt_log_v2(int level, int module, const void *reserved1,
 *                     const void *reserved2, const char *function, int line,
 *                     const char *format, ...);
 */
#ifndef QUELT_CORE_H
#define QUELT_CORE_H

#include <stddef.h>
#include <time.h>

#if defined(__GNUC__)
#define QUELT_CORE_API __attribute__((visibility("default")))
#else
#define QUELT_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Path normalization ------------------------------------------------ */

/*
 * Calls to pathNormalize() and batchPathNormalize() share one process-wide
 * budget: bursts of up to 100 calls, refilled at one call per 10 ms. A call
 * beyond it is refused (NULL).
 */

/*
 * Returns the path under which the running system shows the content that
 * `path` names where it lies, e.g. /sysroot/ostree/deploy/os/var/log/x ->
 * /var/log/x, read against the live mount table on every call.
 *
 * Refused (NULL): no budget left, NULL or empty path, a "." or ".."
 * component, 4096 bytes or longer, or any internal failure.
 * The result is a new string; release it with free().
 */
QUELT_CORE_API char *pathNormalize(const char *path);

/* The result of a batch: paths[i] is the normalized form of input i. */
typedef struct path_normalize_result {
    char **paths;
    size_t count;
} path_normalize_result_t;

/*
 * Normalizes up to 1000 paths at once, against one reading of the mount
 * table, for one unit of the call budget. All or nothing: any bad path or
 * failure refuses the whole batch (NULL).
 * Release the result with freeBatchPathNormalize().
 */
QUELT_CORE_API path_normalize_result_t *batchPathNormalize(const char **inputPaths,
                                                           size_t inputCount);

/* Releases a batch result, its array and its strings. Accepts NULL. */
QUELT_CORE_API void freeBatchPathNormalize(path_normalize_result_t *result);

/* ---- Path predicates ---------------------------------------------------- */
/* Symbolic links are examined themselves, never followed. */

/* 1 when the path names any object (also a dangling link), -1 otherwise. */
QUELT_CORE_API int path_is_exist(const char *path);

/* 1 when the path is a directory (not a link to one), 0 otherwise. */
QUELT_CORE_API int path_is_dir(const char *path);

/* 1 when the path is a symbolic link, 0 otherwise. */
QUELT_CORE_API int path_is_link(const char *path);

/* 1 when both paths name the same object, 0 when not, -1 on error. */
QUELT_CORE_API int path_is_same(const char *path1, const char *path2);

/*
 * 1 when both paths are mount points (written exactly as /proc/mounts
 * writes them) that show the same source and file-system type, 0 when not,
 * -1 for a NULL or empty path or an unreadable mount table.
 */
QUELT_CORE_API int path_is_mount_bind(const char *path1, const char *path2);

/*
 * The absolute form of an existing path; a final symbolic link is not
 * followed. NULL on failure. Release the result with free().
 */
QUELT_CORE_API char *get_absolute_path(const char *path);

/* ---- Directory listings ------------------------------------------------- */
/*
 * Each returns an array of *count new strings (no terminating NULL slot), or
 * NULL. Release every string, then the array, with free(). count must not
 * be NULL; it is set to the number of strings returned.
 */

/* Every non-directory below the directory, at any depth. */
QUELT_CORE_API char **get_file_list_from_dir(const char *path, int *count);

/* Every path below the directory, in post-order, the directory itself last. */
QUELT_CORE_API char **get_path_list_from_dir(const char *path, int *count);

/* The entries of the directory itself, without descending. */
QUELT_CORE_API char **get_dir_list(const char *path, int *count);

/* ---- Recursive remove and copy ------------------------------------------ */
/* Paths containing ".." and symbolic links are refused. */

/* Removes a file or a directory tree. 0 on success or absence, -1 refused,
 * -2 when the path cannot be examined or opened. */
QUELT_CORE_API int remove_dir(const char *path);

/* Copies the bytes of one file. 0 on success, -1 on any failure. */
QUELT_CORE_API int copy_file(const char *source, const char *destination);

/* Copies the directory `source` into the existing directory `destination`,
 * under the source's last name. 0 on success; -1 refused, -2 missing or
 * unreadable, -3 source not examinable, -4 the new directory cannot be made. */
QUELT_CORE_API int copy_dir(const char *source, const char *destination);

/* ---- String and time helpers -------------------------------------------- */

/* Removes every space and tab from the string, in place. */
QUELT_CORE_API void ltrim_anyway(char *str);

/* A new string with every occurrence of pattern replaced (deleted when
 * replacement is NULL). NULL for a NULL or empty source or pattern.
 * Release the result with free(). */
QUELT_CORE_API char *strrpc(const char *source, const char *pattern,
                            const char *replacement);

/* Fills *now with the current local time. */
QUELT_CORE_API void get_current_time(struct tm *now);

/* The current local time as "YYYY-MM-DD HH:MM:SS", or NULL. Sets the
 * process locale from the environment. Release the result with free(). */
QUELT_CORE_API char *get_time_str(void);

#ifdef __cplusplus
}
#endif

#endif
