#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The tests a run did not run, and why, from ctest's JUnit files.

  skipped-tests.py LIST JUNIT...
      writes to LIST one line per test run that did not run: its reason,
      the build (the JUnit file's name) and the test, tab-separated, and
      prints them grouped by cause (nothing when there are none). A test
      run is a ctest test that was skipped, a GoogleTest case that a
      program's shard skipped (GTEST_SKIP), or a part of a check that said
      "skipped: <reason>" and ran the rest ("skipped: <n> cases: <reason>"
      counting n).

A cause is the reason without the error text that the kernel gave last
(": Operation not permitted", ": Invalid argument"): one missing feature
fails with different errnos natively, under qemu and in a threaded
process, and is still one cause. The texts seen are listed with it.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

ERROR_TEXTS = {os.strerror(number) for number in range(1, 200)} - {"Unknown error %d" % n for n in range(1, 200)}
RUN, SKIPPED = "[ RUN      ] ", "[  SKIPPED ] "
CASES = re.compile(r"^(\d+) cases?: (.*)$")


def reason_of(lines):
    """What a skipped test said about why, from its output's lines."""
    for at, line in enumerate(lines):
        if line.startswith("skipped: "):
            return line[len("skipped: "):]
        # GoogleTest: "<file>:<line>: Skipped", then the message.
        if line.endswith(": Skipped") and at + 1 < len(lines) and lines[at + 1].strip():
            return lines[at + 1].strip()
    return "no reason given"


def skipped_cases(output):
    """(name, reason) of each GoogleTest case a program's output shows
    skipped."""
    name, lines = None, []
    for line in output.splitlines():
        if line.startswith(RUN):
            name, lines = line[len(RUN):], []
        elif line.startswith(SKIPPED) and name is not None and line[len(SKIPPED):].startswith(name):
            yield name, reason_of(lines)
            name = None
        else:
            lines.append(line)


def runs_of(name, reason):
    """The test runs a "skipped:" reason stands for: "<n> cases: <why>"
    is n of them."""
    counted = CASES.match(reason)
    if not counted:
        yield name, reason
        return
    for case in range(int(counted.group(1))):
        yield "%s, case %d" % (name, case + 1), counted.group(2)


def skipped_runs(junit):
    """(test, reason) of each test run the JUnit file shows not run."""
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        name = case.get("name", "")
        cases = list(skipped_cases(output))
        if cases:
            for test, reason in cases:
                yield "%s: %s" % (name, test), reason
        elif case.get("status") == "notrun" or case.find("skipped") is not None:
            yield from runs_of(name, reason_of(output.splitlines()))
        else:
            for line in output.splitlines():
                if line.startswith("skipped: "):
                    yield from runs_of(name, line[len("skipped: "):])


def cause_of(reason):
    """(the reason without a final error text, that text or None)."""
    head, separator, tail = reason.rpartition(": ")
    if separator and tail in ERROR_TEXTS:
        return head, tail
    return reason, None


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    causes = {}
    with open(argv[1], "w") as ledger:
        for junit in argv[2:]:
            build = os.path.splitext(os.path.basename(junit))[0]
            for test, reason in skipped_runs(junit):
                ledger.write("%s\t%s\t%s\n" % (reason.replace("\t", " "), build, test))
                cause, error = cause_of(reason)
                entry = causes.setdefault(cause, {"errors": [], "builds": [], "tests": []})
                if error and error not in entry["errors"]:
                    entry["errors"].append(error)
                if build not in entry["builds"]:
                    entry["builds"].append(build)
                entry["tests"].append("%s: %s" % (build, test))
    if causes:
        print("== tests that did not run, and why")
        for cause in sorted(causes):
            entry = causes[cause]
            errors = " (%s)" % "; ".join(entry["errors"]) if entry["errors"] else ""
            print(cause + errors)
            if len(entry["tests"]) <= 3:
                print("  " + ", ".join(entry["tests"]))
            else:
                print("  %d test runs, in %s" % (len(entry["tests"]), " ".join(entry["builds"])))
        print("(each of them, with its reason: %s)" % argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
