#!/bin/sh
# The engine at default settings against ffmpeg's dynamic loudnorm (single pass), both on one
# core, on the same 10-minute stereo 48 kHz file in the same run. Each side is timed as a whole
# process (read, process, write) and runs three times; the best time of each counts. ffmpeg
# writes nowhere (-f null), which spares it its 192 kHz output.
#   tools/tervane-process/bench_loudnorm.sh build/tools/tervane-process [CPU]
set -eu
bin="${1:-build/tools/tervane-process}"
cpu="${2:-2}"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$bin/tervane-make-signal" "$dir/in.wav" 600 48000 2

wall() {   # prints the wall seconds of one run of the command
    /usr/bin/time -f "%e" -o "$dir/t" "$@" > "$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
    cat "$dir/t"
}

best_engine=9999; best_ffmpeg=9999; best_inner=9999
for run in 1 2 3; do
    e=$(wall taskset -c "$cpu" "$bin/tervane-process" "$dir/in.wav" "$dir/out.wav")
    inner=$(sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p' "$dir/log")
    f=$(wall taskset -c "$cpu" ffmpeg -nostdin -hide_banner -threads 1 -filter_threads 1 -i "$dir/in.wav" -af loudnorm -f null -)
    echo "run $run: tervane-process ${e} s (block process ${inner} s), ffmpeg loudnorm ${f} s"
    best_engine=$(echo "$e $best_engine" | awk '{print ($1 < $2) ? $1 : $2}')
    best_inner=$(echo "$inner $best_inner" | awk '{print ($1 < $2) ? $1 : $2}')
    best_ffmpeg=$(echo "$f $best_ffmpeg" | awk '{print ($1 < $2) ? $1 : $2}')
done
echo "best: tervane-process ${best_engine} s (block process ${best_inner} s), ffmpeg loudnorm ${best_ffmpeg} s"
echo "speed-up, whole process: $(echo "$best_ffmpeg $best_engine" | awk '{printf "%.2f", $1 / $2}')x;" \
     "block process alone: $(echo "$best_ffmpeg $best_inner" | awk '{printf "%.2f", $1 / $2}')x"
