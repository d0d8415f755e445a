#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the hicolor PNG icons from the SVG with rsvg-convert (librsvg2-bin). Run it
# after a change to the SVG and commit the PNGs; the build only installs them. The
# 32 x 32 icon is the program's own 16-colour one (res/io.github.kvadrel.Kvadrel.png).
set -eu
cd "$(dirname "$0")"
for size in 16 24 48 64 128 256; do
  rsvg-convert -w $size -h $size -o kvadrel-$size.png ../io.github.kvadrel.Kvadrel.svg
done
