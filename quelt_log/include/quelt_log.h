/*
 * libquelt_log: a stand-in for the framework's logging library, for the
 * programs and tests of this project. It exports the one function that
 * libquelt_core calls and writes each record as one line on standard error:
 *
 *   2026-12-18T13:22:26.123Z L1 m3 pathNormalize:123 input path : /x
 *
 * Records below the threshold are dropped. The threshold is read once from
 * QUELT_LOG_LEVEL (default 1): 0 shows everything, 3 errors only, and a
 * negative value silences the log.
 */
#ifndef QUELT_LOG_H
#define QUELT_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Also declared by quelt_core.h, under the same guard. */
#ifndef QUELT_LOG_V2_DECLARED
#define QUELT_LOG_V2_DECLARED
void quelt_log_v2(int level, int module, const void *reserved1,
                  const void *reserved2, const char *function, int line,
                  const char *format, ...)
    __attribute__((format(printf, 7, 8)));
#endif

/* Overrides the threshold read from the environment. */
void quelt_log_set_threshold(int threshold);

#ifdef __cplusplus
}
#endif

#endif
