#!/bin/sh
# Analysis throughput: a 10-minute stereo 48 kHz file with every loudness type measured, on 1, 4,
# 8 and 16 workers, with wall time, real-time factor, the process's CPU time (user + system, every
# thread) and memory peak of each run. The four runs are repeated ROUNDS times (3 unless given)
# one after the other, so that each round's runs see the same machine; each round prints its
# speed-ups, the worker time (workers times wall time: what each worker's share cost) of each
# count and the machine's load, and the best time of each worker count gives the overall
# figures. The worker times show how much a core slows when more of them measure at once: with
# ideal scaling they would all equal the one-worker time. On a busy machine the one-worker time
# moves with the load (its worker is seldom preempted, but runs slower), and the many-worker times
# also lose the cores others hold.
#   tools/tervane-process/bench_analyze.sh build/tools/tervane-process [ROUNDS]
set -eu
bin="${1:-build/tools/tervane-process}"
rounds="${2:-3}"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$bin/tervane-make-signal" "$dir/in.wav" 600 48000 2

ratio() { echo "$1 $2" | awk '{printf "%.2f", $1 / $2}'; }
min() { echo "$1 $2" | awk '{print ($1 < $2) ? $1 : $2}'; }
workerTime() { echo "$1 $2" | awk '{printf "%.2f", $1 * $2}'; }

best1=9999; best4=9999; best8=9999; best16=9999
round=1
while [ "$round" -le "$rounds" ]; do
    for threads in 1 4 8 16; do
        /usr/bin/time -v "$bin/tervane-process" --analyze --threads "$threads" "$dir/in.wav" > "$dir/out.json" 2> "$dir/time.txt"
        peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
        cpu=$(sed -n -e 's/.*User time (seconds): //p' -e 's/.*System time (seconds): //p' "$dir/time.txt" | awk '{s += $1} END {printf "%.2f", s}')
        seconds=$(sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p' "$dir/out.json")
        echo "round $round, threads $threads: $(sed -n 's/.*"seconds": \([0-9.]*\).*"realtimeFactor": \([0-9.]*\).*/seconds \1, realtime factor \2/p' "$dir/out.json"), CPU ${cpu} s, peak ${peak} kB"
        eval "t$threads=$seconds"
    done
    echo "round $round: 8 workers $(ratio "$t1" "$t8")x, 16 workers $(ratio "$t1" "$t16")x faster than 1;" \
         "worker time 1: $(workerTime 1 "$t1") s, 4: $(workerTime 4 "$t4") s, 8: $(workerTime 8 "$t8") s, 16: $(workerTime 16 "$t16") s (load $(cut -d' ' -f1 /proc/loadavg))"
    best1=$(min "$t1" "$best1"); best4=$(min "$t4" "$best4"); best8=$(min "$t8" "$best8"); best16=$(min "$t16" "$best16")
    round=$((round + 1))
done
echo "best: 1 worker $best1 s, 4 workers $best4 s, 8 workers $best8 s, 16 workers $best16 s;" \
     "speed-up 8 against 1 $(ratio "$best1" "$best8")x, 16 against 1 $(ratio "$best1" "$best16")x"
