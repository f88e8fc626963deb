#!/bin/sh
# Limits the true-peak test signals at 44.1, 48 and 96 kHz with tervane-process (True Peak mode,
# -1 dBTP ceiling and threshold) and prints a Markdown table: the input's and the output's true
# peak by the independent 16-fold reconstruction, and the output's true peak by ffmpeg's ebur128.
#   truepeak_table.sh BUILD_DIR [OUT_DIR] [TERVANE_PROCESS]
set -eu
build="$1"; out="${2:-$build/truepeak-check}"
process="${3:-$build/tools/tervane-process/tervane-process}"
signals="$build/tools/truepeak-check/tervane-truepeak-signals"
measure="$build/tools/truepeak-check/tervane-truepeak-measure"
mkdir -p "$out"
echo "| signal | rate | input (16x) | output (16x) | output (ffmpeg ebur128) |"
echo "|---|---|---|---|---|"
for rate in 44100 48000 96000; do
    "$signals" "$out/$rate" "$rate" > "$out/$rate.list"
    while read -r in; do
        name=$(basename "$in" .wav)
        limited="$out/$rate/$name.limited.wav"
        "$process" --set limiterMode=1 --set limiterThreshold=-1 --set limiterCeiling=-1 "$in" "$limited" < /dev/null > /dev/null
        tin=$("$measure" "$in" < /dev/null | cut -d' ' -f1)
        tout=$("$measure" "$limited" < /dev/null | cut -d' ' -f1)
        ff=$(ffmpeg -nostdin -hide_banner -nostats -i "$limited" -af ebur128=peak=true -f null - 2>&1 \
             | sed -n '/True peak:/,$p' | sed -n 's/^ *Peak: *\([-+0-9.]*\) dBFS.*/\1/p' | tail -1)
        echo "| $name | $rate | $tin | $tout | $ff |"
    done < "$out/$rate.list"
done
