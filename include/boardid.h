/* SPDX-License-Identifier: Apache-2.0 */
/*
 * libboardid: is this the supported board, and what is its identifier?
 *
 * Plain C interface; every buffer belongs to the caller. What each call
 * does, the messages it prints and what a thread or a forked child may
 * call are in the manual pages: libboardid(3), isPlatform(3), genUUID(3),
 * getUUID(3).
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

/* 1 when the Hardware line of /proc/cpuinfo names the supported platform, else 0. */
BOARDID_API int isPlatform(void);

/* Writes a generated identifier to `out` (BOARDID_GEN_UUID_SIZE bytes). */
BOARDID_API void genUUID(char *out);

/* The uid= value of /proc/cmdline in `out` (BOARDID_UUID_SIZE bytes); a BOARDID_GET_UUID_ result. */
BOARDID_API int getUUID(char *out);

#ifdef __cplusplus
}
#endif

#endif /* BOARDID_H */
