#!/usr/bin/env bash
# The cache of scripts/windows-deps with the archive and the builds played by stand-ins: which
# versions of which release a source package is taken from, a complete folder used as it is, an
# interrupted or failed build never used and built again, and the message naming what failed.
# Usage: windows_deps_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d /tmp/sw-windows-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}

# The archive's source index as `apt-cache madison` prints it, and the versions whose files the
# archive serves.
cat >"$work/index" <<'EOF'
    ffmpeg | 7:5.1.9-0+deb12u1 | http://deb.debian.org/debian bookworm/main Sources
    ffmpeg | 7:5.1.9-0+deb12u1 | http://deb.debian.org/debian-security bookworm-security/main Sources
    ffmpeg | 7:7.1.5-0+deb13u1 | http://deb.debian.org/debian trixie/main Sources
    ffmpeg | 7:7.1.6-0+deb13u1 | http://deb.debian.org/debian-security trixie-security/main Sources
    ffmpeg | 7:5.1.9-0+deb12u1 | http://deb.debian.org/debian bookworm/main amd64 Packages
  qt6-base | 6.4.2+dfsg-10 | http://deb.debian.org/debian bookworm/main Sources
  qt6-base | 6.8.2+dfsg-9+deb13u2 | http://deb.debian.org/debian trixie/main Sources
    libvpl | 1:2.14.0-1 | http://deb.debian.org/debian trixie/main Sources
    onevpl | 2023.1.1-1 | http://deb.debian.org/debian bookworm/main Sources
EOF
printf '%s\n' ffmpeg=7:7.1.5-0+deb13u1 qt6-base=6.4.2+dfsg-10 qt6-base=6.8.2+dfsg-9+deb13u2 \
  onevpl=2023.1.1-1 >"$work/served"

# run CASE-SETUP...: the script's functions in a shell of their own, the archive and the builds
# played by stand-ins; prints what it printed, and "exit N" at the end.
run() {
  (
    export STITCHWELL_WIN_CACHE=$work/cache
    # shellcheck disable=SC1090
    . "$script"
    apt-cache() { [ "$1" = madison ] && grep "^ *$2 |" "$work/index"; }
    fetch_source() {
      grep -qx "$1=$2" "$work/served" || return 1
      mkdir -p "$cache/work/$1/src" && echo "$cache/work/$1/src"
    }
    builds_ok() { echo "built from $1" >"$2/made"; }
    builds_badly() { echo "compiler says no"; false; }
    builds_slowly() { touch "$2/begun"; sleep 30; }
    eval "$1"
  ) 2>&1
  echo "exit $?"
}

check "the versions of one release, newest first" "7:7.1.6-0+deb13u1 7:7.1.5-0+deb13u1" \
  "$(run 'src_versions ffmpeg trixie | paste -sd " "' | head -1)"
check "the machine's release alone" "7:5.1.9-0+deb12u1" \
  "$(run 'src_versions ffmpeg bookworm' | head -1)"

# A version the archive lists but does not serve is passed over; the folder is named by the
# version built and the package it came from.
out=$(run 'build ffmpeg builds_ok ffmpeg/trixie; echo "$dep_ffmpeg"')
check "not served: the next version" "windows-deps: ffmpeg 7:7.1.6-0+deb13u1 cannot be fetched; trying the next version" \
  "$(sed -n 1p <<<"$out")"
check "built into its folder" "$work/cache/ffmpeg-7.1.5-0+deb13u1" "$(tail -2 <<<"$out" | head -1)"
check "marked complete" "7.1.5-0+deb13u1" "$(cat "$work/cache/ffmpeg-7.1.5-0+deb13u1/.complete")"
out=$(run 'build vpl builds_ok libvpl/trixie onevpl/bookworm; echo "$dep_vpl"')
check "a second source package after the first" "$work/cache/onevpl-2023.1.1-1" "$(tail -2 <<<"$out" | head -1)"

# A complete folder is used as it is, and the next release's newer version of a library pinned
# to this machine's release is never taken.
mkdir -p "$work/cache/qt6-base-6.4.2+dfsg-10" && echo 6.4.2+dfsg-10 >"$work/cache/qt6-base-6.4.2+dfsg-10/.complete"
out=$(run 'release=bookworm; build qt6-base builds_badly')
check "cached, this release's" "windows-deps: qt6-base 6.4.2+dfsg-10 (cached in $work/cache/qt6-base-6.4.2+dfsg-10)" \
  "$(head -1 <<<"$out")"

# A build that fails: the message names it, and its folder is never taken for done.
rm -rf "$work/cache/ffmpeg-7.1.5-0+deb13u1"
out=$(run 'build ffmpeg builds_badly ffmpeg/trixie')
check "a failed build's message" "windows-deps: building ffmpeg 7.1.5-0+deb13u1 failed (log $work/cache/work/ffmpeg.log)" \
  "$(tail -2 <<<"$out" | head -1)"
check "a failed build's end" "exit 1" "$(tail -1 <<<"$out")"
check "the failing step's words shown" 1 "$(grep -c '^compiler says no$' <<<"$out")"
check "a failed build is not complete" no "$([ -e "$work/cache/ffmpeg-7.1.5-0+deb13u1/.complete" ] && echo yes || echo no)"

# A build cut off halfway: the next run builds that folder again and uses nothing of it.
set -m  # the cut-off build in a process group of its own, ended whole
run 'build ffmpeg builds_slowly ffmpeg/trixie' >/dev/null &
for _ in $(seq 100); do [ -e "$work/cache/ffmpeg-7.1.5-0+deb13u1/begun" ] && break; sleep 0.1; done
kill -TERM -- -$! 2>/dev/null
wait $! 2>/dev/null
set +m
out=$(run 'build ffmpeg builds_ok ffmpeg/trixie')
check "a cut-off build is built again" "windows-deps: $work/cache/ffmpeg-7.1.5-0+deb13u1 is half-made; building it again" \
  "$(sed -n 2p <<<"$out")"
check "nothing of it is left" "made" "$(ls "$work/cache/ffmpeg-7.1.5-0+deb13u1")"

# Source packages the archive does not list, or does not serve.
check "not listed" "windows-deps: no source package nv-codec-headers/trixie in the archive" \
  "$(run 'build nv-codec-headers builds_ok nv-codec-headers/trixie' | head -1)"
check "listed, never served" "windows-deps: the source package libvpl/trixie could not be fetched" \
  "$(run 'build vpl builds_ok libvpl/trixie' | sed -n 2p)"

[ $failures -eq 0 ] && echo "windows-deps: every case holds"
exit $((failures > 0))
