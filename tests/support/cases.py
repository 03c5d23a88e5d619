#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The cases that the tests of the built library run, in one table: every
capture of tests/data and the fixtures below, for isPlatform and getUUID,
each with the answer the rules (rules.py) give for it. The GoogleTest
suite of the built library and the C host's suite both run every one.

Usage: cases.py --data DIR --out DIR
  writes OUT/index.tsv, a line a case, and OUT/<kind>-<name>, the file of
  each case that has one:
    platform NAME TITLE CONTENT RESULT MESSAGE PLANTED
    uid      NAME TITLE CONTENT RESULT MESSAGE PLANTED VALUE
  CONTENT: "file" (OUT/NAME), "missing" (the open fails) or "directory"
  (the read fails); MESSAGE and VALUE: hex of the bytes (for a generated
  identifier, MESSAGE is what comes before it); PLANTED: where a random
  fixture's key was written, or -1.
  And OUT/generator.tsv: the identifier rules.py's generator gives for a
  few seeds, and its state after, in hex (SEED IDENTIFIER STATE), which the
  unit tests' model in C++ (uuid_model.h) must give too.
"""

import argparse
import os
import random
import sys

sys.dont_write_bytecode = True  # the source tree is not the build's
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rules import hardware_of, identifier_of, uid_of  # noqa: E402

MISSING = "missing"
DIRECTORY = "directory"

# Seeds of the generator's table: the ends of the microseconds' range and a
# few between.
GENERATOR_SEEDS = (0, 1, 4242, 123456, 500000, 999999)

HEAD = b"processor\t: 0\nmodel name\t: ARMv7 Processor rev 5 (v7l)\n"


def planted(size, seed, at, plant):
    """Random bytes without a NUL (a NUL ends the text), `plant` at `at`."""
    generator = random.Random(seed)
    data = bytearray(generator.randrange(1, 256) for _ in range(size))
    data[at:at + len(plant)] = plant
    return bytes(data), at


def cpuinfo_of_64k():
    text = b""
    while len(text) < 64 * 1024:
        text += HEAD + b"BogoMIPS\t: 48.00\n\n"
    return text + b"Hardware\t: sun8iw15\n"


def cmdline_of(size, parameter, last):
    text = b""
    while len(text) < size:
        text += parameter
    return text + last + b"\n"


LONG_VALUE = b"A" * 40 + b"b" * 60

# (name, title, content): content is bytes, MISSING, DIRECTORY, or the
# (bytes, offset) of a random fixture with its key planted at that offset.
PLATFORM = [
    ("supported", "supported", HEAD + b"Hardware\t: sun8i\n"),
    ("capitals_and_spaces", "capitals and spaces", HEAD + b"Hardware\t: SUN 5\n"),
    ("exactly_sun", "exactly sun", HEAD + b"Hardware\t: sun\n"),
    ("sunny9", "sunny9", HEAD + b"Hardware\t: sunny9\n"),
    ("su", "su", HEAD + b"Hardware\t: su\n"),
    ("xsun", "xsun", HEAD + b"Hardware\t: xsun\n"),
    ("unsupported", "unsupported", HEAD + b"Hardware\t: Qualcomm MSM 8226\n"),
    ("no_hardware_line", "no Hardware line", HEAD),
    ("open_fails", "open fails", MISSING),
    ("read_fails", "read fails", DIRECTORY),
    ("at_most_31", "31 characters at most", HEAD + b"Hardware\t: " + b"Z" * 40 + b"\n"),
    ("empty_file", "empty file", b""),
    ("nul_bytes", "NUL bytes", b"\0" * 4096),
    ("nul_bytes_before_hardware", "NUL bytes before the Hardware line", b"\0" * 100 + b"\nHardware\t: sun8i\n"),
    ("no_newline_10000", "10000 characters without a newline", HEAD + b"Hardware\t: " + b"Z" * 10000),
    ("sun_10000", "10000 characters beginning with SUN", HEAD + b"Hardware\t: SUN" + b"X" * 9997),
    ("hardware_opens_the_file", "Hardware line opens the file", b"Hardware\t: sun8i\n" + HEAD),
    ("of_64KiB", "64 KiB with the Hardware line at its end", cpuinfo_of_64k()),
    ("random_1", "random bytes with a Hardware line", planted(8192, 1, 2500, b"\nHardware\t: ")),
    ("random_2", "random bytes with a supported one", planted(8192, 2, 4000, b"\nHardware\t: SuN")),
    ("random_3", "random bytes, the Hardware line past the first read", planted(8192, 3, 1100, b"\nHardware\t: ")),
    ("random_4", "random bytes, a supported one past the first read", planted(8192, 4, 5500, b"\nHardware\t: SuN")),
    ("random_5", "random bytes, the Hardware line late", planted(8192, 5, 7000, b"\nHardware\t: ")),
]

UID = [
    ("found", "found", b"console=ttyS0 uid=AB12cd quiet\n"),
    ("semicolon", "semicolon", b"uid=ABC;DEF quiet\n"),
    ("semicolon_first", "semicolon first", b"uid=;DEF\n"),
    ("semicolon_first_and_later", "semicolon first and a later one", b"uid=;a;b\n"),
    ("empty_value", "empty value", b"root=/dev/sda uid= quiet\n"),
    ("tab_in_the_value", "a tab in the value", b"uid=AB\tcd quiet\n"),
    ("tail_of_a_longer_name", "the tail of a longer name", b"androidboot.cpuid=0x21 uid=later\n"),
    ("past_byte_1023", "past byte 1023", cmdline_of(1500, b"androidboot.param=value ", b"uid=late quiet")),
    ("longer_than_63", "longer than 63", b"uid=" + LONG_VALUE + b" quiet\n"),
    ("no_uid", "no uid", b"console=ttyS0 quiet\n"),
    ("open_fails", "open fails", MISSING),
    ("read_fails", "read fails", DIRECTORY),
    ("empty_file", "empty file", b""),
    ("nul_bytes", "NUL bytes", b"\0" * 4096),
    ("uid_as_the_last_bytes", "uid as the last bytes", b"console=ttyS0 quiet uid="),
    ("of_64KiB_uid_at_its_end", "64 KiB, uid at its end",
     cmdline_of(64 * 1024, b"androidboot.hardware=sun8iw15 ", b"uid=deep")),
    ("of_64KiB_without_uid", "64 KiB without uid", cmdline_of(64 * 1024, b"androidboot.hardware=sun8iw15 ", b"quiet")),
    ("value_of_64KiB", "a value of 64 KiB", b"uid=" + b"v" * (64 * 1024)),
    ("random_1", "random bytes with uid=", planted(4096, 1, 1500, b"uid=")),
    ("random_2", "random bytes with uid= late", planted(4096, 3, 2500, b"uid=")),
    ("random_3", "random bytes, uid= past the first read", planted(4096, 4, 1100, b"uid=")),
    ("random_4", "random bytes, uid= near the end", planted(4096, 5, 3900, b"uid=")),
    ("random_5", "random bytes, uid= in the second read", planted(4096, 2, 2000, b"uid=")),
]


def captures(data, directory):
    """The captures of tests/data/DIRECTORY, as cases."""
    for name in sorted(os.listdir(os.path.join(data, directory))):
        with open(os.path.join(data, directory, name), "rb") as f:
            base = name.rsplit(".", 1)[0]
            yield "capture_" + "".join(c if c.isalnum() else "_" for c in base), "capture " + name, f.read()


def platform_answer(content):
    """(result, message) that isPlatform must give."""
    name = b"" if content in (MISSING, DIRECTORY) else hardware_of(content)[1]
    return (1, b"") if name.startswith(b"sun") else (0, b"unsupported platform, [" + name + b"]")


def uid_answer(content):
    """(result, message or the part before the identifier, value)."""
    if content == MISSING:
        return -3, b"getUUID - 3, [", b""
    if content == DIRECTORY:
        return -2, b"getUUID - 2, [", b""
    at, value, length = uid_of(content)
    if at is None:
        return -1, b"getUUID - 1, [", b""
    return 0, b"uid len=%d\ngetUUID 0, [%s]" % (length, value), value


def rows(data):
    for kind, table, answer in (("platform", PLATFORM, platform_answer), ("uid", UID, uid_answer)):
        directory = "cpuinfo" if kind == "platform" else "cmdline"
        for name, title, content in list(captures(data, directory)) + table:
            at = -1
            if isinstance(content, tuple):
                content, at = content
            yield kind, name, title, content, at, answer(content)


def load(directory):
    """The cases cases.py wrote to DIRECTORY: (kind, name, title, content,
    result, message, value), content being bytes, MISSING or DIRECTORY."""
    with open(os.path.join(directory, "index.tsv")) as f:
        for line in f.read().splitlines():
            kind, name, title, stored, result, message, _, *value = line.split("\t")
            content = stored
            if stored == "file":
                with open(os.path.join(directory, kind + "-" + name), "rb") as case:
                    content = case.read()
            yield (kind, name, title, content, int(result), bytes.fromhex(message),
                   bytes.fromhex(value[0]) if value else b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    lines = []
    for kind, name, title, content, at, answer in rows(args.data):
        stored = "file"
        if content in (MISSING, DIRECTORY):
            stored = content
        else:
            with open(os.path.join(args.out, kind + "-" + name), "wb") as f:
                f.write(content)
        fields = [kind, name, title, stored, str(answer[0]), answer[1].hex(), str(at)] + [x.hex() for x in answer[2:]]
        lines.append("\t".join(fields))
    index = os.path.join(args.out, "index.tsv")
    with open(index + ".new", "w") as f:
        f.write("\n".join(lines) + "\n")
    generator = os.path.join(args.out, "generator.tsv")
    with open(generator, "w") as f:
        for seed in GENERATOR_SEEDS:
            identifier, after = identifier_of(seed)
            f.write("%d\t%s\t%012x\n" % (seed, identifier.decode(), after.state))
    os.replace(index + ".new", index)
    return 0


if __name__ == "__main__":
    sys.exit(main())
