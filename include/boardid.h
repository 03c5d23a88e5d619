/*
 * libboardid: is this the supported board, and what is its identifier?
 *
 * Plain C interface. Every buffer belongs to the caller; the library keeps
 * no pointer after a call returns, allocates nothing and needs no set-up.
 * Diagnostic messages go to stdout through printf, as documented per call.
 */
#ifndef BOARDID_H
#define BOARDID_H

#if defined(__GNUC__) || defined(__clang__)
#define BOARDID_API __attribute__((visibility("default")))
#else
#define BOARDID_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Returns 1 when the Hardware line of /proc/cpuinfo, with whitespace removed
 * and A-Z lowered, begins with "sun"; otherwise prints
 * "unsupported platform, [<name>]" (no newline) and returns 0.
 */
BOARDID_API int isPlatform(void);

#ifdef __cplusplus
}
#endif

#endif /* BOARDID_H */
