#!/usr/bin/env bash
# Smoke test of the two deliverables: the VST3 module exports its entry points, and the
# standalone program starts under Xvfb with a scratch HOME and keeps running.
# Usage: deliverables.sh VST3_SO STANDALONE
set -u
vst3="$1"
app="$2"
status=0

for sym in GetPluginFactory ModuleEntry ModuleExit; do
    if ! nm -D --defined-only "$vst3" | grep -qE " T ${sym}\$"; then
        echo "FAIL: $vst3 does not export $sym"
        status=1
    fi
done

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 5 xvfb-run -a "$app" > "$home/out.txt" 2>&1
rc=$?
if [ "$rc" -ne 124 ]; then
    echo "FAIL: the standalone program ended early with code $rc"
    cat "$home/out.txt"
    status=1
fi

[ "$status" -eq 0 ] && echo "deliverables: ok"
exit $status
