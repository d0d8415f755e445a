#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every fuzz target for a bounded time, from a small seed corpus made here.
#   tests/fuzz/run.sh SECONDS [BUILD_DIR]
# BUILD_DIR defaults to the fuzz preset's folder, build-fuzz. Fails on any finding
# (crash, sanitizer report, hang, differing read); the input that found it is kept and
# its path printed.
set -eu

seconds=${1:?usage: run.sh SECONDS [BUILD_DIR]}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build-fuzz}

work=$(mktemp -d "${TMPDIR:-/tmp}/kvadrel-fuzz-run.XXXXXX")
keep=0
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

seeds=$work/seeds
mkdir -p "$seeds"
crlf() { printf '%s' "$1" | sed 's/$/\r/'; }
crlf '[SETTINGS]
FormVersion=0
Flags=0
ShowCmd=1
PixelsPerInch=96
MinMaxPos(1024x768)=-1,-1,-1,-1
MinMaxPos=-1,-1,-1,-1
NormPos(1024x768)=191,107,747,556
NormPos=191,107,747,556
Visible=0
NHints_Checked=True' > "$seeds/settings.ini"
{
  printf '[SAVED GAME]\r\n'
  for r in 1 2 3 4 5 6 7 8 9; do
    for c in 1 2 3 4 5 6 7 8 9; do printf '%s_%s=%s\r\n' "$r" "$c" "$(( (r * c) % 10 ))"; done
  done
  cat "$seeds/settings.ini"
} > "$seeds/both.ini"
printf '\357\273\277; comment\n[ saved game ]\n  1_1 = "5" \n1_1=6\n1_2\n[SETTINGS\nNormPos=$10, 0x20,,-5000\nShowCmd=2\nNHints_Checked= fAlSe \n' > "$seeds/odd.ini"
printf '[SETTINGS]\rFormVersion=-1\rNormPos=99999999999,-2147483648\r[SETTINGS]\rShowCmd=3' > "$seeds/cr.ini"
printf '[SAVED GAME]\n1_1=a\000b\n\000=\n[\n]\n=x\n' > "$seeds/nul.ini"
: > "$seeds/empty.ini"

cat > "$work/ini.dict" <<'DICT'
"[SETTINGS]"
"[SAVED GAME]"
"FormVersion="
"Flags="
"ShowCmd="
"PixelsPerInch="
"MinMaxPos(1024x768)="
"NormPos(1024x768)="
"NormPos="
"NHints_Checked="
"True"
"False"
"\x0d\x0a"
"\x0a"
"\x0d"
"\xef\xbb\xbf"
";"
"="
"["
"]"
"$"
"0x"
"\x22"
"'"
DICT

status=0
found=0
for fuzzer in "$build"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  found=1
  name=$(basename "$fuzzer")
  corpus=$work/corpus-$name
  mkdir -p "$corpus" "$work/artifacts-$name"
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" "$corpus" "$seeds" -dict="$work/ini.dict" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts-$name/" 2>"$work/$name.log"; then
    tail -n 40 "$work/$name.log"
    echo "!! $name found a problem; inputs kept in $work/artifacts-$name" >&2
    keep=1
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$name.log" || true
  fi
done
if [ "$found" = 0 ]; then
  echo "no fuzz targets in $build (configure with the fuzz preset)" >&2
  exit 1
fi
exit $status
