/* SPDX-License-Identifier: Apache-2.0 */
/* A libboardid.so that answers what the real one never does: getUUID's
 * result is the number in BOARDID_ODD_RESULT, as another release of the
 * library might answer, with "odd" in the buffer. For the tool's tests of a
 * result it does not know. */
#include <stdlib.h>
#include <string.h>

#include "boardid.h"

int isPlatform(void) { return 1; }

void genUUID(char *out) { memcpy(out, "0123456789abcdef", BOARDID_GEN_UUID_SIZE); }

int getUUID(char *out) {
  const char *result = getenv("BOARDID_ODD_RESULT");
  memcpy(out, "odd", 4);
  return result != NULL ? atoi(result) : 0;
}
