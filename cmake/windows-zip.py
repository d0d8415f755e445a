#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The zip a Windows player downloads: one folder holding the game and all it needs.

windows-zip.py --out ZIP --folder NAME --file PATH_IN_ZIP=FILE... --runtime "DLL;DLL..."
               --licenses QT_LICENSES_DIR

The same inputs give the same bytes: entries in name order, every one dated
1980-01-01 00:00 with the same attributes, and the programs and DLLs stripped of their
debugging sections (kept in the build folder) with the link date they were built with
(none for kvadrel.exe, which is linked without one).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

STRIP = "x86_64-w64-mingw32-strip"
DATE = (1980, 1, 1, 0, 0, 0)


def pe_header(data):
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at:at + 4] != b"PE\0\0":
        raise SystemExit("not a PE file")
    return at


def pe_stamp(data):
    return struct.unpack_from("<I", data, pe_header(data) + 8)[0]


def restamp(data, stamp):
    """The program with its header's link date put back (strip writes the time of the
    stripping there) and the header's checksum made again."""
    data = bytearray(data)
    at = pe_header(data)
    struct.pack_into("<I", data, at + 8, stamp)
    checksum_at = at + 24 + 64  # the optional header's CheckSum field
    struct.pack_into("<I", data, checksum_at, 0)
    total = 0
    padded = bytes(data) + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", data, checksum_at, ((total & 0xFFFF) + len(data)) & 0xFFFFFFFF)
    return bytes(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--file", action="append", default=[])
    ap.add_argument("--runtime", default="")
    ap.add_argument("--licenses", required=True)
    a = ap.parse_args()

    entries = {}
    for pair in a.file:
        name, _, path = pair.partition("=")
        entries[name] = path
    for dll in filter(None, a.runtime.split(";")):
        entries[os.path.basename(dll)] = dll
    for text in sorted(os.listdir(a.licenses)):
        entries["licenses/qt/" + text] = os.path.join(a.licenses, text)

    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        part = a.out + ".part"
        with zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            for name in sorted(entries):
                path = entries[name]
                if name.endswith((".exe", ".dll")):
                    # Debug sections only: the symbols the DLLs export stay.
                    stripped = os.path.join(tmp, "program")
                    subprocess.run([STRIP, "--strip-debug", "-o", stripped, path], check=True)
                    with open(path, "rb") as f:
                        stamp = pe_stamp(f.read())
                    with open(stripped, "rb") as f:
                        data = restamp(f.read(), stamp)
                else:
                    with open(path, "rb") as f:
                        data = f.read()
                info = zipfile.ZipInfo(a.folder + "/" + name, DATE)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = 0  # as made on Windows: no Unix permissions
                info.external_attr = 0x20  # the archive bit
                z.writestr(info, data)
        os.replace(part, a.out)
    print("Built", a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
