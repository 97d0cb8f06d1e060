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
 * framework's logging library does, or the program defines it itself), with
 * the prototype declared below.
 */
#ifndef QUELT_CORE_H
#define QUELT_CORE_H

#include <stddef.h>
#include <time.h>

/* The version of the library this header belongs to. The soname changes
 * with the major version only. */
#define QUELT_CORE_VERSION_MAJOR 0
#define QUELT_CORE_VERSION_MINOR 1
#define QUELT_CORE_VERSION_PATCH 0

#if defined(__GNUC__)
#define QUELT_CORE_API __attribute__((visibility("default")))
#else
#define QUELT_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The log function the host provides ---------------------------------- */

/*
 * Called for every log record of the library, from any thread that calls
 * it: level 0 per-item detail, 1 normal course, 2 refused or degraded
 * request, 3 error; module always 3; reserved1 and reserved2 always NULL;
 * the name of the library's function and the source line; a printf-style
 * format and its arguments. The library reads no result. The host defines
 * it with C linkage and exports it to the library (a program does so by
 * defining it; a shared library that provides it must export it).
 */
#ifndef QUELT_LOG_V2_DECLARED
#define QUELT_LOG_V2_DECLARED
void quelt_log_v2(int level, int module, const void *reserved1, const void *reserved2,
                  const char *function, int line, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 7, 8)))
#endif
    ;
#endif

/* ---- Path normalization ------------------------------------------------ */

/*
 * Calls to pathNormalize() and batchPathNormalize() share one process-wide
 * budget: bursts of up to 100 calls, refilled at one call per 10 ms. A call
 * beyond it is refused (NULL, errno EAGAIN).
 *
 * Every refusal of either sets errno, after the log record, so that the log
 * function cannot change it: EAGAIN no budget left (the only refusal that
 * a later call of the same arguments can undo), EINVAL a NULL, empty or
 * dotted path or a bad array or count, ENAMETOOLONG a path of 4096 bytes or
 * more, E2BIG more than 1000 paths in a batch, ENOMEM no memory, ECANCELED
 * any other internal failure, and the error of the reading (EIO for a table
 * that reads as empty, cut short or garbage) when the mount table could not
 * be read.
 */

/*
 * Returns the path under which the running system shows the content that
 * `path` names where it lies, e.g. /sysroot/ostree/deploy/os/var/log/x ->
 * /var/log/x, read against the live mount table on every call.
 *
 * Refused (NULL, errno set): no budget left (EAGAIN), NULL or empty path
 * or a "." or ".." component (EINVAL), 4096 bytes or longer (ENAMETOOLONG),
 * an unread mount table (the error of the reading, or EIO), or an internal
 * failure (ENOMEM, ECANCELED).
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
 * failure refuses the whole batch (NULL, errno set): a NULL array, a count
 * of 0, or a NULL, empty or dotted entry (EINVAL); an entry of 4096 bytes or
 * more (ENAMETOOLONG); more than 1000 paths (E2BIG); otherwise as for
 * pathNormalize().
 * Release the result with freeBatchPathNormalize().
 */
QUELT_CORE_API path_normalize_result_t *batchPathNormalize(const char **inputPaths,
                                                           size_t inputCount);

/* Releases a batch result, its array and its strings. Accepts NULL. */
QUELT_CORE_API void freeBatchPathNormalize(path_normalize_result_t *result);

/* ---- File utilities ------------------------------------------------------ */
/*
 * Plain C helpers for callers of the library. They print nothing except
 * where said, and leave errno as the failing system call set it.
 */

/* ---- Path predicates ---------------------------------------------------- */
/* Symbolic links are examined themselves, never followed. */

/* 1 when the path names any object (also a dangling link); -1 otherwise,
 * also for NULL. */
QUELT_CORE_API int path_is_exist(const char *path);

/* 1 when the path is a directory (not a link to one); 0 otherwise, also for
 * a missing path and NULL. */
QUELT_CORE_API int path_is_dir(const char *path);

/* 1 when the path is a symbolic link; 0 otherwise, also for a missing path
 * and NULL. */
QUELT_CORE_API int path_is_link(const char *path);

/* 1 when both paths name the same object (device and inode; hard links
 * are the same, a link and its target are not), 0 when not, -1 when either
 * is NULL or cannot be examined. */
QUELT_CORE_API int path_is_same(const char *path1, const char *path2);

/*
 * 1 when both paths are mount points whose last entries in
 * /proc/self/mountinfo show the same file system, by device number (a bind
 * mount and its origin do, two tmpfs mounts do not), 0 when not or when
 * either is no mount point as written (paths are compared exactly, e.g. no
 * trailing '/'), -1 for a NULL or empty path (EINVAL) or an unreadable
 * mount table.
 */
QUELT_CORE_API int path_is_mount_bind(const char *path1, const char *path2);

/*
 * The absolute form of an existing path: resolved by realpath(), except
 * that a final symbolic link is not followed (its directory is resolved
 * and its name kept). "/" gives "/". NULL for NULL, a missing path, a
 * failed resolution, or a result of 4096 characters or more.
 * Release the result with free().
 */
QUELT_CORE_API char *get_absolute_path(const char *path);

/* ---- Directory listings ------------------------------------------------- */
/*
 * Each returns an array of exactly *count malloc'd absolute paths (no
 * terminating NULL slot), in the order the directory delivers them, or
 * NULL. Release every string, then the array, with free().
 * count must not be NULL (NULL is refused, EINVAL). When the directory was
 * read, *count is set to the number of strings returned, 0 with a NULL
 * result and errno 0; when it is refused or cannot be read, or a path
 * below it is longer than 4096 characters (ENAMETOOLONG), NULL is returned
 * with errno set and *count is left as it was. "." and ".." are skipped;
 * links are never descended into.
 */

/* Every non-directory below the directory, at any depth. Refuses a path
 * containing ".." anywhere and a symbolic link; subdirectories refused the
 * same way are left out with their contents. NULL when none is found. */
QUELT_CORE_API char **get_file_list_from_dir(const char *path, int *count);

/* Every path below the directory, in post-order: each subdirectory right
 * after its contents, the directory itself last. A link given as the path
 * is listed under its own name. */
QUELT_CORE_API char **get_path_list_from_dir(const char *path, int *count);

/* The entries of the directory itself, without descending. NULL when it
 * holds none. */
QUELT_CORE_API char **get_dir_list(const char *path, int *count);

/* ---- Recursive remove and copy ------------------------------------------ */
/*
 * Paths containing ".." anywhere and symbolic links are refused, also for
 * entries inside a tree, which then stay. Results speak of the given path
 * only; nothing done is undone when a later step fails.
 */

/* Removes a file or a directory tree. 0 when removed, absent, or walked to
 * the end (refused entries, other file types and their directories stay);
 * -1 for NULL or a refused path (errno EINVAL, ELOOP for a link, EBUSY for
 * the root or a directory that is or holds a root or working directory);
 * -2 when the path cannot be examined or the directory not opened. Prints
 * failures on standard error, as perror() words them. */
QUELT_CORE_API int remove_dir(const char *path);

/* Copies the bytes of one regular file, replacing the destination's
 * content. The source is opened read-only. A destination that exists must
 * be a regular file (EINVAL otherwise). 0 when every byte was copied; -1
 * with errno set for a refused path or any failure of opening, reading,
 * writing or placing the copy. */
QUELT_CORE_API int copy_file(const char *source, const char *destination);

/* Copies the directory `source` into the existing directory `destination`,
 * as destination/<last name of source>, with the source's permission bits.
 * 0 when the copy was made and every file in it copied (links to files,
 * other file types and refused entries stay out); -1 for NULL, a path too
 * long or refused, or a source without '/', and when a file or directory
 * of the tree could not be copied (errno of the first); -2 when either
 * does not exist or the source cannot be opened; -3 when the source cannot
 * be examined; -4 when the new directory cannot be made, also when it
 * exists. Prints failures on standard error, as perror() words them. */
QUELT_CORE_API int copy_dir(const char *source, const char *destination);

/* ---- String and time helpers -------------------------------------------- */

/* Removes every space and tab anywhere in the string, in place. Does
 * nothing with NULL. */
QUELT_CORE_API void ltrim_anyway(char *str);

/* A new string with every occurrence of pattern replaced, left to right
 * and without overlap (deleted when replacement is NULL). Only the first
 * 2048 characters of the source are scanned (an occurrence that begins
 * there is replaced whole); pattern and replacement count up to their
 * first 2048 characters. NULL for a
 * NULL or empty source or pattern, or when memory runs out.
 * Release the result with free(). */
QUELT_CORE_API char *strrpc(const char *source, const char *pattern,
                            const char *replacement);

/* Fills *now with the current local time; leaves it as it was when the
 * clock cannot be read. Does nothing with NULL. */
QUELT_CORE_API void get_current_time(struct tm *now);

/* The current local time as "YYYY-MM-DD HH:MM:SS", or NULL. Its fields are
 * digits alone, the same under every locale, so it leaves the process's
 * locale alone; it reads the time-zone setting (TZ) afresh.
 * Release the result with free(). */
QUELT_CORE_API char *get_time_str(void);

#ifdef __cplusplus
}
#endif

#endif
