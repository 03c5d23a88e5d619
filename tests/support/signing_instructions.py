#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Counts the instructions of a 64-bit ARM ELF file (little-endian) that
sign a return address on a function's entry, PACIASP and PACIBSP: what
-mbranch-protection=standard or pac-ret puts in, which no section or note
shows for certain (the linker drops the PAC note where one object lacks
it). Prints the count.

Usage: signing_instructions.py FILE
"""

import struct
import sys

SIGNING = (0xD503233F, 0xD503237F)  # PACIASP, PACIBSP
SHT_PROGBITS, SHF_EXECINSTR = 1, 0x4


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise SystemExit("signing_instructions: %s is no little-endian 64-bit ELF file" % path)
    (sections,) = struct.unpack_from("<Q", data, 0x28)
    entry, count = struct.unpack_from("<HH", data, 0x3A)
    found = 0
    for i in range(count):
        _, kind, flags, _, start, size = struct.unpack_from("<IIQQQQ", data, sections + i * entry)
        if kind == SHT_PROGBITS and flags & SHF_EXECINSTR:
            code = data[start:start + size - size % 4]
            found += sum(1 for (word,) in struct.iter_unpack("<I", code) if word in SIGNING)
    print(found)


if __name__ == "__main__":
    main(sys.argv[1])
