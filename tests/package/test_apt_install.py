#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""cmake/apt-install.sh for a user who is not root and has no sudo (a usual Debian
install with a root password): one line on stderr naming what is missing and the su -c
command that installs it, exit status 1; nothing when nothing is missing. The script
runs with a PATH of this test's own, which has no sudo, and an `id` that answers 1000,
so that not even root's run of this test can reach apt-get."""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "cmake", "apt-install.sh")
TOOLS = ["sh", "dpkg", "dpkg-query", "cc", "gcc", "grep", "sed", "dirname", "basename", "cat", "perl",
         "dpkg-checkbuilddeps"]


def which(name):
    for d in os.environ.get("PATH", "/usr/bin:/bin").split(":") + ["/usr/bin", "/bin"]:
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    return None


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="kvadrel-apt-") as tmp:
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        for t in TOOLS:
            p = which(t)
            if p:
                os.symlink(p, os.path.join(bin_dir, t))
        with open(os.path.join(bin_dir, "id"), "w") as f:
            f.write("#!/bin/sh\necho 1000\n")
        os.chmod(os.path.join(bin_dir, "id"), 0o755)
        source = os.path.join(tmp, "source")
        os.makedirs(os.path.join(source, "debian"))
        with open(os.path.join(source, "debian", "control"), "w") as f:
            f.write("Source: probe\nBuild-Depends: dpkg, kvadrel-no-such-package-c\n\n"
                    "Package: probe\nArchitecture: any\nDescription: probe\n probe\n")
        deb = os.path.join(tmp, "probe_1_amd64.deb")
        open(deb, "w").close()

        cases = [
            ("MissingPackagesAreNamedWithTheCommand",
             ["dpkg", "kvadrel-no-such-package-a", "kvadrel-no-such-package-b"], 1,
             "Missing these Debian packages: kvadrel-no-such-package-a kvadrel-no-such-package-b;"
             " neither root nor sudo here, so install as root:"
             " su -c 'apt-get install kvadrel-no-such-package-a kvadrel-no-such-package-b'"),
            ("NothingMissingSaysNothing", ["dpkg"], 0, None),
            ("APackageFileIsNamedWithTheCommand", ["--deb", deb], 1,
             "Missing the package: %s; neither root nor sudo here, so install as root:"
             " su -c 'apt-get install %s'" % (deb, deb)),
        ]
        if which("dpkg-checkbuilddeps"):
            cases.append(
                ("UnmetBuildNeedsAreNamedWithTheCommand", ["--build-dep", source], 1,
                 re.compile(r"Missing the build needs of %s/debian/control: (\S+ )*"
                            r"kvadrel-no-such-package-c( \S+)*; neither root nor sudo here, so "
                            r"install as root: su -c 'apt-get build-dep %s/'$"
                            % (re.escape(source), re.escape(source)))))
        else:
            print("skipped UnmetBuildNeedsAreNamedWithTheCommand: no dpkg-checkbuilddeps")

        for name, args, status, want in cases:
            r = subprocess.run([os.path.join(bin_dir, "sh"), SCRIPT] + args,
                               env={"PATH": bin_dir, "LANG": "C.UTF-8"}, cwd=tmp,
                               capture_output=True, text=True, timeout=30)
            lines = r.stderr.splitlines()
            ok = r.returncode == status and r.stdout == ""
            if want is None:
                ok = ok and lines == []
            elif isinstance(want, str):
                ok = ok and lines == [want]
            else:
                ok = ok and len(lines) == 1 and want.match(lines[0]) is not None
            print("%s %s" % ("ok" if ok else "FAILED", name))
            if not ok:
                failures.append(name)
                print("  status %d (want %d)\n  stdout %r\n  stderr %r" %
                      (r.returncode, status, r.stdout, r.stderr))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
