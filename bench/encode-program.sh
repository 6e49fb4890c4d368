#!/usr/bin/env bash
# The whole program on the demo project, timed in one run beside its peers on the same source:
#   vidrune examples/demo.vdp -encode -close    (MPEG-2 program stream, 6000 kbit/s CBR, GOP 15
#                                                with 2 B pictures, layer II 224 kbit/s 48 kHz)
#   ffmpeg -f vob at the same rates, default threading, and once with -mbd rd -trellis 2
#   encode_bench av on the same frames (decoded to YUV4MPEG2 and WAVE first, not timed), with
#   the analysis threads and pipeline the program's default settings use
#   vidrune -comment on the program's output (start-up: median of 5)
# and prints each time and the ratios. vidrune and ffmpeg default run three times each,
# alternating; each prints its best wall time and its best processor time (user + system).
# The machine's load average is printed before and after the timed runs.
#   bench/encode-program.sh [SECONDS]     source length (default 20)
#   BUILD_JOBS=N                          parallel jobs for building the two programs first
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
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 demo-source.avi
ffmpeg -nostdin -loglevel error -y -i demo-source.avi -pix_fmt yuv420p -f yuv4mpegpipe frames.y4m
ffmpeg -nostdin -loglevel error -y -i demo-source.avi -vn -c:a pcm_s16le sound.wav

# Runs a command (or a function of this script) and prints "WALL CPU" in seconds, CPU being the
# user + system time of it and its children.
timed() {
    local TIMEFORMAT='%R %U %S' times
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || return 1
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$times"
}
# The smaller of two numbers.
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# A copy of the program with its own settings, so the run starts from the defaults.
mkdir prog && cp "$root/build/bin/vidrune" "$root/build/bin/vidrune.acf" "$root"/build/bin/banner_en.* prog/
for lib in "$root"/build/bin/*.so; do ln -s "$lib" prog/; done

peer() {
    ffmpeg -nostdin -loglevel error -y -i demo-source.avi -c:v mpeg2video -b:v 6000k -minrate 6000k \
        -maxrate 6000k -bufsize 1835k -g 15 -bf 2 -pix_fmt yuv420p "$@" \
        -c:a mp2 -b:a 224k -ar 48000 -f vob peer.mpg
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
loadBefore=$(load)
vwall='' vcpu='' fwall='' fcpu=''
for run in 1 2 3; do
    cpu=''
    read -r wall cpu < <(timed env -u DISPLAY -u WAYLAND_DISPLAY prog/vidrune "$root/examples/demo.vdp" -encode -close)
    [[ -n ${cpu:-} ]] || { echo "vidrune -encode failed" >&2; exit 1; }
    vwall=$(least "$vwall" "$wall") vcpu=$(least "$vcpu" "$cpu")
    cpu=''
    read -r wall cpu < <(timed peer)
    [[ -n ${cpu:-} ]] || { echo "ffmpeg failed" >&2; exit 1; }
    fwall=$(least "$fwall" "$wall") fcpu=$(least "$fcpu" "$cpu")
done
read -r rdwall rdcpu < <(timed peer -mbd rd -trellis 2)

comments=()
for run in 1 2 3 4 5; do
    read -r wall cpu < <(timed env -u DISPLAY -u WAYLAND_DISPLAY prog/vidrune -comment demo.mpg)
    comments+=("$cpu")
done
comment=$(printf '%s\n' "${comments[@]}" | sort -g | sed -n 3p)

avline=$("$root/build/bin/encode_bench" av frames.y4m sound.wav av.mpg --type mpeg2 --cbr 6000 \
    --gop 15 --bframes 2 --threads 2 --pipeline | tail -1)
av=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$avline")

loadAfter=$(load)

frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of csv=p=0 demo.mpg)
frames=${frames%%,*}
printf 'source: %s s of 720x480 29.97 fps, %s frames encoded\n' "$seconds" "$frames"
printf 'load average: %s before, %s after\n' "$loadBefore" "$loadAfter"
printf 'demo.mpg MD5: %s\n' "$(md5sum demo.mpg | cut -d' ' -f1)"
printf '%-34s %8s %10s\n' "" "wall s" "user+sys s"
printf '%-34s %8.2f %10.2f\n' "vidrune -encode -close (best of 3)" "$vwall" "$vcpu" \
    "ffmpeg -f vob (best of 3)" "$fwall" "$fcpu" "ffmpeg -f vob -mbd rd -trellis 2" "$rdwall" "$rdcpu"
printf '%-34s %8.2f\n' "encode_bench av" "$av"
printf '%-34s %19.2f\n' "vidrune -comment (median of 5)" "$comment"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'vidrune / ffmpeg default:          wall %s, user+sys %s\n' "$(ratio "$vwall" "$fwall")" \
    "$(ratio "$vcpu" "$fcpu")"
printf 'vidrune / ffmpeg -mbd rd -trellis: wall %s, user+sys %s\n' "$(ratio "$vwall" "$rdwall")" \
    "$(ratio "$vcpu" "$rdcpu")"
printf 'vidrune / encode_bench av (wall):  %s\n' "$(ratio "$vwall" "$av")"
