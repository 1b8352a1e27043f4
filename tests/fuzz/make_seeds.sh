#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets: tiny lavfi videos in several
# containers and codecs for the engine, the media library's reports of them
# for the report parser, and the checked-in settings files and reports.
# Usage: make_seeds.sh OUTDIR SOURCEDIR. Files that exist are kept.
set -euo pipefail
out=${1:?usage: make_seeds.sh OUTDIR SOURCEDIR}
src=${2:?usage: make_seeds.sh OUTDIR SOURCEDIR}
here=$src/tests/fuzz

for tool in ffmpeg mediainfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_seeds: $tool is not installed (make deps installs it)" >&2
    exit 1
  fi
done
mkdir -p "$out/tavolix" "$out/report" "$out/registry"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# video NAME FORMAT ENCODER-ARGS...: 64x48, 8 s at 2 pictures a second (the
# engine wants a second between shots), a moving test picture whose first
# second is black (blank-frame retries).
video() {
  local name=$1 format=$2; shift 2
  local target=$out/tavolix/$name
  [ -s "$target" ] && return 0
  ff -f lavfi -i "testsrc2=s=64x48:r=2:d=8" \
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(t,1)'" \
    "$@" -f "$format" "$target.tmp"
  mv -f "$target.tmp" "$target"
}
# The same with a short tone and tags, so that reports carry an audio section
# and content tags.
tagged() {
  local name=$1 format=$2; shift 2
  local target=$out/tavolix/$name
  [ -s "$target" ] && return 0
  ff -f lavfi -i "testsrc2=s=64x48:r=2:d=8" -f lavfi -i "sine=f=440:d=8:r=8000" \
    "$@" -shortest -metadata title="시험 영상" -metadata genre=Drama \
    -metadata copyright="Kadrello Test" -metadata date=2001 -f "$format" "$target.tmp"
  mv -f "$target.tmp" "$target"
}

video h264.mp4 mp4 -c:v libx264 -preset ultrafast -g 2 -pix_fmt yuv420p
tagged h264-aac.mp4 mp4 -c:v libx264 -preset ultrafast -g 2 -pix_fmt yuv420p -c:a aac -b:a 16k
video hevc.mkv matroska -c:v libx265 -preset ultrafast -x265-params log-level=none -g 2
tagged h264-tags.mkv matroska -c:v libx264 -preset ultrafast -g 2 -pix_fmt yuv420p -c:a libvorbis
video mpeg2.ts mpegts -r 25 -c:v mpeg2video -g 2 -b:v 200k
video mpeg1.mpg mpeg -r 25 -c:v mpeg1video -g 25 -b:v 200k
video mpeg4.avi avi -c:v mpeg4 -g 2 -q:v 8
video mjpeg.avi avi -c:v mjpeg -q:v 10
video flv1.flv flv -c:v flv -g 2 -q:v 8
video vp8.webm webm -c:v libvpx -g 2 -b:v 100k
video vp9.webm webm -c:v libvpx-vp9 -g 2 -b:v 100k -deadline realtime -cpu-used 8
video theora.ogv ogg -c:v libtheora -g 2 -q:v 5
video wmv2.asf asf -c:v wmv2 -g 2 -q:v 8
video h263.3gp 3gp -s 128x96 -c:v h263 -g 2 -q:v 8
video mpeg4.mov mov -c:v mpeg4 -g 2 -q:v 8
# Only the first picture is a key frame: seeking finds nothing to stop at.
video one-key.mkv matroska -c:v libx264 -preset ultrafast -g 1000 -pix_fmt yuv420p
video h264.h264 h264 -c:v libx264 -preset ultrafast -g 2 -pix_fmt yuv420p
# Pictures that need more than scaling: HDR (PQ, HLG) in 10 bits, BT.709 in
# full range, interlaced, and turned by the track's display matrix.
video hdr-pq.mkv matroska -pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -g 2 \
  -x265-params log-level=none:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc
video hdr-hlg.mkv matroska -pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -g 2 \
  -x265-params log-level=none:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc \
  -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc
video bt709-full.mp4 mp4 -c:v libx264 -preset ultrafast -g 2 -pix_fmt yuvj420p \
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range pc
video interlaced.ts mpegts -r 25 -c:v mpeg2video -flags +ilme+ildct -top 1 -g 2 -b:v 200k
if [ ! -s "$out/tavolix/turned-90.mp4" ]; then
  # h264.mp4 with its track header's matrix turned a quarter clockwise.
  perl -e '
    my ($in, $out) = @ARGV;
    open(my $f, "<:raw", $in) or die "$in: $!"; local $/; my $d = <$f>; close($f);
    my $at = index($d, "tkhd"); die "no track header in $in\n" if $at < 0;
    my $matrix = $at + 8 + (ord(substr($d, $at + 4, 1)) == 1 ? 32 : 20) + 16;
    substr($d, $matrix, 36) = pack("l>9", 0, 1 << 16, 0, -1 << 16, 0, 0, 0, 0, 1 << 30);
    open(my $o, ">:raw", $out) or die "$out: $!"; print $o $d; close($o) or die "$out: $!";
  ' "$out/tavolix/h264.mp4" "$out/tavolix/turned-90.mp4.tmp"
  mv -f "$out/tavolix/turned-90.mp4.tmp" "$out/tavolix/turned-90.mp4"
fi

# Videos whose cost lies beyond their pictures, small: many audio and video
# streams, a long tag, many chapters.
"$src/bench/crafted_videos.sh" "$out/tavolix" small >/dev/null

# Reports as the program reads them: Korean field names from its translation
# table, lines ended with CR LF.
for video in "$out"/tavolix/*; do
  report=$out/report/$(basename "$video").txt
  [ -s "$report" ] && continue
  mediainfo --Language="file://$src/media/LanguageTable.txt" "$video" |
    sed 's/$/\r/' > "$report.tmp"
  mv -f "$report.tmp" "$report"
done

cp -f "$here"/seeds/registry/* "$out/registry/"
# Settings files as people's hands and other programs leave them, small: a
# few thousand entries, values of the wrong type, values out of range.
settings() { # settings NAME: the lines on standard input under the settings key
  { echo '; Kadrello settings (UTF-8). Kadrello rewrites this file on every change.'
    echo
    echo '[Software\\Kadrello]'
    cat
  } >"$out/registry/$1"
}
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "\"extra%d\"=dword:%08x\n", i, i }
     END { print "\"col\"=dword:00000003" }' </dev/null | settings many-entries.reg
printf '%s\n' '"col"="four"' '"row"=dword:00000005' '"bgcolor"=dword:00ffffff' \
  '"AIShow"="1"' '"width"=hex:00,04' '"FileName"=dword:00000001' | settings wrong-types.reg
printf '%s\n' '"col"=dword:00000000' '"row"=dword:ffffffff' '"width"=dword:7fffffff' \
  '"JpegQuality"=dword:00000200' '"TSfontsize"=dword:80000000' '"bgcolor"="FFFFFFFFFF"' \
  | settings out-of-range.reg
cp -f "$here"/seeds/report/* "$out/report/"
echo "fuzz seeds ready in $out"
