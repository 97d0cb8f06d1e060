/* A function with a local buffer and formatted output: the stack protector
 * guards it and _FORTIFY_SOURCE replaces its vsnprintf. Built in several
 * ways by check_hardening_selftest.sh. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

int probe_format(char *out, size_t size, const char *format, ...);
int main(void);

int probe_format(char *out, size_t size, const char *format, ...)
{
    char local[64];
    va_list args;
    int n;

    va_start(args, format);
    n = vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (size > 0) {
        strncpy(out, local, size - 1);
        out[size - 1] = '\0';
    }
    return n;
}

int main(void)
{
    char text[16];
    return probe_format(text, sizeof text, "%d", 42) == 2 ? 0 : 1;
}
