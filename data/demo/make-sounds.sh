#!/bin/sh
# Makes the demo data's sounds with sox into OUTDIR/sounds: WAVE files in linear PCM, IMA ADPCM
# and Microsoft ADPCM, and Ogg Vorbis music with loop points in its comments.
set -eu
out="${1:?usage: make-sounds.sh OUTDIR}/sounds"
mkdir -p "$out"
sox -n -r 22050 -c 1 -b 16 -e signed-integer "$out/se_pcm.wav" synth 1.5 sine 880 fade 0 1.5 0.3
sox -n -r 22050 -c 1 -e ima-adpcm "$out/se_ima.wav" synth 1.5 square 440 vol 0.3 fade 0 1.5 0.3
sox -n -r 22050 -c 1 -e ms-adpcm "$out/se_ms.wav" synth 1.5 sawtooth 330 vol 0.3 fade 0 1.5 0.3
sox -n -r 44100 -c 2 -b 16 -e signed-integer "$out/long_pcm.wav" synth 5 sine 220 sine 330 vol 0.5
# Loop points are sample positions: the music loops from 1 s to its end at 5 s.
sox -n -r 44100 -c 2 -C 3 --comment "LOOP_BEGIN=44100" --add-comment "LOOP_END=220500" \
    "$out/bgm_loop.ogg" synth 5 sine 262 sine 392 vol 0.5
sox -n -r 22050 -c 1 -C 3 "$out/voice_mono.ogg" synth 2 sine 300-600 vol 0.5
# The adventure demo's two voices: short rising and falling sweeps.
sox -n -r 22050 -c 1 -C 3 "$out/adv_v001.ogg" synth 1 sine 400-700 vol 0.5
sox -n -r 22050 -c 1 -C 3 "$out/adv_v002.ogg" synth 1 sine 500-250 vol 0.5
# System-sound clicks: 60 ms each, 16-bit PCM at 22050 Hz mono; 2 is the low refusal click.
for n in 0:1200 1:1600 2:400 3:2000; do
    sox -n -r 22050 -c 1 -b 16 -e signed-integer "$out/click${n%%:*}.wav" \
        synth 0.06 sine "${n#*:}" fade 0 0.06 0.03 vol 0.4
done
