/*
 * A program of another team, built against an installed libquelt_core
 * (scripts/check-consumer builds it outside the source tree, once through
 * pkg-config and once through find_package). It defines quelt_log_v2 itself,
 * as a host process does, and normalizes a few paths whose results do not
 * depend on this machine's mounts.
 */
#include <quelt_core.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int log_records;

void quelt_log_v2(int level, int module, const void *reserved1,
                  const void *reserved2, const char *function, int line,
                  const char *format, ...)
{
    va_list args;

    (void)reserved1;
    (void)reserved2;
    ++log_records;
    fprintf(stderr, "consumer log: L%d m%d %s:%d ", level, module,
            function != NULL ? function : "?", line);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

struct normalize_case {
    const char *path;
    const char *expected; /* NULL: the call is refused */
};

static const struct normalize_case cases[] = {
    /* /tmproot is read as /sysroot, and repeated separators as one; no
       mount of a usual system maps /sysroot. */
    {"/tmproot//quelt-consumer/file", "/sysroot/quelt-consumer/file"},
    /* Relative paths and the root come back unchanged, as new strings. */
    {"etc/passwd", "etc/passwd"},
    {"/", "/"},
    {"", NULL},
};

int main(void)
{
    size_t i;
    int failures = 0;

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char *got = pathNormalize(cases[i].path);
        int ok = cases[i].expected == NULL
                     ? got == NULL
                     : got != NULL && strcmp(got, cases[i].expected) == 0;
        printf("%s pathNormalize(\"%s\") = %s%s%s\n", ok ? "ok  " : "FAIL",
               cases[i].path, got != NULL ? "\"" : "", got != NULL ? got : "NULL",
               got != NULL ? "\"" : "");
        failures += !ok;
        free(got);
    }
    if (log_records == 0) {
        printf("FAIL the library never called this program's quelt_log_v2\n");
        ++failures;
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
