#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The tests a run did not run, and why, for scripts/test.sh.

  skipped-tests.py collect SUITE JUNIT LEDGER
      appends to LEDGER one line per test that ctest's JUnit file JUNIT
      shows skipped: its reason, SUITE and the test's name, tab-separated.
      The reason is what the test printed: a GoogleTest skip's message, or
      a script's line "skipped: <reason>".
  skipped-tests.py report LEDGER
      prints the ledger grouped by cause (nothing when it is empty).

A cause is the reason without the error text that the kernel gave last
(": Operation not permitted", ": Invalid argument"): one missing feature
fails with different errnos natively, under qemu and in a threaded
process, and is still one cause. The texts seen are listed with it.
"""

import os
import sys
import xml.etree.ElementTree as ElementTree

ERROR_TEXTS = {os.strerror(number) for number in range(1, 200)} - {"Unknown error %d" % n for n in range(1, 200)}


def reason_of(output):
    """What a skipped test said about why, from its output."""
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if line.startswith("skipped: "):
            return line[len("skipped: "):]
        # GoogleTest: "<file>:<line>: Skipped", then the message.
        if line.endswith(": Skipped") and at + 1 < len(lines) and lines[at + 1].strip():
            return lines[at + 1].strip()
    return "no reason given"


def skipped_inside(output):
    """(name, reason) of each GoogleTest test that a whole program (a test
    that runs many, as under valgrind) skipped, from its output."""
    name, lines = None, []
    for line in output.splitlines():
        if line.startswith("[ RUN      ] "):
            name, lines = line[len("[ RUN      ] "):], []
        elif line.startswith("[  SKIPPED ] ") and name is not None and line[len("[  SKIPPED ] "):].startswith(name):
            yield name, reason_of("\n".join(lines))
            name = None
        else:
            lines.append(line)


def collect(suite, junit, ledger):
    root = ElementTree.parse(junit).getroot()
    with open(ledger, "a") as out:
        for case in root.iter("testcase"):
            output = case.findtext("system-out") or ""
            # The name as ctest gives it: "Suite.Test/param  # GetParam() = ..."
            name = case.get("name", "").split("  # ")[0]
            if case.get("status") == "notrun" or case.find("skipped") is not None:
                skipped = [(name, reason_of(output))]
            else:
                skipped = [(name + ": " + test, reason) for test, reason in skipped_inside(output)]
            for test, reason in skipped:
                out.write("%s\t%s\t%s\n" % (reason.replace("\t", " "), suite, test))


def cause_of(reason):
    """(the reason without a final error text, that text or None)."""
    head, separator, tail = reason.rpartition(": ")
    if separator and tail in ERROR_TEXTS:
        return head, tail
    return reason, None


def report(ledger):
    causes = {}
    with open(ledger) as f:
        for line in f:
            reason, suite, name = line.rstrip("\n").split("\t")
            cause, error = cause_of(reason)
            entry = causes.setdefault(cause, {"errors": [], "suites": [], "tests": []})
            if error and error not in entry["errors"]:
                entry["errors"].append(error)
            if suite not in entry["suites"]:
                entry["suites"].append(suite)
            entry["tests"].append("%s: %s" % (suite, name))
    total = sum(len(entry["tests"]) for entry in causes.values())
    if total:
        print("== tests that did not run, and why")
        for cause in sorted(causes):
            entry = causes[cause]
            errors = " (%s)" % "; ".join(entry["errors"]) if entry["errors"] else ""
            print(cause + errors)
            if len(entry["tests"]) <= 3:
                print("  " + ", ".join(entry["tests"]))
            else:
                print("  %d test runs, in %s" % (len(entry["tests"]), " ".join(entry["suites"])))
        print("(each of them, with its reason: %s)" % ledger)


def main(argv):
    if len(argv) == 5 and argv[1] == "collect":
        collect(argv[2], argv[3], argv[4])
    elif len(argv) == 3 and argv[1] == "report":
        report(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
