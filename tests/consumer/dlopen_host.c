/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A host that loads libboardid at run time, by name, as one on a device
 * does: no header and no link against it, the three calls through dlsym.
 * Exits 0 when the library was found and answered.
 */
#include <dlfcn.h>
#include <stdio.h>

int main(void) {
  void *lib = dlopen("libboardid.so", RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  int (*is_platform)(void) = (int (*)(void))dlsym(lib, "isPlatform");
  int (*get_uuid)(char *) = (int (*)(char *))dlsym(lib, "getUUID");
  if (is_platform == NULL || get_uuid == NULL) return 1;
  char uuid[64]; /* BOARDID_UUID_SIZE */
  /* The library's messages end without a newline: each answer starts one. */
  const int supported = is_platform() == 1;
  printf("\nsupported: %s\n", supported ? "yes" : "no");
  const int from_cmdline = get_uuid(uuid) == 0;
  printf("\nuid: %s (%s)\n", uuid, from_cmdline ? "from the kernel command line" : "generated");
  return 0;
}
