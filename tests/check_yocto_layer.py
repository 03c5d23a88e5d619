#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks a Yocto layer as OE-core's yocto-check-layer and bitbake's parser
would, where neither runs (no Debian package has them):

- yocto-check-layer's common cases (OE-core scripts/lib/checklayer/cases/
  common.py, Yocto 4.0 to 6.0): a README that is not empty and, unless it
  points to another README, names a maintainer, how to send patches and an
  email address; a SECURITY file in the layer or at the top of its git
  tree (test_security, from 5.2); LAYERSERIES_COMPAT set for every
  collection; every .patch with an Upstream-Status (from 4.2);
- every .bb, .bbappend, .bbclass, .inc and .conf file parses: each line
  one of BitBake's statements (an assignment of a quoted value, with its
  operator, flag and overrides; inherit, include, require, addtask and
  their kin; a shell or Python function; a comment), continued lines
  joined first, as bitbake's parser joins them; every class inherited is
  one of OE-core's or the layer's own;
- each recipe as OE-core's own are written: SUMMARY, DESCRIPTION,
  HOMEPAGE, SECTION, LICENSE and LIC_FILES_CHKSUM set, the checksum that
  of the file it names (the source tree's LICENSE, given as --source); a
  SRC_URI, and no externalsrc inherited (OE-core's externalsrc.bbclass is
  for local.conf or a bbappend); with --tarball, the recipe's
  SRC_URI[sha256sum] is the tarball's, and the site is set.

One line per fault, "FAIL: FILE: what"; the status is 1 when any was found.
Usage: check_yocto_layer.py LAYER --source TREE [--tarball FILE]
"""
import argparse
import glob
import hashlib
import os
import re
import subprocess
import sys

# OE-core's classes a recipe may inherit, by name (meta/classes-recipe and
# meta/classes-global from Yocto 4.1, meta/classes before): those of every
# release from 4.0 to 6.0 that a recipe of a library would use.
OE_CORE_CLASSES = {
    "allarch", "autotools", "autotools-brokensep", "bash-completion", "bin_package", "cmake", "deploy",
    "externalsrc", "features_check", "gettext", "gtk-doc", "lib_package", "manpages", "meson", "native",
    "nativesdk", "pkgconfig", "ptest", "python3native", "qemu", "siteinfo", "systemd", "texinfo",
    "update-alternatives", "update-rc.d", "useradd",
}

OPERATORS = r"(\?\?=|\?=|:=|\+=|=\+|\.=|=\.|=)"
ASSIGNMENT = re.compile(
    r"^(export\s+)?(?P<name>[A-Za-z0-9_\-+.${}/~:]+?)(\[(?P<flag>[A-Za-z0-9_\-+.@/]+)\])?\s*"
    + OPERATORS + r"\s*(?P<quote>[\"'])(?P<value>.*)(?P=quote)\s*$", re.S)
EXPORT = re.compile(r"^(export|unset)\s+[A-Za-z0-9_\-+.${}/~:]+(\[[A-Za-z0-9_\-+.@/]+\])?\s*$")
DIRECTIVE = re.compile(r"^(inherit|inherit_defer|include|require|addtask|deltask|addhandler|EXPORT_FUNCTIONS|"
                       r"addpylib)\s+\S.*$")
FUNCTION = re.compile(r"^((python|fakeroot)\s+)?([A-Za-z0-9_\-+.${}/~:]+\s*)?\(\s*\)\s*\{\s*$")
PYTHON_DEF = re.compile(r"^def\s+[A-Za-z_][A-Za-z0-9_]*\s*\(.*\)\s*:\s*$")

faults = []


def fail(path, what):
    faults.append(f"FAIL: {path}: {what}")


def statements(path):
    """The file's statements, as (line number, text), continued lines joined
    and functions taken whole; a line of no statement is a fault."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    result = []
    i = 0
    while i < len(lines):
        number, line = i + 1, lines[i]
        i += 1
        if FUNCTION.match(line) or PYTHON_DEF.match(line):
            body = [line]
            if line.startswith("def"):
                while i < len(lines) and (lines[i].startswith((" ", "\t")) or not lines[i].strip()):
                    body.append(lines[i])
                    i += 1
            else:
                while i < len(lines) and lines[i].rstrip() != "}":
                    body.append(lines[i])
                    i += 1
                if i == len(lines):
                    fail(path, f"line {number}: a function that is never closed by a line '}}'")
                    return result
                i += 1
            result.append((number, "\n".join(body)))
            continue
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i]
            i += 1
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        result.append((number, stripped))
    return result


def parse(path, layer_classes):
    """Assignments of the file, as {name: [(operator, value)]}, and the
    classes it inherits."""
    assignments, inherited = {}, []
    for number, text in statements(path):
        if FUNCTION.match(text.split("\n")[0]) or PYTHON_DEF.match(text.split("\n")[0]):
            continue
        match = ASSIGNMENT.match(text)
        if match:
            value = match.group("value")
            if match.group("quote") in value and not value.endswith("\\"):
                # bitbake takes the value up to the last quote; one inside it
                # is a sign of a string ended early.
                if value.count(match.group("quote")) % 2:
                    fail(path, f"line {number}: a quote inside the value: {text[:60]}")
            name = match.group("name") + (f"[{match.group('flag')}]" if match.group("flag") else "")
            assignments.setdefault(name, []).append((match.group(4), value))
            continue
        if EXPORT.match(text):
            continue
        if DIRECTIVE.match(text):
            words = text.split()
            if words[0] in ("inherit", "inherit_defer"):
                for name in words[1:]:
                    if "$" in name:
                        continue
                    inherited.append(name)
                    if name not in OE_CORE_CLASSES and name not in layer_classes:
                        fail(path, f"line {number}: inherits {name}, which is neither OE-core's class nor the layer's")
            continue
        fail(path, f"line {number}: no BitBake statement (an unterminated string?): {text[:60]}")
    return assignments, inherited


def value(assignments, name):
    entries = assignments.get(name, [])
    return entries[-1][1] if entries else None


def check_layer_rules(layer):
    readmes = sorted(glob.glob(os.path.join(layer, "[Rr][Ee][Aa][Dd][Mm][Ee]*")))
    if not readmes:
        fail(layer, "no README")
    else:
        with open(readmes[0], encoding="utf-8") as f:
            text = f.read()
        if not text:
            fail(readmes[0], "empty")
        elif not re.search("README", text, re.IGNORECASE):
            lowered = text.lower()
            if "maintainer" not in lowered:
                fail(readmes[0], "names no maintainer")
            if "patch" not in lowered:
                fail(readmes[0], "says nothing of patches")
            if not re.search(r"[^@\s]+@[^@\s]+", text):
                fail(readmes[0], "holds no email address")
    places = [layer]
    try:
        top = subprocess.run(["git", "-C", layer, "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                             check=True).stdout.strip()
        places.append(top)
    except (subprocess.CalledProcessError, FileNotFoundError):
        pass
    security = [f for place in places for name in ("SECURITY", "SECURITY.*")
                for f in sorted(glob.glob(os.path.join(place, name)))]
    if not security:
        fail(layer, "no SECURITY file in the layer or at the top of its git tree")
    elif os.path.getsize(security[0]) == 0:
        fail(security[0], "empty")
    for patch in glob.glob(os.path.join(layer, "**", "*.patch"), recursive=True):
        with open(patch, encoding="utf-8", errors="replace") as f:
            if not re.search(r"^Upstream-Status: ", f.read(), re.M):
                fail(patch, "no Upstream-Status")
    conf = os.path.join(layer, "conf", "layer.conf")
    if not os.path.isfile(conf):
        fail(layer, "no conf/layer.conf")
        return
    assignments, _ = parse(conf, set())
    collections = (value(assignments, "BBFILE_COLLECTIONS") or "").split() or [os.path.basename(layer)]
    for collection in collections:
        if not value(assignments, f"LAYERSERIES_COMPAT_{collection}"):
            fail(conf, f"LAYERSERIES_COMPAT_{collection} is not set")


def check_recipe(recipe, assignments, inherited, source, tarball):
    for name in ("SUMMARY", "DESCRIPTION", "HOMEPAGE", "SECTION", "LICENSE", "LIC_FILES_CHKSUM", "SRC_URI"):
        if value(assignments, name) is None:
            fail(recipe, f"{name} is not set")
    if "externalsrc" in inherited:
        fail(recipe, "inherits externalsrc, which OE-core documents for local.conf or a bbappend")
    checksums = value(assignments, "LIC_FILES_CHKSUM") or ""
    for entry in checksums.split():
        match = re.match(r"file://([^;]+);md5=([0-9a-f]{32})$", entry)
        if not match:
            fail(recipe, f"LIC_FILES_CHKSUM entry {entry} is not file://FILE;md5=SUM")
            continue
        with open(os.path.join(source, match.group(1)), "rb") as f:
            if hashlib.md5(f.read()).hexdigest() != match.group(2):
                fail(recipe, f"LIC_FILES_CHKSUM: {match.group(1)}'s md5 is not {match.group(2)}")
    if tarball:
        with open(tarball, "rb") as f:
            want = hashlib.sha256(f.read()).hexdigest()
        got = value(assignments, "SRC_URI[sha256sum]")
        if got != want:
            fail(recipe, f"SRC_URI[sha256sum] is {got}, not the sha256 of {os.path.basename(tarball)}")
        if not value(assignments, "BOARDID_RELEASE_SITE"):
            fail(recipe, "the release's site is not set")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("layer")
    parser.add_argument("--source", required=True)
    parser.add_argument("--tarball")
    arguments = parser.parse_args()
    layer = arguments.layer.rstrip("/")
    check_layer_rules(layer)
    files = [f for pattern in ("*.bb", "*.bbappend", "*.bbclass", "*.inc", "*.conf")
             for f in glob.glob(os.path.join(layer, "**", pattern), recursive=True)]
    layer_classes = {os.path.basename(f)[:-len(".bbclass")] for f in files if f.endswith(".bbclass")}
    recipes = 0
    for path in sorted(files):
        assignments, inherited = parse(path, layer_classes)
        if path.endswith(".bb"):
            recipes += 1
            check_recipe(path, assignments, inherited, arguments.source, arguments.tarball)
    if recipes == 0:
        fail(layer, "no recipe")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"ok: {layer}: yocto-check-layer's common rules, {len(files)} files parse, {recipes} recipe as OE-core's")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
