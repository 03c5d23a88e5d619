#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks what libboardid.so shows a host: exactly the given exports, only
the C library (and its loader) as a dependency, its soname, the clock calls
it imports, and no code of its own that runs at load or unload: no
initialiser or finaliser sections in its objects, and in the linked library
no init or fini entry but those of the toolchain's start files (crti's
_init and _fini, crtbegin's frame_dummy and __do_global_dtors_aux, which
calls __cxa_finalize).

Usage: check_elf.py LIBRARY EXPORT[;EXPORT...] OBJECT[;OBJECT...]|-
  -: a build that leaves no objects behind; the sections are not checked.
  SONAME (environment): the expected soname, libboardid.so by default.
  CLOCK_IMPORTS (environment): the time-of-day and clock calls it must
    import, and no others: "__clock_gettime64 __gettimeofday64" where a
    32-bit glibc target has 64-bit forms.
  NM, READELF (environment): the target's binutils.
  DEBUG_DIRECTORY (environment): where a stripped library's debug file is
    found by its build ID (default /usr/lib/debug).

The exports, dependencies and symbols are read through nm and readelf,
whatever the target; the init and fini arrays straight from the file's
sections, whose pointers are the library's own words (of its class and
byte order).
"""

import os
import re
import struct
import subprocess
import sys

# The start files' entries, by where they run.
START_FILES = {"INIT": "_init", "FINI": "_fini", ".init_array": "frame_dummy",
               ".fini_array": "__do_global_dtors_aux"}
LOAD_SECTIONS = re.compile(r"\.(init|fini|init_array|fini_array|preinit_array|ctors|dtors)\b")


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout


class Elf:
    """The sections of an ELF file, by name."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x7fELF":
            raise SystemExit("check_elf: %s is no ELF file" % path)
        self.is64 = self.data[4] == 2
        self.order = "<" if self.data[5] == 1 else ">"
        header = self.order + ("HHIQQQIHHHHHH" if self.is64 else "HHIIIIIHHHHHH")
        fields = struct.unpack_from(header, self.data, 16)
        shoff, shentsize, shnum, shstrndx = fields[5], fields[10], fields[11], fields[12]
        entry = self.order + ("IIQQQQIIQQ" if self.is64 else "IIIIIIIIII")
        raw = [struct.unpack_from(entry, self.data, shoff + i * shentsize) for i in range(shnum)]
        names = raw[shstrndx][4]  # the offset of the section names' strings
        self.sections = {}
        for s in raw:
            name_end = self.data.index(b"\0", names + s[0])
            name = self.data[names + s[0]:name_end].decode()
            self.sections[name] = (s[4], s[5])  # offset and size

    def pointers(self, name):
        """The words the link wrote into section NAME."""
        if name not in self.sections:
            return []
        offset, size = self.sections[name]
        width = 8 if self.is64 else 4
        form = self.order + ("Q" if self.is64 else "I")
        return [struct.unpack_from(form, self.data, offset + i)[0] for i in range(0, size, width)]


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    library, expected = argv[1], argv[2]
    object_list = " ".join(argv[3:])
    nm = os.environ.get("NM", "nm")
    readelf = os.environ.get("READELF", "readelf")
    failures = []

    def fail(message):
        print("FAIL: " + message)
        failures.append(message)

    exports = " ".join(sorted(line.split()[-1] for line in output(nm, "-D", "--defined-only", library).splitlines()
                              if line.split()))
    want = " ".join(sorted(expected.replace(";", " ").split()))
    if exports != want:
        fail("exports are [%s], expected [%s]" % (exports, want))

    dynamic = output(readelf, "-d", library)
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    for lib in needed:
        # The C library, and on ARM its dynamic loader, where glibc keeps the
        # stack protector's guard.
        if not (lib.startswith("libc.so") or re.match(r"ld-linux.*\.so", lib)):
            fail("needs %s; only the C library is allowed" % lib)
    if not needed:
        fail("no NEEDED entry at all")

    soname = (re.findall(r"\(SONAME\).*\[(.*)\]", dynamic) or [""])[0]
    want_soname = os.environ.get("SONAME", "libboardid.so")
    if soname != want_soname:
        fail("soname is [%s], expected [%s]" % (soname, want_soname))

    clocks = None
    if os.environ.get("CLOCK_IMPORTS"):
        imports = [line.split()[-1].split("@")[0] for line in
                   output(nm, "-D", "--undefined-only", library).splitlines() if line.split()]
        clocks = " ".join(sorted(name for name in imports if "gettimeofday" in name or "clock_gettime" in name))
        want_clocks = " ".join(sorted(os.environ["CLOCK_IMPORTS"].split()))
        if clocks != want_clocks:
            fail("imports the clock calls [%s], expected [%s]" % (clocks, want_clocks))

    # What runs at load and unload: DT_INIT, DT_FINI and the entries of the
    # init and fini arrays, named by the library's own symbol table, or for
    # a stripped one (a distribution's package) by its debug file's, found
    # by its build ID where debuggers look. A Thumb function's address has
    # its lowest bit set; some nm print it clear.
    symbols = symbol_table(nm, library)
    if not symbols:
        build_id = (re.findall(r"Build ID: ([0-9a-f]+)", output(readelf, "-n", library)) or [""])[0]
        debug_file = os.path.join(os.environ.get("DEBUG_DIRECTORY", "/usr/lib/debug"), ".build-id", build_id[:2],
                                  build_id[2:] + ".debug")
        if build_id and os.path.exists(debug_file):
            symbols = symbol_table(nm, debug_file)
        elif build_id:
            print("skipped: what runs at load and unload: %s is stripped, and its debug file %s is not installed "
                  "(on Debian: libboardid-dbgsym)" % (library, debug_file))
            return finish(failures, exports, needed, soname, clocks, None, check_objects(readelf, object_list, fail))
    if not symbols:
        fail("no symbol table (stripped?): cannot tell what runs at load or unload")

    def named(address):
        return symbols.get(address) or symbols.get(address & ~1)

    elf = Elf(library)
    runs_at_load = []
    for tag in ("INIT", "FINI"):
        match = re.search(r"\(%s\)\s+(0x[0-9a-f]+)" % tag, dynamic)
        if not match:
            continue
        name = named(int(match.group(1), 16))
        if name != START_FILES[tag]:
            fail("DT_%s runs %s, not the start files' %s" % (tag, name or "unnamed code at " + match.group(1),
                                                                START_FILES[tag]))
        runs_at_load.append(name or "")
    for section in (".init_array", ".fini_array"):
        for address in elf.pointers(section):
            name = named(address)
            if name != START_FILES[section]:
                where = "unnamed code at 0x%0*x" % (16 if elf.is64 else 8, address)
                fail("%s runs %s, not the start files' %s" % (section, name or where, START_FILES[section]))
            runs_at_load.append(name or "")

    return finish(failures, exports, needed, soname, clocks, runs_at_load, check_objects(readelf, object_list, fail))


def symbol_table(nm, path):
    """{address: name} of the file's symbol table (empty when stripped)."""
    symbols = {}
    for line in subprocess.run([nm, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               universal_newlines=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and not fields[2].startswith("$"):
            symbols.setdefault(int(fields[0], 16), fields[2])
    return symbols


def check_objects(readelf, object_list, fail):
    """How many of the objects were checked for initialisers."""
    # CMake hands the object list over as one ;-separated argument.
    objects = [] if object_list == "-" else [o for o in object_list.split(";") if o]
    if not objects and object_list != "-":
        fail("no object files given")
    for path in objects:
        if LOAD_SECTIONS.search(output(readelf, "-S", "-W", path)):
            fail("%s runs code at load or unload" % path)
    return len(objects)


def finish(failures, exports, needed, soname, clocks, runs_at_load, objects):
    if failures:
        return 1
    print("ok: exports [%s], needs [%s], soname [%s], clock calls [%s], at load and unload only the start files' "
          "[%s], %d objects checked for initialisers" % (exports, " ".join(needed), soname,
                                                         clocks if clocks is not None else "not checked",
                                                         " ".join(runs_at_load) if runs_at_load is not None
                                                         else "not checked", objects))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
