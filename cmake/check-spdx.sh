#!/bin/sh
# SPDX-License-Identifier: MIT
# check-spdx.sh: every source file of the project names its licence in its first lines,
# "SPDX-License-Identifier: MIT" (after a #! line where there is one): the C++ sources
# and headers, the Python and shell scripts, the CMake files and the Makefile. Prints
# the files that do not, and fails if there is any.
set -eu
cd "$(dirname "$0")/.."
missing=$(git ls-files -- '*.cpp' '*.h' '*.py' '*.sh' '*.cmake' 'CMakeLists.txt' \
                          '*/CMakeLists.txt' 'Makefile' '.ci/run' |
  while IFS= read -r f; do
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT$' || echo "$f"
  done)
if [ -n "$missing" ]; then
  echo "No SPDX-License-Identifier: MIT line in:"
  echo "$missing" | sed 's/^/  /'
  exit 1
fi
echo "SPDX: every source file names the MIT licence"
