/*
 * Builds each record in one stack buffer, first the UTC time, then level, module and caller, then
 * the message, and sends it to standard error. Both entry points pass through the same
 * pthread_once before they touch the threshold, so the environment is read at most once. Text that
 * does not fit is cut, and the record still ends in a newline.
 */
#include "quelt_log.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define QUELT_LOG_DEFAULT_THRESHOLD 1
#define QUELT_LOG_RECORD_MAX 8192

static pthread_once_t threshold_once = PTHREAD_ONCE_INIT;
static volatile int threshold = QUELT_LOG_DEFAULT_THRESHOLD;
static volatile int threshold_overridden;

static void read_threshold(void)
{
    const char *text = getenv("QUELT_LOG_LEVEL");
    if (threshold_overridden || text == NULL || *text == '\0')
        return;
    char *end = NULL;
    long value = strtol(text, &end, 10);
    /* Text with anything behind the number, such as 2x, leaves the threshold unchanged. Values are
       clamped to -1..3, so 7 becomes 3 and -5 becomes -1. */
    if (*end == '\0')
        threshold = value < -1 ? -1 : (value > 3 ? 3 : (int)value);
}

void quelt_log_set_threshold(int value)
{
    /* Uses up the one environment read now, so that a later first log call cannot replace the
       value set here. */
    pthread_once(&threshold_once, read_threshold);
    threshold_overridden = 1;
    threshold = value;
}

static size_t format_time(char *out, size_t size)
{
    struct timespec now;
    struct tm utc;
    clock_gettime(CLOCK_REALTIME, &now);
    gmtime_r(&now.tv_sec, &utc);
    size_t n = strftime(out, size, "%Y-%m-%dT%H:%M:%S", &utc);
    int m = snprintf(out + n, size - n, ".%03ldZ", now.tv_nsec / 1000000L);
    return m > 0 ? n + (size_t)m : n;
}

void quelt_log_v2(int level, int module, const void *reserved1,
                  const void *reserved2, const char *function, int line,
                  const char *format, ...)
{
    (void)reserved1;
    (void)reserved2;
    pthread_once(&threshold_once, read_threshold);
    /* The threshold is the least level shown; below 0 nothing is. */
    if (threshold < 0 || level < threshold)
        return;

    char record[QUELT_LOG_RECORD_MAX];
    size_t used = format_time(record, sizeof record);
    int n = snprintf(record + used, sizeof record - used, " L%d m%d %s:%d ",
                     level, module, function ? function : "?", line);
    /* snprintf returns the length it wanted, not what it stored, so a cut piece counts as the
       space left less its NUL. */
    if (n > 0)
        used += (size_t)n < sizeof record - used ? (size_t)n : sizeof record - used - 1;

    if (format != NULL) {
        va_list args;
        va_start(args, format);
        n = vsnprintf(record + used, sizeof record - used, format, args);
        va_end(args);
    } else {
        n = 0;
    }
    if (n > 0)
        used += (size_t)n < sizeof record - used ? (size_t)n : sizeof record - used - 1;

    /* A full buffer leaves used at 8191; stepping back to 8190 gives up the last character for the
       newline. */
    if (used >= sizeof record - 1)
        used = sizeof record - 2;
    record[used++] = '\n';
    /* One write per record keeps lines of concurrent callers whole. */
    ssize_t ignored = write(STDERR_FILENO, record, used);
    (void)ignored;
}
