#!/usr/bin/env python3
"""Outside programs read the demo sounds and movie: soxi reads every WAVE member, ogginfo and
vorbiscomment every Ogg member (with the loop comments), ffprobe the movie; the scrambled movie,
unscrambled here with the keystream constants of the player's header, equals the plain one.

usage: check_media.py BIN_DIR KEYSTREAM_HEADER"""

import os
import re
import subprocess
import sys
import tempfile

from ipf_archive import apply_movie_keystream, make_file_id

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


EXPECTED_WAVES = {  # member: (encoding text of soxi -e, seconds)
    "se_pcm.wav": ("Signed Integer PCM", 1.5),
    "se_ima.wav": ("IMA ADPCM", 1.5),
    "se_ms.wav": ("MS ADPCM", 1.5),
    "long_pcm.wav": ("Signed Integer PCM", 5.0),
}
EXPECTED_OGGS = {"bgm_loop.ogg": (2, ["LOOP_BEGIN=44100", "LOOP_END=220500"]), "voice_mono.ogg": (1, [])}


def main():
    bin_dir, header = sys.argv[1], sys.argv[2]
    kivopack = os.path.join(bin_dir, "kivopack")
    archive = os.path.join(bin_dir, "dat", "zudat002.pak")
    with tempfile.TemporaryDirectory() as temp:
        for member, (encoding, seconds) in EXPECTED_WAVES.items():
            out = os.path.join(temp, member)
            check(run(kivopack, "get", f"{archive}+{member}", out).returncode == 0, f"{member}: get")
            result = run("soxi", "-e", out)
            check(result.returncode == 0 and encoding in result.stdout, f"{member}: soxi -e says {result.stdout.strip()!r}")
            duration = run("soxi", "-D", out)
            check(duration.returncode == 0 and abs(float(duration.stdout or 0) - seconds) < 0.05,
                  f"{member}: soxi -D says {duration.stdout.strip()!r}")
        for member, (channels, comments) in EXPECTED_OGGS.items():
            out = os.path.join(temp, member)
            check(run(kivopack, "get", f"{archive}+{member}", out).returncode == 0, f"{member}: get")
            info = run("ogginfo", out)
            check(info.returncode == 0 and f"Channels: {channels}" in info.stdout, f"{member}: ogginfo")
            listed = run("vorbiscomment", "-l", out).stdout.split()
            for comment in comments:
                check(comment in listed, f"{member}: comment {comment} missing")

        movie = os.path.join(bin_dir, "dat", "movie", "op.mpg")
        probe = run("ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", movie)
        check(probe.returncode == 0 and probe.stdout.split() == ["mpeg1video", "mp2"],
              f"op.mpg: ffprobe says {probe.stdout.split()}")

        text = open(header).read()
        multiplier = int(re.search(r"kKeystreamMultiplier = (0x[0-9A-Fa-f]+)u", text).group(1), 16)
        increment = int(re.search(r"kKeystreamIncrement = (0x[0-9A-Fa-f]+)u", text).group(1), 16)
        scrambled = open(os.path.join(bin_dir, "dat", "movie", "op.pak"), "rb").read()
        plain = open(movie, "rb").read()
        check(scrambled[:65536] != plain[:65536] and scrambled[65536:] == plain[65536:],
              "op.pak: only the first 64 KB differ")
        restored = apply_movie_keystream(make_file_id(b"op.pak"), scrambled, multiplier, increment)
        check(restored == plain, "op.pak: the keystream restores the movie")
        restored_path = os.path.join(temp, "restored.mpg")
        open(restored_path, "wb").write(restored)
        check(run("ffprobe", "-v", "error", restored_path).returncode == 0, "restored movie: ffprobe")

    for failure in failures:
        print("FAIL:", failure)
    print(f"sounds and movie checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
