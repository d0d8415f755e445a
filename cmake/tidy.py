#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tidy.py BUILD_DIR [JOBS [FOLDER...]]: clang-tidy, with the checks of .clang-tidy, over
every hand-written source the build compiles (not the moc and uic files CMake
generates), or over those in the given folders of the tree (src, tests/support, ...).
Each file is bounded in time; any finding, failure or timeout fails the run."""

import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

FILE_TIMEOUT = 300
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sources(build, folders):
    with open(os.path.join(build, "compile_commands.json")) as f:
        files = {os.path.realpath(e["file"]) for e in json.load(f)}
    mine = []
    for path in files:
        rel = os.path.relpath(path, SOURCE)
        inside = any(rel == f or rel.startswith(f.rstrip("/") + os.sep) for f in folders)
        if inside and "_autogen" not in rel:
            mine.append(path)
    return sorted(mine)


# The test programs share precompiled headers in GCC's format, which clang cannot read:
# clang-tidy sees each source with its own includes alone.
PCH = re.compile(r"\s-Winvalid-pch|\s-include\s+\S*cmake_pch\.hxx")


# The Windows build's commands name MinGW's GCC, whose target clang-tidy does not take
# from the name's "-posix" form, and whose C++ headers clang does not find beside it:
# clang is told the target and given GCC's own search folders for the C++ and MinGW
# headers (not GCC's builtin ones: clang has its own intrinsics). clang-tidy 14 parses
# MinGW's and Qt for Windows' headers so.
def cross_flags(compiler, cache={}):
    if "-w64-mingw32-" not in os.path.basename(compiler):
        return ""
    if compiler not in cache:
        target = subprocess.run([compiler, "-dumpmachine"], capture_output=True, text=True,
                                check=True).stdout.strip()
        v = subprocess.run([compiler, "-xc++", "-E", "-v", "-"], input="", capture_output=True,
                           text=True, check=True).stderr
        listed = v.split("#include <...> search starts here:")[1].split("End of search")[0]
        dirs = [os.path.normpath(d.strip()) for d in listed.splitlines() if d.strip()]
        dirs = [d for d in dirs if not re.search(r"/gcc/[^/]+/[^/]+/include(-fixed)?$", d)]
        cache[compiler] = " --target=%s -nostdinc++ %s" % (
            target, " ".join("-isystem " + d for d in dirs))
    return cache[compiler]


def without_pch(build, folder):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    for e in entries:
        e["command"] = PCH.sub("", e["command"])  # CMake writes commands, not arguments
        compiler, _, rest = e["command"].partition(" ")
        e["command"] = compiler + cross_flags(compiler) + " " + rest
    with open(os.path.join(folder, "compile_commands.json"), "w") as f:
        json.dump(entries, f)


def tidy(build, path):
    try:
        r = subprocess.run(["clang-tidy", "-p", build, "--quiet", path], capture_output=True,
                           text=True, timeout=FILE_TIMEOUT)
    except subprocess.TimeoutExpired:
        return path, "timed out after %d s" % FILE_TIMEOUT
    findings = [l for l in r.stdout.splitlines() if ": warning: " in l or ": error: " in l]
    if r.returncode != 0 or findings:
        return path, r.stdout + r.stderr
    return path, None


def main():
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    folders = sys.argv[3:] or ["src", "tests", "bench"]
    files = sources(build, folders)
    with tempfile.TemporaryDirectory() as commands, \
            concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        without_pch(build, commands)
        bad = [(p, out) for p, out in pool.map(lambda p: tidy(commands, p), files) if out]
    for path, out in bad:
        print("%s:\n%s" % (os.path.relpath(path, SOURCE), out))
    print("clang-tidy: %d files, %d with findings" % (len(files), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
