#!/usr/bin/env bash
# Makes the videos whose media reports the band tests read: the kinds of
# streams, flags and tags that make the library print its less common fields
# (HDR, colour description, track flags, subtitles, chapters, MPEG-2 GOPs).
# Small and short, from lavfi sources. Usage: make_band_fixtures.sh OUTDIR.
# Files that exist are kept. A video that needs an encoder this ffmpeg lacks
# is left out (the test reports it as skipped).
set -euo pipefail
out=${1:?usage: make_band_fixtures.sh OUTDIR}
mkdir -p "$out"
cd "$out"

if ! command -v ffmpeg >/dev/null; then
  echo "make_band_fixtures: ffmpeg is not installed (make deps installs it)" >&2
  exit 1
fi

encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
has() { grep -q " $1 " <<<"$encoders"; }
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
make() { # make NAME ENCODERS COMMAND...: runs COMMAND writing NAME through a temporary name
  local name=$1 needs=$2; shift 2
  [ -s "$name" ] && return 0
  local encoder
  for encoder in $needs; do
    if ! has "$encoder"; then
      echo "make_band_fixtures: $name left out, ffmpeg has no $encoder" >&2
      return 0
    fi
  done
  local tmp="tmp.${name}"
  "$@" "$tmp"
  mv -f "$tmp" "$name"
}

# Subtitles and chapters shared by several videos.
printf '1\n00:00:00,000 --> 00:00:01,000\n안녕하세요\n\n2\n00:00:01,000 --> 00:00:02,000\nHello\n' > band_sub.srt
printf ';FFMETADATA1\ntitle=챕터 시험\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=처음\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=끝\n' > band_chapters.txt

video="-f lavfi -i testsrc2=s=320x180:r=25:d=2"
tone="-f lavfi -i sine=f=440:d=2"
hdr10="colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400:hdr10=1:log-level=error"

# MP4: H.264 with a bit-rate cap, AAC in Korean and AC-3 in English with a
# title (track flags, alternate group), timed-text subtitles, chapters and a
# creation time.
make band_h264_aac_ac3.mp4 "libx264 aac ac3 mov_text" \
  ff $video $tone $tone -i band_sub.srt -i band_chapters.txt \
  -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 \
  -c:v libx264 -preset veryfast -b:v 300k -maxrate 400k -bufsize 800k -pix_fmt yuv420p \
  -c:a:0 aac -b:a:0 96k -c:a:1 ac3 -b:a:1 128k -c:s mov_text \
  -metadata creation_time=2023-05-01T10:00:00Z -metadata:s:a:0 language=kor \
  -metadata:s:a:1 language=eng -metadata:s:a:1 title=Commentary -metadata:s:s:0 language=kor \
  -shortest -f mp4

# MKV: 10-bit HEVC tagged HDR10 (PQ, BT.2020, mastering display, light
# levels), Opus, a default and forced SRT and an ASS subtitle, chapters and
# tags, the artist and date among them.
make band_hevc10_hdr.mkv "libx265 libopus srt ass" \
  ff $video $tone -i band_sub.srt -i band_sub.srt -i band_chapters.txt \
  -map 0 -map 1 -map 2 -map 3 -map_chapters 4 \
  -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params "$hdr10" \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc \
  -c:a libopus -b:a 64k -c:s:0 srt -c:s:1 ass -disposition:s:0 default+forced \
  -metadata:s:s:0 language=kor -metadata:s:s:1 language=eng \
  -metadata title="HDR 시험" -metadata encoded_by="Kadrello Encoder" \
  -metadata artist="Kadrello" -metadata date=2023 -shortest -f matroska

# MP4: the same HDR10 HEVC as hvc1 with AC-3.
make band_hevc10_hdr.mp4 "libx265 ac3" \
  ff $video $tone -map 0 -map 1 \
  -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params "$hdr10" \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -tag:v hvc1 \
  -c:a ac3 -b:a 128k -shortest -f mp4

# MPEG-TS: interlaced full-range H.264 with AC-3.
make band_h264_interlaced.ts "libx264 ac3" \
  ff -f lavfi -i testsrc2=s=352x288:r=25:d=2 $tone \
  -vf "tinterlace=interleave_top,setfield=tff" -c:v libx264 -preset veryfast \
  -flags +ildct+ilme -x264-params tff=1 -pix_fmt yuv420p -color_range pc \
  -c:a ac3 -b:a 128k -metadata:s:a:0 language=eng -shortest -f mpegts

# MPEG-TS: interlaced MPEG-2 video (GOP and time code fields) with MPEG audio.
make band_mpeg2.ts "mpeg2video mp2" \
  ff -f lavfi -i testsrc2=s=352x288:r=25:d=2 $tone \
  -c:v mpeg2video -b:v 2M -flags +ilme+ildct -top 1 -c:a mp2 -b:a 128k -shortest -f mpegts

# MKV: 4:4:4 H.264 with 5.1 E-AC-3 and FLAC, chapters.
make band_h264_444.mkv "libx264 eac3 flac" \
  ff $video $tone $tone -i band_chapters.txt -map 0 -map 1 -map 2 -map_chapters 3 \
  -c:v libx264 -preset veryfast -pix_fmt yuv444p -c:a:0 eac3 -ac:a:0 6 -b:a:0 256k \
  -c:a:1 flac -shortest -f matroska

# MP4: H.264 with Opus.
make band_h264_opus.mp4 "libx264 libopus" \
  ff $video $tone -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a libopus -b:a 64k \
  -shortest -f mp4

# The smallest common picture: 64x48 gives a sheet of 134 pixels (two cells
# of 64 and three gaps of 2), narrower than the band's value column.
make band_64x48.mp4 "libx264 aac" \
  ff -f lavfi -i testsrc2=s=64x48:r=10:d=10 -f lavfi -i sine=f=440:d=10 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -shortest -f mp4

echo "band fixtures ready in $out"
