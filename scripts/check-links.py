#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks every relative link of the given Markdown files: the file it
names exists, and an anchor (#part) names a heading of that file, as a
code host makes anchors of headings (lower case, punctuation dropped,
spaces as hyphens, a repeated one numbered). Links to other sites are not
followed. Prints each broken link with its file and line; exits 1 if any.

Usage: check-links.py FILE.md..."""

import os
import re
import sys

LINK = re.compile(r"(?<!\!)\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def lines_outside_code(path):
    """(number, line) of the lines that are not in fenced code."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, line


def slug(heading):
    text = re.sub(r"`([^`]*)`", r"\1", heading)        # code spans keep their text
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # links keep theirs
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    found = set()
    for _, line in lines_outside_code(path):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def main(files):
    broken = 0
    cache = {}
    for path in files:
        for number, line in lines_outside_code(path):
            line = re.sub(r"`[^`]*`", "", line)  # no links inside code spans
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # another site, or mailto:
                name, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
                problem = None
                if not os.path.exists(resolved):
                    problem = "no such file"
                elif anchor:
                    if not resolved.endswith(".md"):
                        problem = "an anchor into a file that is not Markdown"
                    else:
                        if resolved not in cache:
                            cache[resolved] = anchors(resolved)
                        if anchor not in cache[resolved]:
                            problem = "no heading makes the anchor #" + anchor
                if problem:
                    broken += 1
                    print("%s:%d: %s: %s" % (path, number, target, problem))
    if broken:
        print("check-links: %d broken link(s)" % broken)
        return 1
    print("ok: every relative link and anchor of %d files resolves" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
