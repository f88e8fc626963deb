#!/bin/sh
# The engine at default settings against ffmpeg's dynamic loudnorm (single pass), both on one
# core, on the same 10-minute stereo 48 kHz file in the same run. Each side is timed as a whole
# process (read, process, write) and runs three times; the best time of each counts, as wall time
# and as CPU time (user + system; on a busy machine the fairer of the two). ffmpeg writes nowhere
# (-f null), which spares it its 192 kHz output.
#   tools/tervane-process/bench_loudnorm.sh build/tools/tervane-process [CPU]
set -eu
bin="${1:-build/tools/tervane-process}"
cpu="${2:-2}"
maker="$bin"
. "$(dirname "$0")/../bench-timing.sh"

ew=9999; ec=9999; fw=9999; fc=9999; inner=9999
for run in 1 2 3; do
    set -- $(timed taskset -c "$cpu" "$bin/tervane-process" "$dir/in.wav" "$dir/out.wav")
    i=$(sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p' "$dir/log")
    ew=$(min "$1" "$ew"); ec=$(min "$2" "$ec"); inner=$(min "$i" "$inner")
    echo "run $run: tervane-process wall $1 s, CPU $2 s (block process $i s)"
    set -- $(timed taskset -c "$cpu" ffmpeg -nostdin -hide_banner -threads 1 -filter_threads 1 -i "$dir/in.wav" -af loudnorm -f null -)
    fw=$(min "$1" "$fw"); fc=$(min "$2" "$fc")
    echo "run $run: ffmpeg loudnorm   wall $1 s, CPU $2 s"
done
echo "best: tervane-process wall $ew s, CPU $ec s, block process $inner s; ffmpeg loudnorm wall $fw s, CPU $fc s"
echo "speed-up: whole process by wall time $(echo "$fw $ew" | awk '{printf "%.2f", $1 / $2}')x," \
     "by CPU time $(echo "$fc $ec" | awk '{printf "%.2f", $1 / $2}')x; block process alone $(echo "$fw $inner" | awk '{printf "%.2f", $1 / $2}')x"
