#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Parses a file of JSON strictly, with Python's json module, and lists the
values of the one object it must hold, one a line: the path ("uid.value"),
a space, and for a string "s:" and the hex of its UTF-8 bytes, for anything
else the value as JSON writes it. Exits non-zero for anything but an
object."""

import json
import sys


def walk(path, value):
    if isinstance(value, dict):
        for key, item in value.items():
            walk(path + [key], item)
    elif isinstance(value, str):
        print(".".join(path), "s:" + value.encode("utf-8").hex())
    else:
        print(".".join(path), json.dumps(value))


with open(sys.argv[1], encoding="utf-8") as f:
    document = json.load(f)
if not isinstance(document, dict):
    sys.exit("not a JSON object")
walk([], document)
