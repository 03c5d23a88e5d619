#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Tells which entry points of a 64-bit ARM ELF file (little-endian) sign
their return address, as -mbranch-protection=standard or pac-ret makes
them: a PACIASP or PACIBSP among their first two instructions (after a
BTI landing pad, if any). No section or note shows it for certain: the
linker drops the PAC note where one object of the link lacks it, and the
start files and libgcc may sign where the file's own code does not. The
entry points are the functions the file exports and, where its symbol
table is kept, its main.

Usage: signing_instructions.py FILE
Prints "signed NAME..." and "unsigned NAME...", a line each.
"""

import struct
import sys

SIGNING = (0xD503233F, 0xD503237F)  # PACIASP, PACIBSP
SHT_SYMTAB, SHT_DYNSYM, STT_FUNC = 2, 11, 2


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise SystemExit("signing_instructions: %s is no little-endian 64-bit ELF file" % path)
    (table,) = struct.unpack_from("<Q", data, 0x28)
    entry, count = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQII", data, table + i * entry) for i in range(count)]

    def offset_of(address):
        for _, kind, _, start, offset, size, _, _ in sections:
            if kind != 8 and start <= address < start + size:  # not NOBITS
                return offset + address - start
        return None

    entries = {}
    for _, kind, _, _, offset, size, link, _ in sections:
        if kind not in (SHT_SYMTAB, SHT_DYNSYM):
            continue
        names = sections[link][4]
        for at in range(offset, offset + size, 24):
            name, info, _, index, value, _ = struct.unpack_from("<IBBHQQ", data, at)
            if info & 0xF != STT_FUNC or index == 0 or value == 0:
                continue
            text = data[names + name:data.index(b"\0", names + name)].decode()
            if kind == SHT_DYNSYM or text == "main":
                entries[text] = value
    signed, unsigned = [], []
    for name, address in sorted(entries.items()):
        at = offset_of(address)
        words = struct.unpack_from("<II", data, at) if at is not None else ()
        (signed if any(w in SIGNING for w in words) else unsigned).append(name)
    print("signed " + " ".join(signed))
    print("unsigned " + " ".join(unsigned))


if __name__ == "__main__":
    main(sys.argv[1])
