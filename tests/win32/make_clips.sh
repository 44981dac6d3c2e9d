#!/usr/bin/env bash
# Clips for the media library's test under wine, made with this machine's ffmpeg: one clip in a
# folder per length of Chinese name (1, 10 and 40 characters), each named like its folder, and
# "expected.txt" with a line per clip: ffprobe's length in seconds, a TAB, the name.
# Usage: make_clips.sh FOLDER
set -euo pipefail
export LC_ALL=C.UTF-8  # the name is cut in characters
dir=$1
han=视频素材来源文件夹中的剪辑片段背景音乐输出目录已使用素材合并生成压缩后台运行终止
rm -rf "$dir"
mkdir -p "$dir"
for n in 1 10 40; do
  name=${han:0:$n}
  mkdir -p "$dir/$name"
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=176x144:rate=25:duration=1.6" -f lavfi \
    -i "sine=frequency=440:duration=1.6" -c:v libx264 -pix_fmt yuv420p -c:a aac \
    "$dir/$name/$name.mp4"
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$dir/$name/$name.mp4")
  printf '%s\t%s\n' "$seconds" "$name" >>"$dir/expected.txt"
done
