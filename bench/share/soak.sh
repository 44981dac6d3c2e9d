#!/usr/bin/env bash
# A soak on a studio file server: three copies of the Linux build (program folders of their own,
# each through its own mount of one real SMB share, tests/share/share_server.sh) make videos from
# three clip folders and a music folder on the share, into output folders and a used-material root
# on the share, for MINUTES (default 30), while a refill copies clips and mp3 files in as a user
# would: a batch every 20 s, through a mount, every fourth clip written slowly (16 kB every 0.2 s).
# It prints each copy's videos, memory (resident kB), descriptors and threads after its first video
# and at the end, its run log's bytes per video, and whether every file put in is found exactly
# once (byte for byte, in its folder or a used-material folder) and the claim folders are empty.
# Usage: bench/share/soak.sh [MINUTES]   (from the project's root, after scripts/build; as root)
set -euo pipefail
minutes=${1:-30}
cd "$(dirname "$0")/../.."
build=$PWD/build
[ -x "$build/tests/driven_stitchwell" ] || { echo "soak: build first (scripts/build)" >&2; exit 1; }
if [ -z "${SHARE_ROOTS:-}" ]; then
  state=$(mktemp -d /tmp/sw-soak.XXXXXX)
  rc=0
  bash tests/share/share_server.sh run "$state" 3 bash "$0" "$minutes" || rc=$?
  [ -n "${KEEP:-}" ] ||   exit $rc
fi

IFS=: read -ra roots <<<"$SHARE_ROOTS"
served=$SHARE_SERVED work=$(dirname "$SHARE_SERVED")/work
mkdir -p "$work/made"
export QT_QPA_PLATFORM=offscreen STITCHWELL_UPDATE_SERVER=http://127.0.0.1:9
folders=("素材 一" "素材 二" "素材 三")
music="背景 音乐" used="已用 素材"
for f in "${folders[@]}" "$music"; do mkdir -p "$served/$f"; done

# distinct material: a clip or an mp3 with a serial number of its own in its bytes
serial=0
make_clip() {
  serial=$((serial + 1))
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=176x144:rate=25:duration=2" -f lavfi \
    -i "sine=frequency=$((200 + serial % 500)):duration=2" -c:v libx264 -pix_fmt yuv420p \
    -c:a aac -shortest -metadata title="$serial" "$1"
  sha1sum "$1" | cut -d' ' -f1 >>"$work/put"
}
make_mp3() {
  serial=$((serial + 1))
  ffmpeg -v error -y -f lavfi -i "sine=frequency=$((300 + serial % 500)):duration=8" \
    -c:a libmp3lame -metadata title="$serial" "$1"
  sha1sum "$1" | cut -d' ' -f1 >>"$work/put"
}
# a batch through the first mount: two clips a folder and two mp3 files; every fourth clip slowly
refill() {
  local f i name
  for f in "${folders[@]}"; do
    for i in 1 2; do
      name="片段 $serial.mp4"
      make_clip "$work/made/$name"
      if [ $((serial % 4)) = 0 ]; then
        python3 - "$work/made/$name" "${roots[0]}/$f/$name" <<'PY'
import sys, time
with open(sys.argv[1], 'rb') as src, open(sys.argv[2], 'wb') as dst:
    while chunk := src.read(16384):
        dst.write(chunk); dst.flush(); time.sleep(0.2)
PY
      else
        cp "$work/made/$name" "${roots[0]}/$f/$name"
      fi
      rm -f "$work/made/$name"
    done
  done
  for i in 1 2; do
    name="曲 $serial.mp3"
    make_mp3 "$work/made/$name" && mv "$work/made/$name" "${roots[0]}/$music/$name"
  done
}

: >"$work/put"
for i in 1 2 3; do refill; done
pids=()
for k in 0 1 2; do
  pc=$work/pc$k
  mkdir -p "$pc/程序" "$pc/control" "${roots[$k]}/输出 $k"
  cp "$build"/bin/{Vidforge.dll,Accelerate.dll,Pressling.dll} "$pc/程序/"
  cp "$build/tests/driven_stitchwell" "$pc/程序/Stitchwell"
  printf '[Default]\nAccelerate=1\nSaveDir=%s\nMoveDir=%s\n' "${roots[$k]}/输出 $k" \
    "${roots[$k]}/$used" >"$pc/settings.ini"
  {
    printf 'settings=%s\ncontrol=%s\n' "$pc/settings.ini" "$pc/control"
    for f in "${folders[@]}"; do printf 'source=%s\n' "${roots[$k]}/$f"; done
    printf 'music=%s\nlength=5\nparallel=1\n' "${roots[$k]}/$music"
  } >"$pc/control/job.txt"
  (cd "$pc/程序" && exec ./Stitchwell "$pc/control/job.txt" >"$pc/control/out.log" 2>&1) &
  pids+=($!)
done

made() {
  local m
  m=$(grep '^M ' "$work/pc$1/control/status.log" 2>/dev/null | tail -1 | cut -d' ' -f2)
  echo "${m:-0}"
}
# resident kB, descriptors, threads of a process
sample() {
  echo "$(awk '/^VmRSS/ {print $2}' "/proc/$1/status") $(ls "/proc/$1/fd" | wc -l) $(awk '/^Threads/ {print $2}' "/proc/$1/status")"
}
declare -A first
started=$SECONDS
while [ $((SECONDS - started)) -lt $((minutes * 60)) ]; do
  refill
  for k in 0 1 2; do
    kill -0 "${pids[$k]}" 2>/dev/null || { echo "soak: copy $k ended"; exit 1; }
    if [ -z "${first[$k]:-}" ] && [ "$(made $k)" -ge 1 ]; then first[$k]="$(made $k) $(sample "${pids[$k]}")"; fi
  done
  sleep 20
done
declare -A last
for k in 0 1 2; do last[$k]="$(made $k) $(sample "${pids[$k]}")"; done
for k in 0 1 2; do touch "$work/pc$k/control/stop"; done
for k in 0 1 2; do
  for ((t = 0; t < 1200 && $(kill -0 "${pids[$k]}" 2>/dev/null && echo 1 || echo 0); t++)); do sleep 0.1; done
done

echo "soak: $minutes min, three copies on one SMB share, $(wc -l <"$work/put") files put in"
printf '%-5s %-8s %-30s %-30s %s\n' copy videos "first video: rss kB, fds, thr" "end: rss kB, fds, thr" "run log bytes/video"
total=0
for k in 0 1 2; do
  read -r n1 r1 f1 t1 <<<"${first[$k]:-0 - - -}"
  read -r n2 r2 f2 t2 <<<"${last[$k]}"
  bytes=$(cat "$work/pc$k/程序/日志/"* | wc -c)
  printf '%-5s %-8s %-30s %-30s %s\n' "$k" "$n2" "$r1, $f1, $t1 (at $n1)" "$r2, $f2, $t2" "$((bytes / (n2 > 0 ? n2 : 1)))"
  total=$((total + n2))
done
found=$( (cd "$served" && find "${folders[@]}" "$music" "$used" -type f ! -name .stitchwell-heartbeat \
  -exec sha1sum {} + | cut -d' ' -f1 | sort))
clips=$(find "$served/$used" -path '*/视频/*' -type f | wc -l)
left=$(find "$served" -path '*/.stitchwell-claims-*' -type f ! -name .stitchwell-heartbeat | wc -l)
bad=0
for k in 0 1 2; do
  for v in "$served/输出 $k"/*; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$v" 2>/dev/null || echo 0)
    awk -v d="$d" 'BEGIN { exit !(d > 4.5 && d < 5.5) }' || bad=$((bad + 1))
  done
done
echo "videos $total; clips used $clips (3 a video: $((3 * total))); videos that do not play 5 s: $bad"
echo "files put in and found once each: $([ "$found" = "$(sort "$work/put")" ] && echo yes || echo NO)" \
  "; duplicates: $(uniq -d <<<"$found" | wc -l); files in claim folders after the stop: $left"
