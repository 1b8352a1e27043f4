#!/usr/bin/env bash
# Makes videos whose cost lies outside their pictures: many audio streams,
# many video streams, one huge tag, many chapters. Each is a few seconds of a
# small test picture, so that what a sheet of it costs beyond a plain video of
# the same length is what its crafted part costs.
#
# Usage: bench/crafted_videos.sh OUTDIR [full|small]
#   full  (default) the sizes the cost bounds are measured at: 990 audio
#         streams, 300 video streams, a 10 MB tag on one line, a 1 MB tag
#         on 10,000 lines, 10,000 chapters; 30 s of 320x240; an MPEG-TS
#         whose clock jumps 10,000 times
#   small the same shapes a few times smaller, for fuzz seeds and quick looks
# Prints the paths made, one a line. Files that exist are kept; each is
# written under a temporary name and renamed when complete.
set -euo pipefail
out=${1:?usage: crafted_videos.sh OUTDIR [full|small]}
size=${2:-full}
case $size in
  full) audio=990 videos=300 tag_kb=10240 lines_kb=1024 chapters=10000 seconds=30 sound=30
    frame=320x240 jumps=10000 ;;
  small) audio=40 videos=12 tag_kb=64 lines_kb=16 chapters=200 seconds=3 sound=0.1 frame=64x48
    jumps=400 ;;
  *) echo "crafted_videos.sh: size is full or small, not $size" >&2; exit 2 ;;
esac
command -v ffmpeg >/dev/null || { echo "crafted_videos.sh: ffmpeg is not installed" >&2; exit 1; }
mkdir -p "$out"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
picture=(-f lavfi -i "testsrc2=s=$frame:r=5:d=$seconds")
plain=(-c:v mpeg4 -q:v 8 -g 10)

# made NAME: true (and prints the path) when NAME exists already.
made() {
  if [ -s "$out/$1" ]; then echo "$out/$1"; return 0; fi
  echo "crafted_videos: making $1" >&2
  return 1
}
finish() { mv -f "$out/tmp.$1" "$out/$1"; echo "$out/$1"; }

# The reference: the picture alone, as every crafted file below carries it.
name=plain.mkv
if ! made "$name"; then
  ff "${picture[@]}" "${plain[@]}" -f matroska "$out/tmp.$name"
  finish "$name"
fi

# One picture stream and $audio copies of one tone, each its own AAC stream
# in MP4, as a file with many dubbed languages is made.
name=audio-$audio.mp4
if ! made "$name"; then
  maps=(-map 0:v)
  for ((i = 0; i < audio; i++)); do maps+=(-map 1:a); done
  ff "${picture[@]}" -f lavfi -i "sine=f=440:r=8000:d=$sound" "${maps[@]}" \
    "${plain[@]}" -c:a aac -b:a 16k -f mp4 "$out/tmp.$name"
  finish "$name"
fi

# $videos copies of the picture, each its own video stream.
name=video-$videos.mkv
if ! made "$name"; then
  maps=()
  for ((i = 0; i < videos; i++)); do maps+=(-map 0:v); done
  ff "${picture[@]}" "${maps[@]}" "${plain[@]}" -f matroska "$out/tmp.$name"
  finish "$name"
fi

# A title of $tag_kb KiB of Korean and Latin text (no line breaks), given
# through a metadata file: the command line could not carry it.
name=tag-${tag_kb}k.mkv
if ! made "$name"; then
  meta=$out/tmp.$name.meta
  {
    echo ';FFMETADATA1'
    printf 'title='
    # 32 bytes a round: 4 Hangul syllables (12 bytes) and 20 Latin letters.
    head -c $((tag_kb * 1024 / 32 * 20)) /dev/zero | tr '\0' 'x' |
      fold -w 20 | sed 's/^/시험영상/' | tr -d '\n'
    echo
  } >"$meta"
  ff "${picture[@]}" -i "$meta" -map 0:v -map_metadata 1 "${plain[@]}" -f matroska "$out/tmp.$name"
  rm -f "$meta"
  finish "$name"
fi

# A title of $lines_kb KiB in lines of 100 bytes: the media library's parse of
# a tag costs the square of its lines.
name=tag-lines-${lines_kb}k.mkv
if ! made "$name"; then
  meta=$out/tmp.$name.meta
  {
    echo ';FFMETADATA1'
    printf 'title='
    awk -v n=$((lines_kb * 1024 / 100)) 'BEGIN {
      for (i = 1; i <= n; i++)
        printf "line %06d lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod te\\\n", i
    }'
    echo
  } >"$meta"
  ff "${picture[@]}" -i "$meta" -map 0:v -map_metadata 1 "${plain[@]}" -f matroska "$out/tmp.$name"
  rm -f "$meta"
  finish "$name"
fi

# $chapters chapters spread over the running time, each with a title.
name=chapters-$chapters.mkv
if ! made "$name"; then
  meta=$out/tmp.$name.meta
  awk -v n="$chapters" -v ms=$((seconds * 1000)) 'BEGIN {
    print ";FFMETADATA1"
    for (i = 0; i < n; i++) {
      start = int(i * ms / n); end = int((i + 1) * ms / n)
      if (end <= start) end = start + 1
      printf "[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=장 %d\n", start, end, i + 1
    }
  }' >"$meta"
  ff "${picture[@]}" -i "$meta" -map 0:v -map_chapters 1 "${plain[@]}" -f matroska "$out/tmp.$name"
  rm -f "$meta"
  finish "$name"
fi

# The picture in MPEG-TS, its clock jumping 30 s on at every one of its last
# $jumps pictures (25 a second, as many before them without a jump): the
# survey of a clock that jumps goes to its bounds.
name=clock-jumps-$jumps.ts
if ! made "$name"; then
  ff -f lavfi -i "testsrc2=s=$frame:r=25:d=$((jumps * 2 / 25 + 1))" \
    -vf "setpts='(N/25+max(N-$jumps,0)*30)/TB'" -fps_mode passthrough -c:v libx264 \
    -preset ultrafast -qp 30 -g 25 -pix_fmt yuv420p -f mpegts "$out/tmp.$name"
  finish "$name"
fi
