#!/bin/sh
# End-to-end check of tervane-process: at default settings the output file equals the input file
# byte for byte (latency removed, same length, 32-bit float WAV); bad arguments write nothing.
set -eu
process="$1"; make_signal="$2"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$make_signal" "$dir/in.wav" 3 44100 2
"$process" --block 333 "$dir/in.wav" "$dir/out.wav" > "$dir/report.json"
grep -q '"latency": 4455' "$dir/report.json"
cmp "$dir/in.wav" "$dir/out.wav"
# A temporary file left by an interrupted run is replaced, not appended to.
head -c 5000 /dev/urandom > "$dir/.out.wav.tmp"
"$process" "$dir/in.wav" "$dir/out.wav" > /dev/null
cmp "$dir/in.wav" "$dir/out.wav"
[ ! -e "$dir/.out.wav.tmp" ]
# A sidechain shorter than the file and with fewer channels: the defaults still pass the audio through.
"$make_signal" "$dir/sc.wav" 1 44100 1
"$process" --block 333 --sidechain "$dir/sc.wav" "$dir/in.wav" "$dir/out.wav" > /dev/null
cmp "$dir/in.wav" "$dir/out.wav"
for args in "--set noSuchParameter=1" "--set thresholdLUFS=5" "--set bypass=2" "--block 0"; do
    if "$process" $args "$dir/in.wav" "$dir/bad.wav" 2> "$dir/err.txt"; then echo "accepted: $args"; exit 1; fi
    [ "$(wc -l < "$dir/err.txt")" -eq 1 ] || { echo "not one line: $args"; exit 1; }
    [ ! -e "$dir/bad.wav" ] || { echo "wrote output: $args"; exit 1; }
done
if "$process" "$dir/missing.wav" "$dir/bad.wav" 2> /dev/null; then echo "accepted a missing file"; exit 1; fi
[ ! -e "$dir/bad.wav" ]
echo ok
