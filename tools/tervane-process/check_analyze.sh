#!/bin/sh
# End-to-end check of tervane-process --analyze: one JSON object with the figures; one worker and
# several workers measure the same; bad arguments are refused with one line.
set -eu
process="$1"; make_signal="$2"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$make_signal" "$dir/in.wav" 40 16000 2
"$process" --analyze --threads 1 "$dir/in.wav" > "$dir/one.json"
"$process" --analyze --threads 5 "$dir/in.wav" > "$dir/five.json"
for key in integratedLoudness sourceRange targetRange seconds realtimeFactor; do
    grep -q "\"$key\"" "$dir/one.json" || { echo "missing $key"; exit 1; }
done
grep -q '"integratedLoudness": -[0-9]' "$dir/one.json" || { echo "no integrated loudness"; exit 1; }
same() { sed -e 's/, "seconds".*//' "$1"; }
[ "$(same "$dir/one.json")" = "$(same "$dir/five.json")" ] || { echo "workers changed the result"; exit 1; }
for args in "--threads 0" "--threads x" "--set noSuchParameter=1" "--threads"; do
    if "$process" --analyze $args "$dir/in.wav" > /dev/null 2> "$dir/err.txt"; then echo "accepted: $args"; exit 1; fi
    [ "$(wc -l < "$dir/err.txt")" -eq 1 ] || { echo "not one line: $args"; exit 1; }
done
if "$process" --analyze "$dir/missing.wav" > /dev/null 2>&1; then echo "accepted a missing file"; exit 1; fi
echo ok
