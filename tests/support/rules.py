# SPDX-License-Identifier: Apache-2.0
"""The library's rules written plainly in Python, over the whole text at
once: what the answers must be, for the case table (cases.py) and the tests
that judge a run from the outside (the real-kernel boots, the C host's
suite). The C++ models that judge inside a process (reference.h for the
fuzz targets, uuid_model.h for the generator) are held to these by
tests/cases_test.cpp."""

HEX = b"0123456789abcdef"


def hardware_of(cpuinfo):
    """(offset of the Hardware line or None, its normalised name)."""
    text = cpuinfo.split(b"\0")[0]
    key = text.find(b"\nHardware")
    if key < 0:
        return None, b""
    separator = text.find(b": ", key)
    if separator < 0:
        return key + 1, b""
    name = bytearray()
    for c in text[separator + 2:]:
        if c == ord("\n") or len(name) == 31:
            break
        if c in b" \t\v\f\r":
            continue
        name.append(c + 32 if ord("A") <= c <= ord("Z") else c)
    return key + 1, bytes(name)


def uid_of(cmdline):
    """(offset of the first uid= or None, the value as copied, the length
    the library reports before the value)."""
    text = cmdline[:-1] if cmdline.endswith(b"\n") else cmdline
    text = text.split(b"\0")[0]
    at = text.find(b"uid=")
    if at < 0:
        return None, b"", 0
    end = text.find(b" ", at)
    value = text[at + 4:end if end >= 0 else len(text)]
    semicolon = value.find(b";")
    length = semicolon if semicolon > 0 else 0
    return at, (value[:length] if length else value)[:63], length


class Rand48:
    """POSIX's 48-bit generator: srand48(seed), then lrand48()."""

    def __init__(self, seed):
        self.state = ((seed & 0xFFFFFFFF) << 16) | 0x330E

    def next(self):
        self.state = (0x5DEECE66D * self.state + 0xB) & ((1 << 48) - 1)
        return self.state >> 17


def identifier_of(seed):
    """The identifier genUUID gives for a seed, and the generator after it."""
    generator = Rand48(seed)
    digits = bytes(HEX[generator.next() >> 27] for _ in range(16))
    return digits, generator


def seed_at(identifier, before, after):
    """The microseconds value within [before, after] (microseconds of the
    time of day, or of another clock) whose identifier this is, or None."""
    for at in range(before, after + 1):
        if identifier_of(at % 1000000)[0] == identifier:
            return at % 1000000
    return None
