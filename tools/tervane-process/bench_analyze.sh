#!/bin/sh
# Analysis throughput: a 10-minute stereo 48 kHz file with every loudness type measured, on 1, 8
# and 16 workers, with wall time, real-time factor and memory peak of each run.
#   tools/tervane-process/bench_analyze.sh build/tools/tervane-process
set -eu
bin="${1:-build/tools/tervane-process}"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$bin/tervane-make-signal" "$dir/in.wav" 600 48000 2
for threads in 1 8 16; do
    /usr/bin/time -v "$bin/tervane-process" --analyze --threads "$threads" "$dir/in.wav" > "$dir/out.json" 2> "$dir/time.txt"
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    echo "threads $threads: $(sed -n 's/.*"seconds": \([0-9.]*\).*"realtimeFactor": \([0-9.]*\).*/seconds \1, realtime factor \2/p' "$dir/out.json"), peak ${peak} kB"
done
