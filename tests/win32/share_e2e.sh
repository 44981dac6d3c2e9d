#!/usr/bin/env bash
# A Windows PC and a Linux PC on one studio file server: run by tests/share/share_server.sh, which
# serves a real SMB share and mounts it twice. The Windows build under wine (code page 936) reaches
# the share as a mapped drive S: (its material and used-material folders) and by a UNC path
# (\\127.0.0.1\studio\..., its output folder), both through the first mount as wine maps them; the
# Linux build reaches it through the second. Both take material from the same clip and music
# folders until it is used up. Judged on the server's disk: every clip and mp3 is found exactly
# once, byte for byte; each video used its own clips; every video plays; no claim folder keeps a
# file.
# Usage: share_e2e.sh WIN_BIN_DIR WIN_DRIVEN_EXE WINE64 LINUX_BIN_DIR LINUX_DRIVEN
set -euo pipefail
shopt -s nullglob
win_bin=$1 win_driven=$2 wine=$3 linux_bin=$4 linux_driven=$5
[ -x "$linux_driven" ] || { echo "FAIL: no Linux build at $linux_driven (scripts/build)" >&2; exit 1; }
IFS=: read -ra roots <<<"$SHARE_ROOTS"
served=$SHARE_SERVED
. "$(dirname "$0")/wine_prefix.sh" sw-wine-share "$wine"
export QT_QPA_PLATFORM=offscreen
fail() {
  echo "FAIL: $*" >&2
  local c
  for c in "$root"/*/control; do tail -n 15 "$c/status.log" >&2 || true; done
  cat "$root"/*/程序/日志/* >&2 2>/dev/null || true
  exit 1
}
"$wine" wineboot --init >/dev/null 2>&1 || fail "the wine prefix could not be made"
# The share as a Windows PC has it: a mapped drive, and the server's name for UNC paths.
ln -s "${roots[0]}" "$WINEPREFIX/dosdevices/s:"
mkdir -p "$WINEPREFIX/dosdevices/unc/127.0.0.1"
ln -s "${roots[0]}" "$WINEPREFIX/dosdevices/unc/127.0.0.1/studio"

sources=("素材 一" "素材 二" "素材 三")
music="背景 音乐"
used="已用 素材"
for s in "${sources[@]}" "$music"; do mkdir -p "$served/$s"; done
n=0
for s in "${sources[@]}"; do
  for i in 1 2 3 4; do
    n=$((n + 1))
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=176x144:rate=25:duration=2" -f lavfi \
      -i "sine=frequency=$((200 + 10 * n)):duration=2" -c:v libx264 -pix_fmt yuv420p -c:a aac \
      -shortest -metadata title="$n" "$served/$s/片段 $i.mp4"
  done
done
for i in 1 2 3 4 5 6; do
  ffmpeg -v error -y -f lavfi -i "sine=frequency=$((300 + 20 * i)):duration=8" -c:a libmp3lame \
    "$served/$music/曲 $i.mp3"
done
# the material's contents, wherever it is (the used-material root is made by the first video)
inventory() { (cd "$served" && { find "${sources[@]}" "$music" "$used" -type f \
  ! -name .stitchwell-heartbeat -exec sha1sum {} + 2>/dev/null || true; } | cut -d' ' -f1 | sort); }
before=$(inventory)

# start PC FOLDER_ROOT OUTPUT USED SETTINGS_EOL RUNNER...: a program folder of the PC's own, local
start_pc() {
  local pc=$1 base=$2 out=$3 usedroot=$4 eol=$5 sep=$6
  shift 6
  local prog=$root/$pc/程序 control=$root/$pc/control s
  mkdir -p "$control"
  {
    printf 'settings=%s\ncontrol=%s\n' "$(host_path "$pc" "$root/$pc/settings.ini")" "$(host_path "$pc" "$control")"
    for s in "${sources[@]}"; do printf 'source=%s%s%s\n' "$base" "$sep" "$s"; done
    printf 'music=%s%s%s\nlength=5\nparallel=1\n' "$base" "$sep" "$music"
  } >"$control/job.txt"
  # in the settings file a backslash is doubled
  printf "[Default]${eol}Accelerate=1${eol}SaveDir=%s${eol}MoveDir=%s${eol}" "${out//\\/\\\\}" \
    "${usedroot//\\/\\\\}" >"$root/$pc/settings.ini"
  (cd "$prog" && exec "$@" "$(host_path "$pc" "$control/job.txt")" >"$control/out.log" 2>&1) &
  echo $! >"$control/pid"
}
host_path() {  # the path as the PC's program is given it
  if [ "$1" = windows ]; then local p=${2//\//\\}; printf 'Z:%s' "$p"; else printf '%s' "$2"; fi
}

mkdir -p "$root/windows" "$root/linux"
cp -r "$win_bin" "$root/windows/程序" && cp "$win_driven" "$root/windows/程序/Stitchwell.exe"
mkdir -p "$root/linux/程序"
cp "$linux_bin"/{Vidforge.dll,Accelerate.dll,Pressling.dll} "$root/linux/程序/"
cp "$linux_driven" "$root/linux/程序/Stitchwell"
mkdir -p "$served/输出 windows" "$served/输出 linux"
start_pc windows 'S:' '\\127.0.0.1\studio\输出 windows' 'S:\已用 素材' '\r\n' '\' \
  "$wine" "$root/windows/程序/Stitchwell.exe"
# the Linux PC starts once the Windows PC's run has begun (its window checks the folders first)
for ((t = 0; t < 1200; t++)); do
  if grep -q '^S ' "$root/windows/control/status.log" 2>/dev/null; then break; fi
  kill -0 "$(cat "$root/windows/control/pid")" 2>/dev/null || fail "the Windows PC ended at its start"
  sleep 0.1
done
start_pc linux "${roots[1]}" "${roots[1]}/输出 linux" "${roots[1]}/$used" '\n' / \
  "$root/linux/程序/Stitchwell"

made() {
  local m
  m=$(grep '^M ' "$root/$1/control/status.log" 2>/dev/null | tail -1 | cut -d' ' -f2)
  echo "${m:-0}"
}
waiting() { grep '^S ' "$root/$1/control/status.log" 2>/dev/null | tail -1 | grep -q 已用完; }
last="" quiet=0
for ((t = 0; t < 900 && quiet < 20; t++)); do
  sleep 1
  for pc in windows linux; do
    kill -0 "$(cat "$root/$pc/control/pid")" 2>/dev/null || fail "the $pc PC ended before it was stopped"
  done
  now="$(made windows)/$(made linux)"
  if [ "$now" = "$last" ] && waiting windows && waiting linux; then quiet=$((quiet + 1)); else quiet=0; fi
  last=$now
done
[ "$quiet" = 20 ] || fail "the two PCs did not use the material up ($last videos)"
for pc in windows linux; do touch "$root/$pc/control/stop"; done
for pc in windows linux; do
  pid=$(cat "$root/$pc/control/pid")
  for ((t = 0; t < 1200 && $(kill -0 "$pid" 2>/dev/null && echo 1 || echo 0); t++)); do sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null || fail "the $pc PC did not stop"
done

mw=$(made windows) ml=$(made linux)
[ "$ml" -ge 1 ] && [ $((mw + ml)) -ge 3 ] || fail "videos made: Windows $mw, Linux $ml"
# Under wine a Windows program renames a file while it holds it open (by its path, through the
# mount); the share refuses to rename a file its client holds open. Windows itself renames through
# the open handle, which the server allows. So here the Windows PC's claims may all be refused: its
# clips are left for the other PC, and its run log says so.
if [ "$mw" = 0 ]; then
  grep -q '素材正被其他程序占用，稍后再试：S:\\' "$root"/windows/程序/日志/* ||
    fail "the Windows PC made no video and did not say why"
  echo "the Windows PC's claims were refused by the share under wine; it said so and left the clips"
fi
[ "$(inventory)" = "$before" ] || fail "the material changed: $(diff <(echo "$before") <(inventory))"
clips=$(find "$served/$used" -path '*/视频/*' -type f | wc -l)
mp3s=$(find "$served/$used" -path '*/音频/*' -type f | wc -l)
[ "$clips" = $((3 * (mw + ml))) ] && [ "$mp3s" = $((mw + ml)) ] ||
  fail "$clips clips and $mp3s mp3 files used for $((mw + ml)) videos"
for pc in windows linux; do
  count=0
  for v in "$served/输出 $pc"/*; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$v" 2>/dev/null || true)
    awk -v d="${d:-0}" 'BEGIN { exit !(d > 4.5 && d < 5.5) }' || fail "$v does not play 5 s (${d:-no length})"
    count=$((count + 1))
  done
  [ "$count" = "$(made $pc)" ] || fail "$pc's output folder holds $count files for $(made $pc) videos"
done
left=$(find "$served" -path '*/.stitchwell-claims-*' -type f ! -name .stitchwell-heartbeat)
[ -z "$left" ] || fail "files left in claim folders: $left"
echo "the Windows PC (drive S:, UNC output) made $mw videos, the Linux PC $ml, from one share; no clip used twice"
