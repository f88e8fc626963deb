#!/bin/sh
# The meter (tervane-measure: integrated loudness, loudness range, momentary and short-term
# maxima, sample and true peak) against ffmpeg's ebur128 filter with true peak (peak=true), both
# on one core, on the same 10-minute stereo 48 kHz file in the same run. Each side is timed as a
# whole process (read and measure) and runs three times; the best time of each counts, as wall
# time and as CPU time (user + system; on a busy machine the fairer of the two), and so does the
# median of the three CPU times.
#   tools/tervane-measure/bench_ebur128.sh build/tools [CPU]
set -eu
tools="${1:-build/tools}"
cpu="${2:-2}"
maker="$tools/tervane-process"
. "$(dirname "$0")/../bench-timing.sh"

mw=9999; mc=9999; fw=9999; fc=9999; mcs=""; fcs=""
for run in 1 2 3; do
    set -- $(timed taskset -c "$cpu" "$tools/tervane-measure/tervane-measure" "$dir/in.wav")
    mw=$(min "$1" "$mw"); mc=$(min "$2" "$mc"); mcs="$mcs $2"
    echo "run $run: tervane-measure    wall $1 s, CPU $2 s"
    set -- $(timed taskset -c "$cpu" ffmpeg -nostdin -hide_banner -threads 1 -filter_threads 1 -i "$dir/in.wav" \
                 -af ebur128=peak=true -f null -)
    fw=$(min "$1" "$fw"); fc=$(min "$2" "$fc"); fcs="$fcs $2"
    echo "run $run: ffmpeg ebur128     wall $1 s, CPU $2 s"
done
mm=$(median3 $mcs); fm=$(median3 $fcs)
echo "best: tervane-measure wall $mw s, CPU $mc s; ffmpeg ebur128 wall $fw s, CPU $fc s"
echo "speed-up: by wall time $(echo "$fw $mw" | awk '{printf "%.2f", $1 / $2}')x," \
     "by CPU time $(echo "$fc $mc" | awk '{printf "%.2f", $1 / $2}')x;" \
     "median CPU $mm s against $fm s, $(echo "$fm $mm" | awk '{printf "%.2f", $1 / $2}')x"
