#!/usr/bin/env bash
# The whole program on two sources, timed beside ffmpeg writing the same kind of stream:
#   MJPEG row: vidrune examples/demo.vdp -encode -close on a Motion-JPEG AVI with PCM sound
#   H.264 row: vidrune on a copy of examples/dvd-ntsc.vdp naming an H.264/AAC MP4 (the kind of
#              file a camera or the web gives)
# Both: MPEG-2 program stream, 6000 kbit/s CBR, GOP 15 with 2 B pictures, layer II 224 kbit/s
# 48 kHz; ffmpeg -f vob at the same rates with default threading. Beside the MJPEG row also
#   ffmpeg -f vob -mbd rd -trellis 2 (once)
#   encode_bench av on the same frames (decoded to YUV4MPEG2 and WAVE first, not timed), with
#   the analysis threads and pipeline the program's default settings use
#   vidrune -comment on the program's output (start-up: median of 5)
# vidrune and ffmpeg run in pairs, A B A B ...; each row prints the median wall time and the
# median processor time (user + system) of each program and the median of the pairs' ratios,
# which holds when the machine's speed drifts during the runs. The machine's load average is
# printed before and after the timed runs, and each output's MD5.
#   bench/encode-program.sh [SECONDS]     source length (default 20)
#   PAIRS=N                               pairs per row (default 3)
#   ROWS="mjpeg h264"                     the rows to run
#   BUILD_JOBS=N                          parallel jobs for building the two programs first
# Pin the whole script to measure on fewer processors: taskset -c 0-3 bench/encode-program.sh 60
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}

export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vidrune-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=1
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target vidrune encode_bench -j "${BUILD_JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
pairs=${PAIRS:-3}
rows=${ROWS:-mjpeg h264}
has() { [[ " $rows " == *" $1 "* ]]; }

# Runs a command (or a function of this script) and prints "WALL CPU" in seconds, CPU being the
# user + system time of it and its children.
timed() {
    local TIMEFORMAT='%R %U %S' times
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || return 1
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$times"
}
# The median of the numbers given.
median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A copy of the program with its own settings, so each run starts from the defaults.
mkdir prog && cp "$root/build/bin/vidrune" "$root/build/bin/vidrune.acf" "$root"/build/bin/banner_en.* prog/
for lib in "$root"/build/bin/*.so; do ln -s "$lib" prog/; done
vidrune() { env -u DISPLAY -u WAYLAND_DISPLAY prog/vidrune "$@"; }

# Pairs A B, A B ... of "vidrune PROJECT -encode -close" and "ffmpeg -i SOURCE ...": fills
# row_vwall, row_vcpu, row_fwall, row_fcpu (medians) and row_rwall, row_rcpu (medians of the
# pairs' ratios vidrune / ffmpeg).
pairRuns() {
    local project=$1 source=$2 out=$3 n wall cpu fw fc
    local -a vw=() vc=() ffw=() ffc=() rw=() rc=()
    for ((n = 0; n < pairs; ++n)); do
        cpu=''
        read -r wall cpu < <(timed vidrune "$project" -encode -close)
        [[ -n ${cpu:-} ]] || { echo "vidrune -encode $project failed" >&2; exit 1; }
        fc=''
        read -r fw fc < <(timed peer "$source" "$out")
        [[ -n ${fc:-} ]] || { echo "ffmpeg on $source failed" >&2; exit 1; }
        vw+=("$wall") vc+=("$cpu") ffw+=("$fw") ffc+=("$fc")
        rw+=("$(ratio "$wall" "$fw")") rc+=("$(ratio "$cpu" "$fc")")
    done
    row_vwall=$(median "${vw[@]}") row_vcpu=$(median "${vc[@]}")
    row_fwall=$(median "${ffw[@]}") row_fcpu=$(median "${ffc[@]}")
    row_rwall=$(median "${rw[@]}") row_rcpu=$(median "${rc[@]}")
}

peer() {
    local source=$1 out=$2
    shift 2
    ffmpeg -nostdin -loglevel error -y -i "$source" -c:v mpeg2video -b:v 6000k -minrate 6000k \
        -maxrate 6000k -bufsize 1835k -g 15 -bf 2 -pix_fmt yuv420p "$@" \
        -c:a mp2 -b:a 224k -ar 48000 -f vob "$out"
}
frameCount() {
    local f
    f=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
        -of csv=p=0 "$1")
    echo "${f%%,*}"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

if has mjpeg; then
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=$seconds" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
        -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 demo-source.avi
    ffmpeg -nostdin -loglevel error -y -i demo-source.avi -pix_fmt yuv420p -f yuv4mpegpipe frames.y4m
    ffmpeg -nostdin -loglevel error -y -i demo-source.avi -vn -c:a pcm_s16le sound.wav
fi
if has h264; then
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=$seconds" \
        -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=48000:a=0.1:s=1" \
        -c:v libx264 -preset fast -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart \
        h264-source.mp4
    sed -e "s|'ntsc-720x480.avi'|'h264-source.mp4'|g" -e "s|'./dvd-ntsc.mpg'|'./h264.mpg'|" \
        "$root/examples/dvd-ntsc.vdp" >h264.vdp
fi

# The decoded frames of the MJPEG row are large: their write-back would slow the timed runs' own
# writes.
sync
loadBefore=$(load)
if has mjpeg; then
    pairRuns "$root/examples/demo.vdp" demo-source.avi peer.mpg
    m_vwall=$row_vwall m_vcpu=$row_vcpu m_fwall=$row_fwall m_fcpu=$row_fcpu
    m_rwall=$row_rwall m_rcpu=$row_rcpu
    read -r rdwall rdcpu < <(timed peer demo-source.avi peer.mpg -mbd rd -trellis 2)
    comments=()
    for run in 1 2 3 4 5; do
        read -r wall cpu < <(timed vidrune -comment demo.mpg)
        comments+=("$cpu")
    done
    comment=$(median "${comments[@]}")
    avline=$("$root/build/bin/encode_bench" av frames.y4m sound.wav av.mpg --type mpeg2 --cbr 6000 \
        --gop 15 --bframes 2 --threads 2 --pipeline | tail -1)
    av=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$avline")
fi
if has h264; then
    pairRuns h264.vdp h264-source.mp4 peer-h264.mpg
    h_vwall=$row_vwall h_vcpu=$row_vcpu h_fwall=$row_fwall h_fcpu=$row_fcpu
    h_rwall=$row_rwall h_rcpu=$row_rcpu
fi
loadAfter=$(load)

printf 'source: %s s of 720x480 29.97 fps; pairs a row: %s; processors: %s\n' "$seconds" "$pairs" \
    "$(nproc)"
printf 'load average: %s before, %s after\n' "$loadBefore" "$loadAfter"
line() { printf '%-36s %8s %10s\n' "$@"; }
line "" "wall s" "user+sys s"
if has mjpeg; then
    printf 'MJPEG source: %s frames, demo.mpg MD5 %s\n' "$(frameCount demo.mpg)" \
        "$(md5sum demo.mpg | cut -d' ' -f1)"
    line "vidrune -encode -close (median)" "$m_vwall" "$m_vcpu"
    line "ffmpeg -f vob (median)" "$m_fwall" "$m_fcpu"
    line "ffmpeg -f vob -mbd rd -trellis 2" "$rdwall" "$rdcpu"
    line "encode_bench av" "$av" ""
    line "vidrune -comment (median of 5)" "" "$comment"
    printf 'vidrune / ffmpeg default (median of pairs):  wall %s, user+sys %s\n' "$m_rwall" "$m_rcpu"
    printf 'vidrune / ffmpeg -mbd rd -trellis:           wall %s, user+sys %s\n' \
        "$(ratio "$m_vwall" "$rdwall")" "$(ratio "$m_vcpu" "$rdcpu")"
    printf 'vidrune / encode_bench av (wall):            %s\n' "$(ratio "$m_vwall" "$av")"
fi
if has h264; then
    printf 'H.264 source: %s frames, h264.mpg MD5 %s\n' "$(frameCount h264.mpg)" \
        "$(md5sum h264.mpg | cut -d' ' -f1)"
    line "vidrune -encode -close (median)" "$h_vwall" "$h_vcpu"
    line "ffmpeg -f vob (median)" "$h_fwall" "$h_fcpu"
    printf 'vidrune / ffmpeg default (median of pairs):  wall %s, user+sys %s\n' "$h_rwall" "$h_rcpu"
fi
