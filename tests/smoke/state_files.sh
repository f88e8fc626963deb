#!/usr/bin/env bash
# State files from the standalone's command line, and a standalone state loaded by the VST3.
# Usage: state_files.sh STANDALONE VST3_HOST VST3_BUNDLE
set -u
standalone="$1"; host="$2"; bundle="$3"
own_display="$(cd "$(dirname "$0")/../.." && pwd)/tools/own-display/own-display"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
fail() { echo "FAIL: $*"; exit 1; }
run() { timeout 120 "$own_display" "$standalone" "$@"; }

run --savePreset="$work/x.preset" || fail "--savePreset exited $?"
[ "$(head -c 4 "$work/x.preset")" = "VC2!" ] || fail "the state file has no state block"
count="$(python3 -c 'import sys, xml.etree.ElementTree as ET
d = open(sys.argv[1], "rb").read()
print(len(ET.fromstring(d[8:].split(b"\0")[0]).attrib))' "$work/x.preset")"
[ "$count" = 181 ] || fail "the standalone's state holds $count attributes, not 181"

err="$(run --loadPreset="$work/missing" 2>&1 >/dev/null)"; rc=$?
[ $rc -eq 1 ] || fail "--loadPreset of a missing file exited $rc"
grep -q "State file does not exist: $work/missing" <<<"$err" || fail "unexpected error text: $err"

# A root name that differs only in letter case is refused as the processor would refuse it.
python3 -c 'import sys
d = bytearray(open(sys.argv[1], "rb").read())
i = d.index(b"<QELTervane")
d[i + 1:i + 11] = b"qeltervane"
if b"</QELTervane>" in d:
    j = d.rindex(b"</QELTervane>")
    d[j + 2:j + 12] = b"qeltervane"
open(sys.argv[2], "wb").write(d)' "$work/x.preset" "$work/case.preset"
err="$(run --loadPreset="$work/case.preset" 2>&1 >/dev/null)"; rc=$?
[ $rc -eq 1 ] || fail "--loadPreset of a differently cased state exited $rc"
grep -q "Preset file is not compatible with this standalone app: $work/case.preset" <<<"$err" || fail "unexpected error text: $err"

run --resetParams --loadPreset="$work/x.preset" --savePreset="$work/y.preset" || fail "load then save exited $?"
cmp -s "$work/x.preset" "$work/y.preset" || fail "a loaded and saved state differs from the original"

out="$(timeout 120 "$host" load-state "$bundle" "$work/x.preset")" || fail "the VST3 did not load the standalone's state"
grep -q '"Sidechain": "Off"' <<<"$out" || fail "plug-in-only values missing after the load: $out"
echo "state files: ok"
