#!/bin/bash
# Whether two builds of tervane-process process audio bit for bit alike: both run a table of
# settings (defaults, both limiter modes, compensation, detector equaliser, gate, ballistics,
# look-ahead modes, delta output, contours, vibe check) over stereo 44.1 and 96 kHz, mono and
# 6-channel 48 kHz signals and the 10-minute stereo 48 kHz file from tervane-make-signal, plus
# --analyze on 1 and 5 workers; prints the md5 of every output (and the analysis readings without
# their timings) for each build, and "identical" or the lines that differ. Up to JOBS runs at once.
#   tools/tervane-process/compare_outputs.sh OLD_BINDIR NEW_BINDIR [JOBS]
set -eu
old="$1"; new="$2"; jobs="${3:-4}"
unset DISPLAY
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
make="$new/tervane-make-signal"
"$make" "$dir/s441.wav" 30 44100 2; "$make" "$dir/s96.wav" 20 96000 2; "$make" "$dir/m48.wav" 30 48000 1
"$make" "$dir/six.wav" 20 48000 6; "$make" "$dir/long.wav" 600 48000 2

settings() {
    cat <<'L'
s441 s96 m48 six long |
s441 s96 m48 six long | --set dynamicsType=1 --set thresholdLUFS=-30 --set ratioCompress=4 --set knee=6
s441 s96 m48 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set ratioCompress=4 --set limiterMode=1 --set limiterThreshold=-6 --set limiterCeiling=-1
s441 s96 m48 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set ratioCompress=4 --set limiterMode=2 --set limiterThreshold=-6 --set loudnessTypeV2=5
s441 m48 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set compensationMode=1 --set channelLink=1
s441 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set detectorEQLowPassEnabled=1 --set detectorEQMidBandEnabled=1 --set detectorEQHighPassEnabled=1 --set detectorEQMix=50
s441 m48 six | --set sourceMinLUFS=-25 --set sourceMaxLUFS=-10 --set targetMinLUFS=-30 --set targetMaxLUFS=-16 --set lowLevelTypeV3=3 --set gateAttackMode=1 --set gateReleaseMode=2
s441 six | --set dynamicsType=2 --set thresholdLUFS=-20 --set attackUnits=1 --set attackMs=30 --set releaseUnits=3 --set releaseLookaheadPercent=50 --set rateMode=2
s441 m48 | --set dynamicsType=1 --set thresholdLUFS=-30 --set ballisticsType=2 --set ditherStrength=0.5 --set lookaheadModeV2=3
s441 s96 m48 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set outputType=2 --set IIRContourTypeV2=2
s441 six | --set dynamicsType=1 --set thresholdDBFS=-20 --set loudnessTypeV2=3 --set limiterMode=1
m48 six long | --set dynamicsType=1 --set thresholdLUFS=-30 --set loudnessTypeV2=6
s441 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set historyLengthUnitsV2=2 --set historyLengthMins=1 --set attackBudgetUnits=1 --set attackBudgetMs=20
s441 m48 | --set lookaheadModeV2=5 --set lookaheadMsV2=-200 --set dynamicsType=2 --set thresholdLUFS=-20
s441 six | --set sourceMinLUFS=-40 --set sourceMaxLUFS=-10 --set targetMinLUFS=-30 --set targetMaxLUFS=-16
s441 six | --set dynamicsType=1 --set thresholdLUFS=-30 --set loudnessTypeV2=10 --set vibeCheck=1
L
}

runAll() {   # BINDIR OUTFILE
    local bin="$1" out="$2" i=0
    mkdir -p "$dir/runs"
    while IFS='|' read -r signals args; do
        for s in $signals; do
            i=$((i + 1))
            (
                if "$bin/tervane-process" $args "$dir/$s.wav" "$dir/runs/$i.wav" > /dev/null 2>&1 < /dev/null; then
                    echo "$i $(md5sum < "$dir/runs/$i.wav" | cut -d' ' -f1) $s$args" > "$dir/runs/$i.txt"
                else
                    echo "$i failed $s$args" > "$dir/runs/$i.txt"
                fi
                rm -f "$dir/runs/$i.wav"
            ) &
            while [ "$(jobs -r | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
        done
    done < <(settings)
    wait
    sort -n "$dir"/runs/*.txt > "$out"
    rm -rf "$dir/runs"
    for threads in 1 5; do
        for s in s441 six long; do
            echo "analyze $threads $s $("$bin/tervane-process" --analyze --threads $threads "$dir/$s.wav" | tr -d '\n' | sed -e 's/, *"seconds".*//')" >> "$out"
        done
    done
}

runAll "$old" "$dir/old.txt"
runAll "$new" "$dir/new.txt"
cat "$dir/new.txt"
if diff "$dir/old.txt" "$dir/new.txt"; then echo identical; else echo "outputs differ"; exit 1; fi
