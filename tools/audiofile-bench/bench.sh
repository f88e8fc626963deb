#!/usr/bin/env bash
# Usage: tools/audiofile-bench/bench.sh BUILD_DIR [MINUTES [--optimize]]
# Makes a stereo 48 kHz FLAC file of MINUTES (60) minutes of programme-like noise in
# BUILD_DIR/audiofile-bench/, then loads, analyses (with --optimize also optimises) and exports it with tervane-audiofile-bench
# under /usr/bin/time -v (time and peak memory), with the memory at each step.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
minutes="${2:-60}"
dir="$build/audiofile-bench"
mkdir -p "$dir"
input="$dir/programme-${minutes}min-48k-stereo.flac"
if [ ! -f "$input" ]; then
    ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:duration=$((minutes * 60)),volume='0.5+0.4*sin(2*PI*t/37)':eval=frame" \
        -ac 2 -c:a flac "$input"
fi
/usr/bin/time -v "$build/tools/audiofile-bench/tervane-audiofile-bench" "$input" "$dir/exported.wav" "${@:3}" 2> "$dir/time.txt"
grep -E "MiB\]|Elapsed|Maximum resident" "$dir/time.txt"
