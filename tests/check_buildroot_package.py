#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks Buildroot package files by the rules of Buildroot's own
utils/check-package (utils/checkpackagelib: lib.py, lib_config.py,
lib_mk.py, lib_hash.py, tool.py), as it runs them on a br2-external tree
(-b): every Config.* file, .mk file and .hash file, except a tree's
external.mk beside its external.desc. The rules, and the words of the
warnings, are Buildroot's; this is a reading of them written for these
files, not Buildroot's code. Left out: the rules of the top-level menus
alone (the order of package/Config.in) and of the CPE_ID variables, which
these files do not set.

Usage: check_buildroot_package.py FILE...
Prints one line a warning; exits 1 when there is one.
"""

import os
import re
import sys

# ---- every kind of file ---------------------------------------------------------


def common(name, lines, text):
    """Warnings that every kind of file gets (lib.py, tool.py)."""
    warnings = []
    previous = "non empty"
    for number, line in enumerate(lines, 1):
        if line.strip() == "" == previous.strip():
            warnings.append("%s:%d: consecutive empty lines" % (name, number))
        if line.rstrip("\r\n") != line.rstrip("\r\n").rstrip():
            warnings.append("%s:%d: line contains trailing whitespace" % (name, number))
        previous = line
    if lines and lines[-1].strip() == "":
        warnings.append("%s:%d: empty line at end of file" % (name, len(lines)))
    if text and not text.endswith("\n"):
        warnings.append("%s:%d: missing newline at end of file" % (name, len(lines)))
    if os.access(name, os.X_OK):
        warnings.append("%s:0: This file does not need to be executable" % name)
    return warnings


# ---- Config.in -------------------------------------------------------------------

NOT_INDENTED = {"choice", "comment", "config", "endchoice", "endif", "endmenu", "if", "menu", "menuconfig", "source"}
INDENTED = {"bool", "default", "depends", "help", "prompt", "select", "string"}
ORDER = {"bool": 1, "prompt": 1, "string": 1, "default": 2, "depends": 3, "select": 4, "help": 5}


def config(name, lines):
    warnings = []
    state = 0
    in_help = first_help_line = False
    continued = False
    declared = {}
    conditions = []
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        empty_or_comment = stripped == "" or stripped.startswith("#")
        help_text = line.startswith("\t  ")
        if not empty_or_comment:
            word = line.split()[0]
            # The help text: a tab and two spaces, then at most 62 characters.
            if word in NOT_INDENTED:
                in_help = False
            elif stripped == "help":
                in_help = first_help_line = True
            elif in_help:
                pattern = r"^\t  \S.{,61}$" if first_help_line else r"^\t  .{,62}$"
                first_help_line = False
                if not re.match(pattern, line.rstrip()) and not re.match(r"^(http|https|git)://\S*$", stripped):
                    warnings.append("%s:%d: help text: <tab><2 spaces><62 chars>" % (name, number))
        if empty_or_comment or help_text:
            continued = False
            continue
        word = line.split()[0]
        # The attributes' order: type, default, depends on, select, help.
        if word in NOT_INDENTED:
            state = 0
        elif word in ORDER:
            if state > ORDER[word]:
                warnings.append("%s:%d: attributes order: type, default, depends on, select, help" % (name, number))
            state = ORDER[word]
        # The indent: one tab before attributes, none before entries.
        was_continued = continued
        continued = re.match(r"^[^#].*\\$", line.rstrip("\n")) is not None
        if was_continued:
            if not line.startswith("\t"):
                warnings.append("%s:%d: continuation line should be indented using tabs" % (name, number))
        elif word in INDENTED and not line.startswith("\t" + word):
            warnings.append("%s:%d: should be indented with one tab" % (name, number))
        elif word in NOT_INDENTED and not line.startswith(word):
            warnings.append("%s:%d: should not be indented" % (name, number))
        if re.match(r"^\tdefault n$", line.split("#")[0].rstrip()):
            warnings.append("%s:%d: boolean symbols default to 'n', so 'default n' is redundant" % (name, number))
        # No symbol declared twice under the same conditions.
        m = re.match(r"^\s*if\s+([^#]*)\b", line)
        if m:
            conditions.append(m.group(1))
            continue
        if re.match(r"^\s*endif\b", line):
            conditions.pop()
            continue
        m = re.match(r"^\s*(menu|)config\s+(BR2_\w+)\b", line)
        if m:
            key = (m.group(2), " AND ".join(conditions))
            if key in declared:
                warnings.append("%s:%d: config %s redeclared (previous line: %d)" % (name, number, m.group(2),
                                                                                        declared[key]))
            declared.setdefault(key, number)
    return warnings


# ---- .mk -------------------------------------------------------------------------

START = r"(ifdef|ifeq|ifndef|ifneq)"
END = r"(endif)"
# Variables any package may set that carry no package's prefix.
ALLOWED = "|".join(["ACLOCAL_DIR", "ACLOCAL_HOST_DIR", "ACLOCAL_PATH", "BR_CCACHE_INITIAL_SETUP", "BR_LIBC",
                    "BR_NO_CHECK_HASH_FOR", "GCC_TARGET", "LINUX_EXTENSIONS", "LINUX_POST_PATCH_HOOKS",
                    "LINUX_TOOLS", "LUA_RUN", "MKFS_JFFS2", "MKIMAGE_ARCH", "PACKAGES_PERMISSIONS_TABLE",
                    "PKG_CONFIG_HOST_BINARY", "SUMTOOL", "TARGET_FINALIZE_HOOKS", "TARGETS_ROOTFS",
                    "XTENSA_CORE_NAME"])


def package_of(name):
    base = os.path.basename(name)
    package = base[:-len(".mk.in")] if base.endswith(".mk.in") else os.path.splitext(base)[0]
    package = package.replace("linux-tool-", "").replace("linux-ext-", "")
    return package, package.replace("-", "_").upper()


def makefile(name, lines):
    warnings = []
    package, upper = package_of(name)
    # The header block: 80 hashes, a hash, the name, a hash, 80 hashes, a
    # blank line (unless the file opens with an include).
    if not (lines and lines[0].startswith("include ")):
        for number, want, what in ((1, "#" * 80, "should be 80 hashes"), (2, "#", "should be 1 hash"),
                                   (4, "#", "should be 1 hash"), (5, "#" * 80, "should be 80 hashes"),
                                   (6, "", "should be a blank line")):
            if number > len(lines) or lines[number - 1].rstrip() != want:
                warnings.append("%s:%d: %s" % (name, number, what))
    define = backslash = target = False
    trailing = False
    conditional = 0
    unconditional, conditional_set = [], []
    virtual = []
    for number, line in enumerate(lines, 1):
        text = line.rstrip("\n")
        if not all(ord(c) < 128 for c in text):
            warnings.append("%s:%d: line contains UTF-8 characters" % (name, number))
        if re.match(r"^[^#].*\$\(HOST_DIR\)/usr", text.rstrip()):
            warnings.append("%s:%d: install files to $(HOST_DIR)/ instead of $(HOST_DIR)/usr/" % (name, number))
        m = re.search(r"^\s*(else\s+|)(ifdef|ifndef)\s", text)
        if m:
            warnings.append("%s:%d: use %s ($(SYMBOL),y) instead of %s SYMBOL" % (
                name, number, "ifeq" if m.group(2) == "ifdef" else "ifneq", m.group(2)))
        if re.match(r"^.*(  |\t ?)\\$", text.rstrip()):
            warnings.append("%s:%d: use only one space before backslash" % (name, number))
        if re.match(r"^[^#].*[^$]\$\{\w+\}", text.rstrip()):
            warnings.append("%s:%d: use $() to delimit variables, not ${}" % (name, number))
        if re.match(r"^%s_SOURCE\s*=\s*%s-\$\(%s_VERSION\)\.tar\.gz" % (upper, package, upper), text):
            warnings.append("%s:%d: remove default value of _SOURCE variable" % (name, number))
        # No backslash before an empty line.
        if trailing and text.strip() == "":
            warnings.append("%s:%d: remove trailing backslash" % (name, number - 1))
        trailing = re.match(r"^[^#].*\\$", text) is not None
        # Tabs: inside define ... endef, after a backslash and in a rule's
        # recipe, and nowhere else (a conditional not after a backslash
        # takes none).
        if re.search(r"^\s*define\s", line):
            define = True
        elif re.search(r"^\s*endef\s", line):
            define = False
        else:
            expect_tabs = define or backslash or target
            if not backslash and re.search(r"^\s*(%s|%s|elif|else)\s" % (START, END), line):
                expect_tabs = False
            backslash = re.match(r"^[^#].*\\$", line) is not None
            if re.search(r"^[^# \t]+:\s", line):
                target = True
            elif text.strip() == "":
                target = False
            elif not (define and re.search(r"^\s*#", line)):
                if expect_tabs and not line.startswith("\t"):
                    warnings.append("%s:%d: expected indent with tabs" % (name, number))
                elif not expect_tabs and line.startswith("\t"):
                    warnings.append("%s:%d: unexpected indent with tabs" % (name, number))
        # Variables: prefixed with the package's name, set once.
        m = re.search(r"^(define\s+)?([A-Z0-9_]+_[A-Z0-9_]+)", text)
        if m:
            variable = m.group(2)
            provided = re.search(r"^%s_PROVIDES\s*(\+|)=\s*(.*)" % upper, text)
            if provided:
                virtual += provided.group(2).upper().split()
            elif not any(variable.startswith(v + "_") for v in virtual) and not re.match(ALLOWED, variable) and \
                    not re.search(r"(HOST_|ROOTFS_)?(%s_[A-Z0-9_]+)" % upper, variable):
                warnings.append("%s:%d: possible typo, variable not properly prefixed: %s -> *%s_XXXX*" % (
                    name, number, variable, upper))
        if re.search(r"^\s*%s" % START, text):
            conditional += 1
            continue
        if re.search(r"^\s*%s" % END, text):
            conditional -= 1
            continue
        m = re.search(r"^([A-Z0-9_]+)\s*((\+|:|)=)", text)
        if not m:
            continue
        variable, assignment = m.group(1, 2)
        overriding = assignment in (":=", "=")
        if conditional == 0:
            if re.search(r"_(INSTALL_IMAGES\s*=\s*NO|REDISTRIBUTE\s*=\s*YES|INSTALL_STAGING\s*=\s*NO|"
                         r"INSTALL_TARGET\s*=\s*YES)", text):
                warnings.append("%s:%d: useless default value" % (name, number))
            if variable in conditional_set:
                unconditional.append(variable)
                if overriding:
                    warnings.append("%s:%d: unconditional override of variable %s previously conditionally set"
                                    % (name, number, variable))
                    continue
            if variable not in unconditional:
                unconditional.append(variable)
            elif overriding:
                warnings.append("%s:%d: unconditional override of variable %s" % (name, number, variable))
        elif re.search(r"_(CONF_OPTS|DEPENDENCIES)\s*=\s*", text):
            warnings.append("%s:%d: conditional override of variable %s" % (name, number, variable))
        elif variable not in unconditional:
            conditional_set.append(variable)
        elif re.search(r"^([A-Z0-9_]+)\s*(\+|:|)=\s*\$\(\1\)", text):
            warnings.append("%s:%d: immediate assignment to append to variable %s" % (name, number, variable))
        elif overriding and not re.search(r"_(ARCH|CPU|SITE|SOURCE|VERSION)\s*=\s*", text):
            warnings.append("%s:%d: conditional override of variable %s" % (name, number, variable))
    return warnings


# ---- .hash -----------------------------------------------------------------------

LENGTHS = {"md5": 32, "sha1": 40, "sha224": 56, "sha256": 64, "sha384": 96, "sha512": 128}


def hashes(name, lines):
    warnings = []
    for number, line in enumerate(lines, 1):
        if line.strip() == "" or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) != 3:
            warnings.append("%s:%d: expected three fields" % (name, number))
        if len(fields) >= 2:
            kind, digest = fields[:2]
            if kind not in LENGTHS:
                warnings.append("%s:%d: unexpected type of hash" % (name, number))
            elif not re.match(r"^[0-9A-Fa-f]{%d}$" % LENGTHS[kind], digest):
                warnings.append("%s:%d: hash size does not match type" % (name, number))
        if len(fields) == 3 and not line.startswith("%s  %s  %s" % tuple(fields)):
            warnings.append("%s:%d: separation does not match expectation" % (name, number))
    return warnings


def check(name):
    base = os.path.basename(name)
    if base == "external.mk" and os.path.exists(name[:-2] + "desc"):
        return []
    if re.search(r"Config\.\S*$", name):
        kind = config
    elif name.endswith(".hash"):
        kind = hashes
    elif name.endswith(".mk") or name.endswith(".mk.in"):
        kind = makefile
    else:
        return []
    with open(name, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    lines = text.splitlines(keepends=True)
    return common(name, lines, text) + kind(name, lines)


def main(names):
    warnings = [w for name in names for w in check(name)]
    for warning in warnings:
        print(warning)
    print("%d warnings generated" % len(warnings), file=sys.stderr)
    return 1 if warnings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
