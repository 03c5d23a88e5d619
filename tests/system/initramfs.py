# SPDX-License-Identifier: Apache-2.0
"""Writes an initramfs: a cpio archive in the "newc" format the kernel
unpacks into its root file system at boot."""

import os
import stat


def _pad(size):
    return b"\0" * ((4 - size % 4) % 4)


def _entry(name, mode, data=b"", ino=0):
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
    header = b"070701" + b"".join(b"%08x" % field for field in fields)
    encoded = name.encode() + b"\0"
    return header + encoded + _pad(len(header) + len(encoded)) + data + _pad(len(data))


def write(path, files, directories, links=None):
    """Writes the archive at `path`: `directories` (names, parents first),
    `files`, a mapping of name in the image to (host path, mode), whose
    content is copied, links followed, and `links`, a mapping of name to
    the target of a symbolic link there."""
    entries = []
    ino = 1
    for name in directories:
        entries.append(_entry(name, stat.S_IFDIR | 0o755, ino=ino))
        ino += 1
    for name, (source, mode) in sorted(files.items()):
        with open(source, "rb") as f:
            entries.append(_entry(name, stat.S_IFREG | mode, f.read(), ino=ino))
        ino += 1
    for name, target in sorted((links or {}).items()):
        entries.append(_entry(name, stat.S_IFLNK | 0o777, target.encode(), ino=ino))
        ino += 1
    entries.append(_entry("TRAILER!!!", 0))
    with open(path + ".new", "wb") as out:
        out.write(b"".join(entries))
    os.replace(path + ".new", path)
