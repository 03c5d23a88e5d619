/* SPDX-License-Identifier: Apache-2.0 */
/* Code that runs when a library is loaded, for the ELF check to find. */
#include <stdio.h>

__attribute__((constructor)) static void announce(void) { puts("loaded"); }
