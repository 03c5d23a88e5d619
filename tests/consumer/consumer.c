/* SPDX-License-Identifier: Apache-2.0 */
/*
 * An integrator's program: built against an installed libboardid through
 * its public header alone, in strict C99, calling all three functions.
 * Exits 0 when every answer is one the library may give.
 */
#include <stdio.h>
#include <string.h>

#include <boardid.h>

static int isHexIdentifier(const char *text) {
  size_t i;
  for (i = 0; i < 16; ++i) {
    if (text[i] == '\0' || strchr("0123456789abcdef", text[i]) == NULL) return 0;
  }
  return text[16] == '\0';
}

int main(void) {
  char generated[BOARDID_GEN_UUID_SIZE];
  char uuid[BOARDID_UUID_SIZE];
  int platform;
  int result;
  int ok = 1;

  platform = isPlatform();
  printf("\nisPlatform: %d\n", platform);
  ok = ok && (platform == 0 || platform == 1);

  genUUID(generated);
  printf("genUUID: %s\n", generated);
  ok = ok && isHexIdentifier(generated);

  memset(uuid, 'x', sizeof uuid);
  result = getUUID(uuid);
  printf("\ngetUUID: %d, %s\n", result, memchr(uuid, '\0', sizeof uuid) != NULL ? uuid : "(no NUL)");
  ok = ok && memchr(uuid, '\0', sizeof uuid) != NULL;
  ok = ok && (result == BOARDID_GET_UUID_OK || result == BOARDID_GET_UUID_NO_UID ||
              result == BOARDID_GET_UUID_READ_FAILED || result == BOARDID_GET_UUID_OPEN_FAILED);
  ok = ok && (result == BOARDID_GET_UUID_OK || isHexIdentifier(uuid));

  puts(ok ? "consumer: ok" : "consumer: FAILED");
  return ok ? 0 : 1;
}
