#!/usr/bin/env bash
# Usage: tools/engine-memory/table.sh BUILD_DIR
# The heap of one prepared engine (tervane-engine-memory) for 1, 2, 6 and 8 channels at 44.1, 48,
# 96 and 192 kHz, as a table of MB (10^6 bytes): total, resident, meters, history, timeline reserve.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
tool="$build/tools/engine-memory/tervane-engine-memory"
printf "%-8s %-4s %9s %9s %9s %9s %9s\n" rate ch total resident meters history timeline
for rate in 44100 48000 96000 192000; do
    for ch in 1 2 6 8; do
        "$tool" "$rate" "$ch" | python3 -c '
import json, sys
j = json.load (sys.stdin)
mb = lambda k: "%9.1f" % (j[k] / 1e6)
print ("%-8d %-4d %s %s %s %s %s" % (j["sampleRate"], j["inputChannels"], mb ("preparedBytes"), mb ("preparedResidentBytes"),
                                     mb ("engineMeterBytes"), mb ("historyBytes"), mb ("engineTimelineBytes")))'
    done
done
