#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The library through a host in plain C (tests/support/c_host.c), in a
process of whichever C library the build has (glibc, musl), case by case:
every case of the one table (tests/support/cases.py: the captures of
tests/data and the fixtures) through isPlatform and getUUID, read faults of
every kind, the descriptors, generated identifiers, and fork while threads
generate and print. Each case runs the host in a private /proc of its
own; every answer is judged by the rules written plainly
(tests/support/rules.py): results, buffers and messages byte for byte, as
on every other C library.

Usage: c_library_suite.py --host CMD [--guest EXEC] --cases DIR --c-library NAME
                          --part PART [--filter PATTERN]
  CMD: the host's command line, words joined by "|"
  EXEC: where the host runs in a guest (tests/system/guest.py): the words
    of its `guest.py exec --config FILE`, joined by "|"; the fixtures and
    the report cross with each run, which is a job of the guest that
    `guest.py run` booted (BOARDID_GUEST), or of one booted for the suite
  DIR: the cases tests/support/cases.py made (the captures and fixtures)
  PART: cases, faults or generator: each is a test of its own
  PATTERN: only the cases whose titles match it (fnmatch's * and ?; the
    titles are those the suite prints), to rerun one: a pattern that
    matches none fails

Exits 0 when every case passes, 1 when one fails, and 77 (skipped) when
this machine allows no mount namespace, which under CI=true fails.
"""

import argparse
import errno
import fnmatch
import json
import os
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # the source tree is not the build's
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "system"))
from cases import DIRECTORY, HEAD, MISSING, load, platform_answer, uid_answer  # noqa: E402
from rules import HEX, identifier_of, seed_at  # noqa: E402

SKIPPED = 77
GUARD = 0x5A
UUID_SIZE = 64


class Guest:
    """Where the host runs as jobs of a guest: the job server of the guest
    `guest.py run` booted, or of one booted for the suite. Each run is a
    job sent over its socket from this process, with its files."""

    def __init__(self, words):
        import guest  # tests/system/guest.py
        self.runner = guest
        with open(words[words.index("--config") + 1]) as f:
            self.config = json.load(f)
        self.path = os.environ.get("BOARDID_GUEST")
        self.own = None
        if not self.path:
            self.own = guest.boot(self.config, "c_library_suite-%d" % os.getpid(), 180)
            self.path = self.own[2]

    def run(self, argv, puts, gets):
        streams = {1: [], 2: []}
        env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "BOARDID_GUEST")}
        status = self.runner.job(self.path, argv, os.getcwd(), env, puts, gets,
                                 lambda fd, data: streams[fd].append(data), timeout=120)
        return b"".join(streams[1]), b"".join(streams[2]), 125 if status is None else status

    def finish(self, status):
        if self.own is None:
            return status
        guest, server, _, work = self.own
        return self.runner.finish(guest, server, work, status, "c_library_suite", [sys.argv])


class Host:
    def __init__(self, command, work, guest=None, first_process=False):
        self.command = command
        self.work = work
        self.guest = guest
        self.first_process = first_process
        self.runs = 0

    def as_first_process(self):
        """The same host, each run the first process of a pid namespace."""
        host = Host(self.command, self.work, self.guest, first_process=True)
        host.runs = self.runs + 10000  # fixtures of their own
        return host

    def fixture(self, content):
        self.runs += 1
        path = os.path.join(self.work, "fixture-%d" % self.runs)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run(self, call, cpuinfo=MISSING, cmdline=MISSING, extra=()):
        """Runs one call; cpuinfo and cmdline: bytes, MISSING or DIRECTORY.
        Returns (stdout, records, stderr, exit status)."""
        args, files = [], []
        for name, entry in (("cpuinfo", cpuinfo), ("cmdline", cmdline)):
            if entry == DIRECTORY:
                args.append("--%s-dir" % name)
            elif entry != MISSING:
                files.append(self.fixture(entry))
                args += ["--" + name, files[-1]]
        report = os.path.join(self.work, "report")
        if os.path.exists(report):
            os.unlink(report)
        first = ["--as-first-process"] if self.first_process else []
        argv = self.command + ["--report", report] + first + args + list(extra) + [call]
        if self.guest:
            stdout, stderr, status = self.guest.run(argv, files, [report])
        else:
            done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=120)
            stdout, stderr, status = done.stdout, done.stderr, done.returncode
        records = {}
        if os.path.exists(report):
            with open(report, "rb") as f:
                for line in f.read().splitlines():
                    name, _, data = line.partition(b" ")
                    records[name.decode()] = bytes.fromhex(data.decode())
        return stdout, records, stderr, status


class Judge:
    def __init__(self, pattern=None):
        self.cases = 0
        self.failures = []
        self.skipped = {}  # reason: how many cases it left out
        self.pattern = pattern

    def wants(self, title):
        return self.pattern is None or fnmatch.fnmatchcase(title, self.pattern)

    def case(self, title, problems):
        if not self.wants(title):
            return
        self.cases += 1
        if problems:
            self.failures.append(title)
            print("FAIL: %s" % title)
            for problem in problems:
                print("  " + problem)

    def skip(self, title, why):
        """A case this machine cannot run: a failure under CI=true; said
        once a reason, at the end."""
        if not self.wants(title):
            return
        if os.environ.get("CI") == "true":
            self.case(title, ["under CI=true it must run, and it cannot: " + why])
            return
        self.skipped[why] = self.skipped.get(why, 0) + 1

    def say_skipped(self):
        for why, count in sorted(self.skipped.items()):
            print("skipped: %d case%s: %s" % (count, "" if count == 1 else "s", why))


def number(records, name):
    return int(records.get(name, b"-999999"))


def common_problems(out, records, err, status, opens):
    """What every call must show: it ran, and left its files as it found them."""
    problems = []
    if status != 0 or "done" not in records:
        problems.append("the host ended with %d: %s %r" % (status, err.decode(errors="replace").strip(),
                                                           records.get("error", b"")))
        return problems
    if number(records, "files.opens") != opens:
        problems.append("%d opens of the kernel file, expected %d" % (number(records, "files.opens"), opens))
    if number(records, "files.inheritable") != 0:
        problems.append("a kernel file opened without close-on-exec")
    opened = number(records, "files.opens") if number(records, "files.last") >= 0 else 0
    if number(records, "files.closes") != opened:
        problems.append("%d closes for %d opened" % (number(records, "files.closes"), opened))
    if number(records, "descriptors.left") != 0:
        problems.append("%d descriptors left open" % number(records, "descriptors.left"))
    return problems


def follows_the_clock(identifier, records):
    return seed_at(identifier, number(records, "time.before"), number(records, "time.after")) is not None


def buffer_problems(records, value, size):
    """The buffer holds `value`, a NUL, and the guard bytes untouched."""
    want = value + b"\0" + bytes([GUARD]) * (size - len(value) - 1)
    got = records.get("buffer", b"")
    return [] if got == want else ["buffer %r, expected %r" % (got, want)]


# ---- isPlatform and getUUID, judged by the rules ------------------------------


def judge_platform(host, judge, title, cpuinfo, answer, extra=()):
    """cpuinfo: bytes, MISSING or DIRECTORY; answer: (result, message).
    Returns the host's records."""
    if not judge.wants("isPlatform: " + title):
        return None
    out, records, err, status = host.run("isPlatform", cpuinfo=cpuinfo, extra=extra)
    problems = common_problems(out, records, err, status, 1)
    result, want = answer
    if number(records, "result") != result:
        problems.append("isPlatform %d, expected %d" % (number(records, "result"), result))
    if out != want:
        problems.append("printed %r, expected %r" % (out, want))
    judge.case("isPlatform: " + title, problems)
    return records


def judge_uid(host, judge, title, cmdline, answer, extra=()):
    """cmdline: bytes, MISSING or DIRECTORY; answer: (result, message or
    what comes before a generated identifier, value)."""
    if not judge.wants("getUUID: " + title):
        return None
    out, records, err, status = host.run("getUUID", cmdline=cmdline, extra=extra)
    problems = common_problems(out, records, err, status, 1)
    result, want, value = answer
    if number(records, "result") != result:
        problems.append("getUUID %d, expected %d" % (number(records, "result"), result))
    if result != 0:
        value = records.get("buffer", b"")[:16]
        want += value + b"]"
        if not follows_the_clock(value, records):
            problems.append("%r is no identifier of the time of day during the call" % value)
    problems += buffer_problems(records, value, UUID_SIZE + 16)
    if out != want:
        problems.append("printed %r, expected %r" % (out, want))
    judge.case("getUUID: " + title, problems)
    return records


def ending_the_first_read(filler, head, tail):
    """A text whose first read of 1,024 bytes ends with `head`."""
    text = b""
    while len(text) + len(filler) + len(head) <= 1024:
        text += filler
    text += b" " * (1024 - len(text) - len(head))
    return text + head + tail


# Every error a read can fail with answers as a failed read, whatever its
# number; EINTR alone is retried. Those numbered below EINTR are real too: a
# seccomp filter answers a call it forbids with EPERM, and a read of a
# /proc file whose task has exited fails with ESRCH.
READ_ERRORS = [errno.EPERM, errno.ENOENT, errno.ESRCH, errno.EIO, errno.EINVAL, errno.EAGAIN, errno.EBADF,
               errno.EFAULT, errno.EISDIR, errno.ENOMEM, errno.EOVERFLOW]


def faults(host, judge):
    cpuinfo = HEAD + b"Hardware\t: sun8iw15\n"
    cut_cpuinfo = ending_the_first_read(b"processor\t: 0\n", b"\nHardware\t: sun8", b"iw15\n")
    cmdline = b"console=ttyS0 uid=AB12cd quiet\n"
    cut_cmdline = ending_the_first_read(b"quiet ", b"uid=AB", b"12cd quiet\n")
    for read, cpu, cmd in ((1, cpuinfo, cmdline), (2, cut_cpuinfo, cut_cmdline)):
        extra = ("--fail-read", str(read), str(errno.EINTR))
        title = "read %d interrupted by a signal: retried" % read
        judge_platform(host, judge, title, cpu, platform_answer(cpu), extra)
        judge_uid(host, judge, title, cmd, uid_answer(cmd), extra)
        for error in READ_ERRORS:
            extra = ("--fail-read", str(read), str(error))
            title = "read %d fails with %s" % (read, errno.errorcode[error])
            judge_platform(host, judge, title, cpu, platform_answer(DIRECTORY), extra)
            judge_uid(host, judge, title, cmd, uid_answer(DIRECTORY), extra)
    for title, call, content, answer in (("isPlatform", judge_platform, cpuinfo, platform_answer(cpuinfo)),
                                         ("getUUID", judge_uid, cmdline, uid_answer(cmdline))):
        records = call(host, judge, "stdin closed", content, answer, ("--close-stdin",))
        if records is not None and number(records, "files.last") != 0:
            judge.case(title + ": stdin closed: the file gets descriptor 0",
                       ["descriptor %d" % number(records, "files.last")])


# ---- generated identifiers and fork ----------------------------------------------


def fork_while_printing(host, judge, c_library):
    """Children that print while their parent's threads print: with glibc
    none may hang; with another C library a hang is what its manual page
    says happens, and is counted, not failed."""
    out, records, err, status = host.run("fork-while-printing")
    problems = [] if status == 0 and "done" in records else ["the host ended with %d: %s" % (status, err)]
    hung, wrong, children = (number(records, name) for name in ("children.hung", "children.wrong", "children"))
    if wrong != 0:
        problems.append("%d of %d children gave a wrong answer" % (wrong, children))
    if c_library == "glibc":
        if hung != 0:
            problems.append("%d of %d children hung, where glibc's fork resets stdout's lock" % (hung, children))
        title = "fork while threads print, glibc: %d children print, none hangs" % children
    else:
        title = ("fork while threads print, %s: %d of %d children hung at their first message, as libboardid(3) "
                 "says they may" % (c_library, hung, children))
        print("note: " + title)
    judge.case(title, problems)


def generator(host, judge):
    for attempt in range(3):
        out, records, err, status = host.run("genUUID")
        problems = common_problems(out, records, err, status, 0)
        value = records.get("buffer", b"")[:16]
        problems += buffer_problems(records, value, 17 + 8)
        if not all(c in HEX for c in value) or len(value) != 16:
            problems.append("%r is no 16 hexadecimal digits" % value)
        if not follows_the_clock(value, records):
            problems.append("%r is no identifier of the time of day during the call" % value)
        if out:
            problems.append("printed %r" % out)
        judge.case("genUUID: the identifier of the time of day at the call (%d)" % (attempt + 1), problems)

    # The digits stay the standard generator's whatever the host's lcong48
    # did, and the host's next lrand48 continues that sequence.
    out, records, err, status = host.run("genUUID-after-lcong48")
    problems = common_problems(out, records, err, status, 0)
    value = records.get("buffer", b"")[:16]
    seed = seed_at(value, number(records, "time.before"), number(records, "time.after"))
    if seed is None:
        problems.append("after a host's lcong48, %r is no identifier of the time of day" % value)
    else:
        generator = identifier_of(seed)[1]
        continued = generator.next()
        if number(records, "lrand48.next") != continued:
            problems.append("the host's next lrand48() is %d, expected %d" % (number(records, "lrand48.next"),
                                                                               continued))
        if number(records, "generator.after") != generator.state:
            problems.append("the generator's state after that draw is %x, expected %x"
                            % (number(records, "generator.after"), generator.state))
    judge.case("genUUID: after a host's lcong48, the standard digits, and lrand48 continues them", problems)

    without_clocks(host, judge)

    out, records, err, status = host.run("fork-while-generating")
    problems = [] if status == 0 and "done" in records else ["the host ended with %d: %s" % (status, err)]
    for name in ("children.hung", "children.wrong"):
        if number(records, name) != 0:
            problems.append("%d of %d %s" % (number(records, name), number(records, "children"), name))
    judge.case("fork while threads generate: %d children, none hangs" % number(records, "children"), problems)


def two_runs_without_clocks(host, extra, first_process=False):
    """Two runs of the host with no clock, each two identifiers, one each
    in a forked child and its parent, and one each in two more children
    (siblings, of one parent): how many identifiers, and the
    problems seen (a repeat among them, one that is no identifier, a run
    that is not pid 1 where `first_process` says it must be), and why no
    pid namespace could be made where none was."""
    seen = []
    problems = []
    for run in range(2):
        out, records, err, status = host.run("genUUID-without-clocks", extra=extra)
        if "first.unavailable" in records:
            return 0, None, records["first.unavailable"].decode(errors="replace")
        problems += [] if status == 0 and "done" in records else ["the host ended with %d: %s" % (status, err)]
        # The kernel took the seccomp filter: the system call itself is
        # refused or checked, not only the C library's function.
        for flag, record in (("--no-random", "random.refused.by.kernel"), ("--checked-random", "random.checked.by.kernel")):
            if flag in extra and number(records, record) != 1:
                problems.append("run %d: the kernel did not take the seccomp filter of %s" % (run + 1, flag))
        if first_process and number(records, "noclock.pid") != 1:
            problems.append("run %d was process %d, not 1" % (run + 1, number(records, "noclock.pid")))
        for name in ("first", "second", "parent", "child", "sibling.a", "sibling.b"):
            value = records.get("noclock." + name, b"")
            if len(value) != 16 or not all(c in HEX for c in value):
                problems.append("%s of run %d: %r is no 16 hexadecimal digits" % (name, run + 1, value))
            seen.append(value)
    if len(set(seen)) != len(seen):
        problems.append("identifiers repeat: %s" % b" ".join(seen).decode(errors="replace"))
    return len(seen), problems, None


def without_clocks(host, judge):
    """With no clock at all, identifiers that no two calls share: from
    call to call, on threads drawing at once, in two processes, in a parent
    and its child, in two children of one parent, and in two first
    processes of pid namespaces of their
    own, which have the same process id; with the kernel's random bytes and,
    where they fail, without them."""
    for no_random in (False, True):
        # With the random bytes, asked for with GRND_NONBLOCK alone, or the
        # host ends.
        extra = ("--no-random",) if no_random else ("--checked-random",)
        how = "without the kernel's random bytes" if no_random else "with the kernel's random bytes"
        count, problems, _ = two_runs_without_clocks(host, extra)
        judge.case("genUUID without any clock, %s: %d identifiers of two processes, parents, children and "
                   "siblings, all different" % (how, count), problems)

        out, records, err, status = host.run("threads-without-clocks", extra=extra)
        problems = [] if status == 0 and "done" in records else ["the host ended with %d: %s" % (status, err)]
        for name in ("threads.2x20000", "threads.8x5000"):
            if number(records, name + ".repeats") != 0:
                problems.append("%s: %d identifiers repeat one drawn before" % (name, number(records, name + ".repeats")))
        judge.case("genUUID without any clock, %s: 2 threads of 20000 calls and 8 of 5000 drawing at once, no "
                   "identifier repeated" % how, problems)

        # Two programs, each exec'd as the first process of a pid namespace
        # of its own: the same process id, each its own random bytes of exec.
        title = "genUUID without any clock, %s: two programs each pid 1 of a pid namespace, all different" % how
        _, problems, why = two_runs_without_clocks(host.as_first_process(), extra, first_process=True)
        if why is not None:
            judge.skip(title, "no pid namespace: " + why)
        else:
            judge.case(title, problems)

    # Processes that share everything but the kernel's random bytes, as
    # genUUID(3) says: two children of one process, each pid 1 of a pid
    # namespace of its own, and a first process with the first process it
    # forks into a new pid namespace. With the random bytes they differ;
    # without them they are the same.
    for no_random in (False, True):
        extra = ("--no-random",) if no_random else ("--checked-random",)
        how = "the same, without the kernel's random bytes" if no_random else "different"
        title = "genUUID without any clock: two children each pid 1 of a pid namespace of its own, " + how
        out, records, err, status = host.run("first-processes-without-clocks", extra=extra)
        judge_first_processes(judge, title, records, err, status, ("first.a", "first.b"), no_random)
        title = "genUUID without any clock: a pid 1 and the pid 1 it forks into a new pid namespace, " + how
        out, records, err, status = host.as_first_process().run(
            "first-process-and-its-child-without-clocks", extra=extra)
        judge_first_processes(judge, title, records, err, status, ("parent", "child"), no_random)


def judge_first_processes(judge, title, records, err, status, names, same):
    """Judges the identifiers NAMES of processes that are each pid 1: all
    different, or all the same where `same` says so."""
    if "first.unavailable" in records:
        judge.skip(title, "no pid namespace: " + records["first.unavailable"].decode(errors="replace"))
        return
    problems = [] if status == 0 and "done" in records else ["the host ended with %d: %s" % (status, err)]
    values = [records.get(name, b"") for name in names]
    for name in names:
        if number(records, name + ".pid") != 1:
            problems.append("%s was process %d, not 1" % (name, number(records, name + ".pid")))
    if len(set(values)) != (1 if same else len(values)) or not all(len(v) == 16 for v in values):
        problems.append("identifiers %s" % b" ".join(values).decode(errors="replace"))
    judge.case(title, problems)


def table(host, judge, args):
    for kind, _, title, content, result, message, value in load(args.cases):
        if kind == "platform":
            judge_platform(host, judge, title, content, (result, message))
        else:
            judge_uid(host, judge, title, content, (result, message, value))


# The suite's parts, each a test of its own, so that they run side by side.
PARTS = {
    "cases": ("the captures and fixtures", table),
    "faults": ("read faults, descriptors", lambda host, judge, args: faults(host, judge)),
    "generator": ("generated identifiers, fork", lambda host, judge, args: (
        generator(host, judge), fork_while_printing(host, judge, args.c_library))),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--guest")
    parser.add_argument("--cases", required=True)
    parser.add_argument("--c-library", required=True)
    parser.add_argument("--part", required=True, choices=sorted(PARTS))
    parser.add_argument("--filter")
    args = parser.parse_args()
    guest = Guest(args.guest.split("|")) if args.guest else None
    status = suite(args, guest)
    return guest.finish(status) if guest else status


def suite(args, guest):
    with tempfile.TemporaryDirectory() as work:
        host = Host(args.host.split("|"), work, guest)
        _, records, err, status = host.run("genUUID")
        if "unavailable" in records:
            print("skipped: mount namespaces unavailable here: %s" % records["unavailable"].decode())
            if os.environ.get("CI") == "true":
                print("FAIL: under CI this suite must run")
                return 1
            return SKIPPED
        judge = Judge(args.filter)
        PARTS[args.part][1](host, judge, args)
        judge.say_skipped()
    what = "%s, %s" % (args.c_library, args.part)
    if judge.failures:
        print("c_library_suite: %s: %d of %d cases failed; each alone:" % (what, len(judge.failures), judge.cases))
        command = [word for at, word in enumerate(sys.argv) if word != "--filter" and sys.argv[at - 1] != "--filter"]
        for title in judge.failures[:5]:
            print("  " + " ".join(shlex.quote(word) for word in command + ["--filter", title]))
        return 1
    if judge.cases == 0 and not judge.skipped:
        print("FAIL: c_library_suite: %s: no case ran (filter %s)" % (what, args.filter))
        return 1
    left_out = sum(judge.skipped.values())
    skipped = " (%d left out, above)" % left_out if left_out else ""
    print("c_library_suite: %s: all %d cases passed (%s)%s" % (what, judge.cases, PARTS[args.part][0], skipped))
    return 0


if __name__ == "__main__":
    sys.exit(main())
