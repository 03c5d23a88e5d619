#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that a 64-bit ARM library retries every exclusive store: each
stxr (or stlxr, stxp, stlxp, and their byte and halfword forms) must be
followed, within a few instructions, by a cbnz on its status register back
to its exclusive load or before it. A store that another core's store came
between fails, and without the retry its update is lost: two calls would
take one count.

Usage: check_exclusive_stores.py LIBRARY
  OBJDUMP (environment): the target's objdump.
"""

import os
import re
import subprocess
import sys

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{8}\s+)?(\S+)\s*(.*)$")
STORE = re.compile(r"^st(l)?x(r|p|rb|rh)$")
LOAD = re.compile(r"^ld(a)?x(r|p|rb|rh)$")
# How far after the store its retry may stand.
WINDOW = 4


def instructions(path):
    objdump = os.environ.get("OBJDUMP", "objdump")
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True, stdout=subprocess.PIPE,
                          universal_newlines=True).stdout
    found = []
    for line in text.splitlines():
        matched = INSTRUCTION.match(line)
        if matched:
            found.append((int(matched.group(1), 16), matched.group(2), matched.group(3)))
    return found


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    code = instructions(argv[1])
    stores = 0
    failures = []
    for at, (address, mnemonic, operands) in enumerate(code):
        if not STORE.match(mnemonic):
            continue
        stores += 1
        status = operands.split(",")[0].strip()
        load = next((a for a, m, _ in reversed(code[max(0, at - 16):at]) if LOAD.match(m)), None)
        retried = False
        for _, later, later_operands in code[at + 1:at + 1 + WINDOW]:
            words = [w.strip() for w in later_operands.split(",")]
            if later == "cbnz" and words[0] == status and load is not None:
                target = int(words[1].split()[0], 16)
                retried = target <= load
                break
        if not retried:
            failures.append("%s at 0x%x (status %s) is not retried: no cbnz %s back to its exclusive load within %d "
                            "instructions" % (mnemonic, address, status, status, WINDOW))
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    if stores == 0:
        print("ok: no exclusive store in %s" % argv[1])
    else:
        print("ok: each of the %d exclusive stores in %s is retried" % (stores, argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
