#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What a Debian build's log (sbuild's, or dpkg-buildpackage's output) says
of the project's tests and of lintian, judged as scripts/debian-check.sh
needs it.

  debian-log.py tests LOG
      CTest's run under dh_auto_test (its --verbose output, each line of a
      test after "<number>: "): prints how many tests ran, passed and were
      skipped, and each cause of a skip with its count (a CTest test that
      skipped, a GoogleTest case a shard skipped, a part of a check that
      said "skipped: <reason>" and ran the rest); fails where no test
      ran, one failed, or a skip names no cause.
  debian-log.py lintian LOG OVERRIDES...
      lintian's part of the log (sbuild's, or a log that is lintian's
      output alone): fails on any tag but the overridden ones
      of the OVERRIDES files (lintian-overrides(5)), and where an
      override's reason, as lintian prints it before the tag, is not that
      override's comment alone.
"""

import os
import re
import runpy
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
# The run's own reader of skip reasons, whose file name is no module's.
skipped_tests = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "skipped-tests.py")))

TEST_LINE = re.compile(r"^(\d+): (.*)$")
VERDICT = re.compile(r"^\s*\d+/\d+ Test +#(\d+): (\S+) \.+\s*(\*+)?(\w+)")
SUMMARY = re.compile(r"^(\d+)% tests passed, (\d+) tests? failed out of (\d+)$")


def tests(log):
    outputs, names, verdicts, summary = {}, {}, {}, None
    for line in log.splitlines():
        matched = TEST_LINE.match(line)
        if matched:
            outputs.setdefault(matched.group(1), []).append(matched.group(2))
            continue
        matched = VERDICT.match(line)
        if matched:
            names[matched.group(1)] = matched.group(2)
            verdicts[matched.group(1)] = matched.group(4)
            continue
        matched = SUMMARY.match(line.strip())
        if matched:
            summary = matched
    if summary is None or not verdicts:
        print("FAIL: the log shows no test run by CTest")
        return 1
    failed = [names[n] for n, verdict in verdicts.items() if verdict not in ("Passed", "Skipped")]
    causes = {}
    for number, verdict in verdicts.items():
        output = "\n".join(outputs.get(number, []))
        if verdict == "Skipped":
            cases = list(skipped_tests.skipped_cases(output)) or [
                ("", skipped_tests.reason_of(output.splitlines()))]
        else:
            # A GoogleTest case it skipped, or a part of a check that said so.
            cases = list(skipped_tests.skipped_cases(output)) or [
                ("", line[len("skipped: "):]) for line in output.splitlines() if line.startswith("skipped: ")]
        for _, reason in cases:
            cause, _ = skipped_tests.cause_of(reason)
            causes[cause] = causes.get(cause, 0) + 1
    skips = sum(causes.values())
    passed = sum(1 for verdict in verdicts.values() if verdict == "Passed")
    print("%d tests ran: %d passed, %d skipped, %d failed; %d test runs skipped in all"
          % (len(verdicts), passed, list(verdicts.values()).count("Skipped"), len(failed), skips))
    for cause in sorted(causes):
        print("  skipped %d: %s" % (causes[cause], cause))
    status = 0
    if failed:
        print("FAIL: tests failed: %s" % " ".join(sorted(failed)))
        status = 1
    if "no reason given" in causes:
        print("FAIL: %d skipped test runs name no cause" % causes["no reason given"])
        status = 1
    if passed == 0:
        print("FAIL: no test passed")
        status = 1
    return status


def overrides(paths):
    """{tag: its comment, as one line} of the overrides files."""
    found = {}
    for path in paths:
        comment = []
        with open(path) as f:
            for line in f:
                line = line.strip()
                if not line:
                    comment = []
                elif line.startswith("#"):
                    comment.append(line.lstrip("#").strip())
                else:
                    tag = line.split(":", 1)[1].split()[0] if ":" in line else line.split()[0]
                    found[tag] = " ".join(comment)
                    comment = []
    return found


def lintian(log, paths):
    part = re.search(r"^Running lintian\.\.\.$(.*?)^(I: Lintian run was successful|E: Lintian run failed)",
                     log, re.M | re.S)
    if part:
        lines = part.group(1).splitlines()
    elif "Running lintian..." in log:
        print("FAIL: the log shows lintian's run unfinished")
        return 1
    else:
        lines = log.splitlines()
    expected = overrides(paths)
    status, seen = 0, set()
    for at, line in enumerate(lines):
        if not re.match(r"^[EWIPXCO]: ", line):
            continue
        tag = line.split(": ", 2)[2].split()[0] if line.count(": ") >= 2 else line
        if line.startswith("O: ") and tag in expected:
            seen.add(tag)
            # Its reason: the N: lines just before it, back to the empty one.
            reason = []
            for before in reversed(lines[:at]):
                text = before[2:].strip() if before.startswith("N:") else None
                if not text:
                    break
                reason.insert(0, text)
            if " ".join(reason) != expected[tag]:
                print("FAIL: lintian gives %s the reason [%s], not its comment [%s]"
                      % (tag, " ".join(reason), expected[tag]))
                status = 1
        else:
            print("FAIL: lintian: %s" % line)
            status = 1
    for tag in sorted(set(expected) - seen):
        print("FAIL: lintian shows no overridden %s" % tag)
        status = 1
    if status == 0:
        print("lintian: no tag but the overridden %s, each with its reason" % ", ".join(sorted(seen)))
    return status


def main(argv):
    if len(argv) < 3 or argv[1] not in ("tests", "lintian"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], errors="replace") as f:
        log = f.read()
    if argv[1] == "tests":
        return tests(log)
    return lintian(log, argv[3:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
