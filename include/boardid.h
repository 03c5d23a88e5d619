/* SPDX-License-Identifier: Apache-2.0 */
/*
 * libboardid: is this the supported board, and what is its identifier?
 *
 * Plain C interface. Every buffer belongs to the caller; the library keeps
 * no pointer after a call returns, allocates nothing itself (the C library
 * sets up stdout's buffer at the first message) and needs no set-up.
 * Diagnostic messages go to stdout through printf, as documented per call;
 * libboardid(3) says which calls a forked child may make.
 */
#ifndef BOARDID_H
#define BOARDID_H

/* The library's version; the build and the package files take it from here. */
#define BOARDID_VERSION_MAJOR 1
#define BOARDID_VERSION_MINOR 0
#define BOARDID_VERSION_PATCH 0
#define BOARDID_VERSION_STRING "1.0.0"

#if defined(__GNUC__) || defined(__clang__)
#define BOARDID_API __attribute__((visibility("default")))
#else
#define BOARDID_API
#endif

/* Bytes genUUID writes: 16 characters of "0123456789abcdef" and a NUL. */
#define BOARDID_GEN_UUID_SIZE 17

/* Size of getUUID's buffer: at most 63 characters and a NUL are written. */
#define BOARDID_UUID_SIZE 64

/* Results of getUUID. All but the first fill the buffer with genUUID. */
#define BOARDID_GET_UUID_OK 0            /* the uid= value of /proc/cmdline */
#define BOARDID_GET_UUID_NO_UID (-1)     /* /proc/cmdline has no "uid=" */
#define BOARDID_GET_UUID_READ_FAILED (-2) /* /proc/cmdline could not be read */
#define BOARDID_GET_UUID_OPEN_FAILED (-3) /* /proc/cmdline could not be opened */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Returns 1 when the Hardware line of /proc/cpuinfo, with whitespace removed
 * and A-Z lowered, begins with "sun"; otherwise prints
 * "unsupported platform, [<name>]" (no newline) and returns 0.
 */
BOARDID_API int isPlatform(void);

/*
 * Writes a pseudo-random identifier to `out` (at least BOARDID_GEN_UUID_SIZE
 * bytes): 16 lower-case hex digits and a NUL; nothing past them. The digits
 * of srand48(microseconds of the time of day) and 16 lrand48() draws (of the
 * monotonic clock when the time of day fails); the process-wide generator is
 * left advanced by those draws. Takes no lock: safe from any thread, and in
 * a child forked at any moment. No message.
 */
BOARDID_API void genUUID(char *out);

/*
 * Writes the device identifier to `out` (BOARDID_UUID_SIZE bytes): the value
 * of the first "uid=" in /proc/cmdline, up to the next space and, within
 * that, up to its first ';' (unless the ';' comes first), cut to 63
 * characters. Prints "uid len=<n>\n" (<n>: characters before that ';', or 0)
 * and "getUUID 0, [<value>]", and returns BOARDID_GET_UUID_OK. Otherwise
 * fills `out` with genUUID, prints "getUUID - <n>, [<identifier>]" and
 * returns -<n>: one of the negative BOARDID_GET_UUID_ results.
 */
BOARDID_API int getUUID(char *out);

#ifdef __cplusplus
}
#endif

#endif /* BOARDID_H */
