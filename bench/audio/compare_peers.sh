#!/usr/bin/env bash
# Encode time of 5 minutes of 48 kHz stereo at 224 kbit/s (layer II): encode_bench beside twolame
# and ffmpeg's mp2 encoder, measured in one run on the same input.
#   bench/audio/compare_peers.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: compare_peers.sh BUILD_DIR [SECONDS]}
seconds=${2:-300}
bench=$build/bin/encode_bench
[[ -x $bench ]] || { echo "no $bench; build the encode_bench target" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Input: a tone per channel (440 Hz left, 1250 Hz right) over the same pink noise.
mix="[0][2]amix=inputs=2:normalize=0[l];[1][2]amix=inputs=2:normalize=0[r]"
mix+=";[l][r]join=inputs=2:channel_layout=stereo"
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:r=48000:d=$seconds" \
    -f lavfi -i "sine=f=1250:r=48000:d=$seconds" \
    -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.15:d=$seconds" \
    -filter_complex "$mix" \
    -c:a pcm_s16le -y "$work/in.wav"

# Wall-clock and CPU (user + system) seconds of one command; CPU time is the steadier figure on a
# busy machine.
measure() {  # measure NAME COMMAND...
    local name=$1; shift
    local start end
    start=$(date +%s.%N)
    ( TIMEFORMAT='%U %S'; time "$@" >"$work/$name.log" 2>&1 ) 2>"$work/$name.time"
    end=$(date +%s.%N)
    read -r user sys <"$work/$name.time"
    printf '%-10s wall %7.3f s   cpu %7.3f s\n' "$name" "$(echo "$end - $start" | bc -l)" \
        "$(echo "$user + $sys" | bc -l)"
}
echo "input: ${seconds} s of 48 kHz stereo, layer II 224 kbit/s"
measure ours "$bench" audio "$work/in.wav" "$work/ours.mp2" --layer 2 --bitrate 224 --mode stereo
tail -n 1 "$work/ours.log"
if command -v twolame >/dev/null; then
    measure twolame twolame --quiet -b 224 -m s "$work/in.wav" "$work/twolame.mp2"
fi
measure ffmpeg ffmpeg -nostdin -v error -i "$work/in.wav" -c:a mp2 -b:a 224k -y "$work/ffmpeg.mp2"
