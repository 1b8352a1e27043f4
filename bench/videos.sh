#!/usr/bin/env bash
# Makes the benchmark videos of the engine section once, into CACHE_DIR, and
# prints their paths, one a line (the first six are the ones the engine's
# geometric mean covers). Usage: bench/videos.sh CACHE_DIR
# Each file is written under a temporary name and renamed when complete, so an
# interrupted run leaves nothing that a later run would take for finished.
set -euo pipefail
cache=${1:?usage: videos.sh CACHE_DIR}
mkdir -p "$cache"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# HD pictures as HD cameras and encoders store them: the test picture drawn in
# RGB, converted with the BT.709 matrix and tagged so. (Untagged, testsrc2
# comes out in BT.601 values, which a player shows with the BT.709 matrix.)
hd709=(-vf "format=rgb24,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)
make_video() { # make_video NAME ARGS...: ffmpeg ARGS... writing NAME
  local name=$1; shift
  local path="$cache/$name"
  if [ ! -s "$path" ]; then
    echo "bench: generating $name (once)" >&2
    ff "$@" "$cache/tmp.$name"
    mv -f "$cache/tmp.$name" "$path"
  fi
  echo "$path"
}

# 10 min of 1080p H.264, a key frame every 250 frames (10 s).
make_video h264_1080p_10min_bt709.mp4 -f lavfi -i testsrc2=s=1920x1080:r=25:d=600 "${hd709[@]}" \
  -c:v libx264 -preset ultrafast -g 250 -keyint_min 250 -sc_threshold 0 -an -f mp4
# 60 s of PAL MPEG-2 in a program stream, samples 16:15, open GOPs with B-frames.
make_video mpeg2_pal_60s.mpg -f lavfi -i testsrc2=s=720x576:r=25:d=60 \
  -vf setsar=16/15 -c:v mpeg2video -b:v 5M -bf 2 -g 12 -an -f mpeg
# 60 s of 720p HEVC in Matroska, a key frame every 120 frames.
make_video hevc_720p_60s_bt709.mkv -f lavfi -i testsrc2=s=1280x720:r=25:d=60 "${hd709[@]}" \
  -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=120:min-keyint=120:scenecut=0 \
  -an -f matroska
# 60 s of 1080p H.264 in MPEG-TS whose clock starts at 100 s, a key frame every 50 frames.
make_video h264_1080p_60s_start100_bt709.ts -f lavfi -i testsrc2=s=1920x1080:r=25:d=60 "${hd709[@]}" \
  -c:v libx264 -preset ultrafast -g 50 -keyint_min 50 -sc_threshold 0 -an \
  -muxdelay 0 -muxpreload 0 -output_ts_offset 100 -f mpegts
# 30 s of 720p VP9 in WebM, the encoder's own key-frame placement.
make_video vp9_720p_30s_bt709.webm -f lavfi -i testsrc2=s=1280x720:r=25:d=30 "${hd709[@]}" \
  -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 2M -an -f webm
# 3 min of 1080p H.264, a key frame every 600 frames (24 s).
make_video h264_1080p_3min_gop600_bt709.mp4 -f lavfi -i testsrc2=s=1920x1080:r=25:d=180 "${hd709[@]}" \
  -c:v libx264 -preset ultrafast -g 600 -keyint_min 600 -sc_threshold 0 -an -f mp4

# Files made the way people's recorders and encoders make them.
# 42 s of broadcast-style 1080p H.264 in MPEG-TS: B-frames, `veryfast`, a key
# frame every 2 s, AAC audio, the muxer's default delay, the clock starting
# near 101.4 s (B-frames put each key picture's decoding time before its
# showing time). The pictures end at 41.92 s, so that the samples of a 4 x 5
# sheet lie up to 0.06 s before key frames, as they fall in a recording of
# any length now and then.
make_video h264_1080p_42s_bframes_aac.ts -f lavfi -i testsrc2=s=1920x1080:r=25:d=41.92 \
  -f lavfi -i sine=f=440:d=42 "${hd709[@]}" \
  -c:v libx264 -preset veryfast -g 50 -keyint_min 50 -c:a aac -b:a 128k -shortest \
  -output_ts_offset 100 -f mpegts
# 60 s of 1080p H.264 in MP4 as a desktop encoder writes it: B-frames,
# `veryfast`, its default groups of pictures (up to 250 frames), AAC audio.
make_video h264_1080p_60s_bframes_aac.mp4 -f lavfi -i testsrc2=s=1920x1080:r=25:d=60 \
  -f lavfi -i sine=f=330:d=60 "${hd709[@]}" \
  -c:v libx264 -preset veryfast -c:a aac -b:a 128k -shortest -f mp4
# 60 s of interlaced PAL MPEG-2 in MPEG-TS (25i, top field first), open GOPs
# of 12 with B-frames, MPEG audio: a DVB recording.
make_video mpeg2_576i_60s_opengop_mp2.ts -f lavfi -i testsrc2=s=720x576:r=25:d=60 \
  -f lavfi -i sine=f=550:d=60 \
  -vf setsar=16/15,setfield=tff -c:v mpeg2video -b:v 6M -bf 2 -g 12 -flags +ilme+ildct -top 1 \
  -c:a mp2 -b:a 192k -shortest -f mpegts
# 40 s of a phone recording in Matroska: 1080p H.264 at a variable rate
# (about 30 pictures a second, some left out), a rotation tag, AAC audio.
make_video phone_1080p_40s_vfr_rotate.mkv -f lavfi -i testsrc2=s=1920x1080:r=30:d=40 \
  -f lavfi -i sine=f=660:d=40 \
  -vf "select='not(eq(mod(n,7),3))*not(eq(mod(n,11),5))',format=yuv420p" -fps_mode vfr \
  -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 30 \
  -metadata:s:v:0 rotate=90 -c:a aac -b:a 96k -shortest -f matroska
# 90 s of 720p HEVC as a desktop encoder writes it: x265's `fast` preset with
# its B-frames, key frames up to 250 pictures (10 s) apart, AAC audio, Matroska.
make_video hevc_720p_90s_fast_aac.mkv -f lavfi -i testsrc2=s=1280x720:r=25:d=90 \
  -f lavfi -i sine=f=330:d=90 "${hd709[@]}" \
  -c:v libx265 -preset fast -x265-params log-level=error:keyint=250 -c:a aac -b:a 128k \
  -shortest -f matroska
# 60 s of 720p VP9 with Opus in WebM as a browser upload is made: two-pass
# quality mode's single-pass form, key frames up to 240 pictures apart.
make_video vp9_720p_60s_opus.webm -f lavfi -i testsrc2=s=1280x720:r=25:d=60 \
  -f lavfi -i sine=f=440:d=60 "${hd709[@]}" \
  -c:v libvpx-vp9 -deadline good -cpu-used 5 -b:v 1500k -g 240 -c:a libopus -b:a 96k \
  -shortest -f webm
# 3 hours of 720p H.264 with AAC in Matroska (B-frames, `veryfast`, a key
# frame every 10 s), for the bytes read to find where its video ends: one
# minute encoded, repeated by copying.
if [ ! -s "$cache/h264_720p_3h_aac.mkv" ]; then
  minute=$(make_video h264_720p_60s_aac.mkv -f lavfi -i testsrc2=s=1280x720:r=25:d=60 \
    -f lavfi -i sine=f=550:d=60 "${hd709[@]}" \
    -c:v libx264 -preset veryfast -b:v 600k -g 250 -c:a aac -b:a 64k -shortest -f matroska)
  make_video h264_720p_3h_aac.mkv -stream_loop 179 -i "$minute" -c copy -f matroska >/dev/null
fi
echo "$cache/h264_720p_3h_aac.mkv"
