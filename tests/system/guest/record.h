/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Records: how the guest hands what it saw back to the test over the serial
 * console, which the kernel shares. One record is one line written at once:
 *
 *   @boardid:<name>:<length>:<bytes as hex>:<crc32 of the bytes>
 *
 * so that a kernel message breaking into a line, or a lost byte, shows as a
 * bad or missing record and never as a different answer. C and C++.
 */
#ifndef BOARDID_SYSTEM_RECORD_H
#define BOARDID_SYSTEM_RECORD_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The standard CRC-32 (as zlib computes it). */
static inline uint32_t recordCrc32(const unsigned char *bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

/* Writes one record to `fd`; returns 0, or -1 when it could not. */
static inline int writeRecord(int fd, const char *name, const void *data, size_t size) {
  static const char hex[] = "0123456789abcdef";
  const unsigned char *bytes = (const unsigned char *)data;
  const size_t nameLength = strlen(name);
  const size_t capacity = 9 + nameLength + 1 + 20 + 1 + 2 * size + 1 + 8 + 2;
  char *line = (char *)malloc(capacity);
  if (line == NULL) return -1;
  size_t at = 0;
  memcpy(line, "@boardid:", 9);
  at = 9;
  memcpy(line + at, name, nameLength);
  at += nameLength;
  line[at++] = ':';
  char digits[24];
  int count = 0;
  size_t rest = size;
  do {
    digits[count++] = (char)('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) line[at++] = digits[--count];
  line[at++] = ':';
  for (size_t i = 0; i < size; ++i) {
    line[at++] = hex[bytes[i] >> 4];
    line[at++] = hex[bytes[i] & 0xF];
  }
  line[at++] = ':';
  const uint32_t crc = recordCrc32(bytes, size);
  for (int shift = 28; shift >= 0; shift -= 4) line[at++] = hex[(crc >> shift) & 0xF];
  line[at++] = '\n';
  size_t written = 0;
  while (written < at) {
    const ssize_t n = write(fd, line + written, at - written);
    if (n <= 0) break;
    written += (size_t)n;
  }
  free(line);
  return written == at ? 0 : -1;
}

static inline int writeTextRecord(int fd, const char *name, const char *text) {
  return writeRecord(fd, name, text, strlen(text));
}

#endif /* BOARDID_SYSTEM_RECORD_H */
