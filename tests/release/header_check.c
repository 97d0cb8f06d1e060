/* Compiled as C and as C++ with every warning an error: the public header
 * stands on its own (it comes first), may be included twice, and declares
 * each function with the type that callers were built against. A changed
 * signature breaks callers without changing the exported names, so it is
 * caught here. It also declares the log function a host defines, so that
 * the definition below passes -Wmissing-prototypes, and the version. */
#include <quelt_core.h>
#include <quelt_core.h>

#include <stdarg.h>
#include <stddef.h>

#if !defined(QUELT_CORE_VERSION_MAJOR) || !defined(QUELT_CORE_VERSION_MINOR) || \
    !defined(QUELT_CORE_VERSION_PATCH)
#error "quelt_core.h names no version"
#endif
#if QUELT_CORE_VERSION_MAJOR != 0
#error "the major version is that of the soname libquelt_core.so.0"
#endif

#ifdef __cplusplus
extern "C"
#endif
void quelt_log_v2(int level, int module, const void *reserved1, const void *reserved2,
                  const char *function, int line, const char *format, ...)
{
    va_list args;
    (void)level;
    (void)module;
    (void)reserved1;
    (void)reserved2;
    (void)function;
    (void)line;
    va_start(args, format);
    va_end(args);
}

/* C99 has no static assertions; an array of negative size stops the build. */
#define QUELT_HEADER_ASSERT(name, condition) \
    typedef char quelt_header_assert_##name[(condition) ? 1 : -1]

QUELT_HEADER_ASSERT(paths_first, offsetof(path_normalize_result_t, paths) == 0);
QUELT_HEADER_ASSERT(count_second,
                    offsetof(path_normalize_result_t, count) == sizeof(char **));
QUELT_HEADER_ASSERT(record_size,
                    sizeof(path_normalize_result_t) == sizeof(char **) + sizeof(size_t));

struct quelt_interface {
    char *(*pathNormalize)(const char *);
    path_normalize_result_t *(*batchPathNormalize)(const char **, size_t);
    void (*freeBatchPathNormalize)(path_normalize_result_t *);
    int (*path_is_exist)(const char *);
    int (*path_is_dir)(const char *);
    int (*path_is_link)(const char *);
    int (*path_is_same)(const char *, const char *);
    int (*path_is_mount_bind)(const char *, const char *);
    char *(*get_absolute_path)(const char *);
    char **(*get_file_list_from_dir)(const char *, int *);
    char **(*get_path_list_from_dir)(const char *, int *);
    char **(*get_dir_list)(const char *, int *);
    int (*remove_dir)(const char *);
    int (*copy_file)(const char *, const char *);
    int (*copy_dir)(const char *, const char *);
    void (*ltrim_anyway)(char *);
    char *(*strrpc)(const char *, const char *, const char *);
    void (*get_current_time)(struct tm *);
    char *(*get_time_str)(void);
};

const struct quelt_interface *quelt_interface_table(void);

const struct quelt_interface *quelt_interface_table(void)
{
    static const struct quelt_interface table = {
        pathNormalize, batchPathNormalize, freeBatchPathNormalize,
        path_is_exist, path_is_dir, path_is_link, path_is_same,
        path_is_mount_bind, get_absolute_path,
        get_file_list_from_dir, get_path_list_from_dir, get_dir_list,
        remove_dir, copy_file, copy_dir,
        ltrim_anyway, strrpc, get_current_time, get_time_str,
    };
    return &table;
}
