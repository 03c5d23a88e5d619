#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Boots a real ARM kernel under qemu-system, with the build's guest image
(the agent, guest/agent.c, as its init, and the runner, guest.py, as for
every other test in a guest) and a command line and a number of cores of
the boot's own; runs the guest program and the boardid tool there as
jobs, and checks every answer of the library against the kernel's own
/proc/cpuinfo and /proc/cmdline as the guest program read them in the
same boot.

Usage: boot.py BOOT --config FILE --work DIR --header FILE --guest FILE
               --tool FILE

Exits 0 when every check passes, 1 when one fails, and 77 (skipped) when
the emulator or the kernel is not at hand, which under CI=true fails.
"""

import argparse
import dataclasses
import json
import os
import re
import shutil
import sys
import zlib

sys.dont_write_bytecode = True  # the source tree is not the build's
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest as runner  # noqa: E402
from rules import hardware_of, uid_of  # noqa: E402

SKIPPED = 77

# Every boot's command line starts with the serial console and a reboot
# (so qemu ends) on a panic, and ends with quiet and the console's level,
# only the kernel's gravest messages, which must come after quiet.
CONSOLE = "console=ttyAMA0 panic=-1"
QUIET = "quiet loglevel=1"


def long_command_line():
    """A command line of about 1,500 bytes, beyond 32-bit ARM's limit of
    1,024 but within 64-bit ARM's 2,048, with uid= past byte 1,023."""
    padding = " ".join("androidboot.vendor.param%02d=0123456789abcdef0123456789" % i for i in range(26))
    return CONSOLE + " " + padding + " uid=LATE-0f1e2d3c;tail " + QUIET


@dataclasses.dataclass
class Boot:
    arch: str
    cores: int
    append: str
    hardware: str  # where the Hardware line is: "first" (1,024 bytes), "past" them, or "none"
    uid: str  # what uid= is like: "semicolon", "plain", "none", or "past" byte 1,023
    clock: int = 0  # seconds since 1970 that init sets the clock to, 0 to leave it


# 2039-01-01 00:00:00 UTC: past the last second of a 32-bit time_t.
PAST_2038 = 2177452800


BOOTS = {
    "armhf-1-core": Boot("armhf", 1, CONSOLE + " uid=4b1d9e2a;rev2 " + QUIET, "first", "semicolon"),
    "armhf-4-cores": Boot("armhf", 4, CONSOLE + " androidboot.hardware=virt uid=AB12cd34EF " + QUIET, "past",
                          "plain"),
    "armhf-past-2038": Boot("armhf", 2, CONSOLE + " boardid_clock=%d %s" % (PAST_2038, QUIET), "first", "none",
                            PAST_2038),
    "arm64-4-cores": Boot("arm64", 4, CONSOLE + " androidboot.hardware=virt " + QUIET, "none", "none"),
    "arm64-long-command-line": Boot("arm64", 2, long_command_line(), "none", "past"),
}


def skip(reason):
    print("skipped: " + reason)
    if os.environ.get("CI") == "true":
        print("FAIL: under CI the system tests must run")
        sys.exit(1)
    sys.exit(SKIPPED)


# ---- the records ------------------------------------------------------------

RECORD = re.compile(rb"@boardid:([A-Za-z0-9._-]+):([0-9]+):([0-9a-f]*):([0-9a-f]{8})\r?$")


def parse_records(console):
    """The guest's records by name, and the lines that looked like records
    but were damaged on the way."""
    records, damaged = {}, []
    for line in console.split(b"\n"):
        start = line.find(b"@boardid:")
        if start < 0:
            continue
        match = RECORD.match(line[start:])
        if match:
            name, length, data, crc = match.groups()
            payload = bytes.fromhex(data.decode())
            if len(payload) == int(length) and zlib.crc32(payload) == int(crc, 16):
                records[name.decode()] = payload
                continue
        damaged.append(line[start:start + 80])
    return records, damaged


# ---- the boot ---------------------------------------------------------------


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def equal(self, got, want, what):
        return self.expect(got == want, "%s: got %r, expected %r" % (what, got, want))


def header_version(header):
    with open(header) as f:
        match = re.search(r'^#define BOARDID_VERSION_STRING "([^"]*)"$', f.read(), re.M)
    return match.group(1) if match else "?"


def check(boot, records, checks, version):
    """Checks everything the guest reported; returns a summary for people."""
    get = records.get
    cpuinfo, cmdline = get("cpuinfo", b""), get("cmdline", b"")
    checks.expect(cpuinfo and cmdline, "the guest dumped no /proc/cpuinfo or /proc/cmdline")
    checks.equal(get("cpus"), str(boot.cores).encode(), "cores online in the guest")
    checks.equal(cpuinfo.count(b"\nprocessor\t: ") + cpuinfo.startswith(b"processor\t: "), boot.cores,
                 "processor blocks in /proc/cpuinfo")

    # The platform check, against the Hardware line of the dump.
    offset, name = hardware_of(cpuinfo)
    if boot.hardware == "none":
        checks.expect(offset is None, "a Hardware line at byte %s, where this boot expects none" % offset)
    elif checks.expect(offset is not None, "no Hardware line, where this boot expects one"):
        line_end = cpuinfo.find(b"\n", offset)
        if boot.hardware == "first":
            checks.expect(line_end < 1023, "the Hardware line ends at byte %d, past the first 1,023" % line_end)
        else:
            checks.expect(offset > 1023, "the Hardware line starts at byte %d, within the first 1,023" % offset)
    supported = name.startswith(b"sun")
    platform_message = b"" if supported else b"unsupported platform, [" + name + b"]"
    checks.equal(get("isPlatform.result"), b"1" if supported else b"0", "isPlatform's result")
    checks.equal(get("isPlatform.stdout"), platform_message, "isPlatform's message")

    # The identifier, against uid= of the dump.
    uid_at, value, length = uid_of(cmdline)
    if boot.uid == "none":
        checks.expect(uid_at is None, "uid= at byte %s, where this boot expects none" % uid_at)
    elif checks.expect(uid_at is not None, "no uid= on the command line, where this boot expects one"):
        if boot.uid == "semicolon":
            checks.expect(length > 0, "the value has no ';' to cut it")
        elif boot.uid == "plain":
            checks.expect(length == 0, "the value has a ';'")
        elif boot.uid == "past":
            checks.expect(uid_at > 1023, "uid= starts at byte %d, within the first 1,023" % uid_at)
    generated = get("getUUID.value", b"")
    if uid_at is not None:
        uid_message = b"uid len=%d\ngetUUID 0, [%s]" % (length, value)
        checks.equal(get("getUUID.result"), b"0", "getUUID's result")
        checks.equal(generated, value, "getUUID's identifier")
    else:
        uid_message = b"getUUID - 1, [" + generated + b"]"
        checks.equal(get("getUUID.result"), b"-1", "getUUID's result")
        checks.equal(get("getUUID.generated"), b"yes", "getUUID's identifier is one genUUID can give")
    checks.equal(get("getUUID.stdout"), uid_message, "getUUID's messages")
    checks.equal(get("getUUID.guard"), b"intact", "the bytes after getUUID's identifier")

    checks.equal(get("genUUID.stdout"), b"", "genUUID's messages")
    checks.equal(get("genUUID.generated"), b"yes", "genUUID's identifier is one the generator can give")
    checks.equal(get("genUUID.guard"), b"intact", "the bytes after genUUID's 17")

    # Identifiers that follow the time of day, also when the clock is past
    # what a 32-bit time_t holds.
    clock = int(get("clock", b"0"))
    if boot.clock:
        checks.expect(boot.clock <= clock < boot.clock + 3600, "the guest's clock: %d, not the boot's %d"
                      % (clock, boot.clock))
        if boot.arch == "armhf":
            checks.equal(get("gettimeofday.default"), b"-1 Value too large for defined data type",
                         "the C library's gettimeofday of a 32-bit time_t past 2038")
    series = get("genUUID.series", b"").split()
    checks.expect(len(series) == 4 and len(set(series[:3])) == 3, "genUUID three times: %r" % get("genUUID.series"))
    checks.equal(series[3:], [b"3"], "genUUID's identifiers that are those of the time of day at their call")

    threads = get("threads", b"0 0 -").split()
    checks.expect(len(threads) == 3 and threads[2] == b"0", "wrong answers from threads: %r" % get("threads"))

    # The tool, as a person runs it.
    platform_line = b"platform: supported\n" if supported else platform_message + b"\nplatform: not supported\n"
    if uid_at is not None:
        uid_line = uid_message + b"\nuid: " + value + b" (from the kernel command line)\n"
        checks.equal(get("tool.uid.out"), uid_line, "boardid uid")
    else:
        out = get("tool.uid.out", b"")
        pattern = rb"getUUID - 1, \[([0-9a-f]{16})\]\nuid: \1 \(generated: /proc/cmdline has no uid= parameter\)\n"
        checks.expect(re.fullmatch(pattern, out), "boardid uid: got %r" % out)
        uid_line = out
    checks.equal(get("tool.uid.status"), b"0" if uid_at is not None else b"1", "boardid uid's exit status")
    checks.equal(get("tool.platform.out"), platform_line, "boardid platform")
    checks.equal(get("tool.platform.status"), b"0" if supported else b"1", "boardid platform's exit status")
    if uid_at is not None:
        checks.equal(get("tool.report.out"), platform_line + uid_line, "boardid")
    else:
        checks.expect(get("tool.report.out", b"").startswith(platform_line), "boardid: %r" % get("tool.report.out"))
    checks.equal(get("tool.report.status"), b"0", "boardid's exit status")
    checks.equal(get("tool.version.out"), b"boardid %s\n" % version.encode(), "boardid --version")

    kernel = get("version", b"?").split(b" (")[0].decode(errors="replace")
    found = "no Hardware line"
    if offset is not None:
        line = cpuinfo[offset:cpuinfo.find(b"\n", offset)].decode(errors="replace")
        found = "Hardware line at byte %d: %r" % (offset, line)
    where = ("uid= at byte %d" % uid_at) if uid_at is not None else "no uid="
    return "\n".join([
        "%s, -smp %d, -append of %d bytes" % (kernel, boot.cores, len(boot.append)),
        "/proc/cpuinfo: %d bytes (reads of 1024: %s), %s" % (len(cpuinfo), get("cpuinfo.reads", b"").decode(), found),
        "  isPlatform %s, printed %r" % (get("isPlatform.result", b"?").decode(), get("isPlatform.stdout")),
        "/proc/cmdline: %d bytes (reads: %s), %s" % (len(cmdline), get("cmdline.reads", b"").decode(), where),
        "  getUUID %s, printed %r" % (get("getUUID.result", b"?").decode(), get("getUUID.stdout")),
        "clock: %d%s; genUUID three times: %s, %s of 3 those of the time of day at their call" % (
            clock, ", gettimeofday of a 32-bit time_t: " + get("gettimeofday.default", b"?").decode()
            if boot.arch == "armhf" else "", " ".join(x.decode() for x in series[:3]),
            (series[3:] or [b"?"])[0].decode()),
        "threads: %s threads, %s calls of genUUID and getUUID, %s wrong" % tuple(
            part.decode() for part in (threads + [b"?"] * 3)[:3]),
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("boot", choices=sorted(BOOTS))
    for option in ("config", "work", "header", "guest", "tool"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--timeout", type=int, default=600)
    args = parser.parse_args()
    boot = BOOTS[args.boot]

    with open(args.config) as f:
        config = json.load(f)
    qemu = runner.ARCHES[boot.arch]["qemu"]
    if shutil.which(qemu) is None:
        skip("%s is not installed (Debian: apt-get install qemu-system-arm)" % qemu)
    if not os.path.exists(config["kernel"]):
        skip("no %s kernel at %s (tests/system/fetch-kernels.sh fetches it)" % (boot.arch, config["kernel"]))
    # The build's image, with the boot's own cores and command line.
    config.update(smp=boot.cores, append=boot.append)
    os.makedirs(args.work, exist_ok=True)
    guest, server, path, work = runner.boot(config, "system." + args.boot, args.timeout)

    # The guest program's records, then the tool as a person runs it.
    out, err, status = runner.capture(path, [args.guest], args.timeout)
    records, damaged = parse_records(out)
    records["guest.status"] = str(status).encode()
    for name, words in (("report", []), ("platform", ["platform"]), ("uid", ["uid"]), ("version", ["--version"])):
        tool_out, _, tool_status = runner.capture(path, [args.tool] + words, args.timeout)
        records["tool.%s.out" % name] = tool_out
        records["tool.%s.status" % name] = str(tool_status).encode()

    checks = Checks()
    checks.expect(not damaged, "damaged records: %r" % damaged)
    checks.equal(records.get("guest.status"), b"0", "the guest program's exit status (its stderr: %r)" % err[-300:])
    checks.expect("error" not in records, "the guest reported: %r" % records.get("error"))
    guest_records = [name for name in records if not name.startswith(("tool.", "guest.status"))]
    checks.equal(str(len(guest_records)).encode(), records.get("guest.records"), "records from the guest program")
    summary = check(boot, records, checks, header_version(args.header))

    package = os.path.join(os.path.dirname(config["kernel"]), "package")
    if os.path.exists(package):
        with open(package) as f:
            summary = "Debian's %s: %s" % (f.read().strip(), summary)
    summary = "%s (%s)\n%s\n" % (args.boot, boot.arch, summary)
    with open(os.path.join(args.work, "summary.txt"), "w") as f:
        f.write(summary)
    print(summary, end="")
    for failure in checks.failures:
        print("FAIL: " + failure)
    return runner.finish(guest, server, work, 1 if checks.failures else 0, "system." + args.boot,
                         [[sys.executable, os.path.abspath(__file__)] + sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())
