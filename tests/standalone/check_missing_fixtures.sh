#!/usr/bin/env bash
# "--unit-tests" started in a folder without the audio fixtures: one line on standard error says
# where they are looked for and how to make them, and the tests that need them say so too.
# Usage: check_missing_fixtures.sh STANDALONE
set -u
standalone="$(realpath "$1")"
own_display="$(cd "$(dirname "$0")/../.." && pwd)/tools/own-display/own-display"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/empty"
fail() { echo "FAIL: $*"; exit 1; }

cd "$work/empty"
timeout 600 "$own_display" "$standalone" --unit-tests --test-auto-close --test-substr=Atmos \
    --test-junit-path="$work/unit.xml" > "$work/out.log" 2> "$work/err.log"; rc=$?
[ $rc -eq 1 ] || fail "the run without fixtures exited $rc"
grep -qF "Audio fixtures missing in $work/empty/test/" "$work/err.log" \
    || fail "standard error does not say where the fixtures are looked for: $(grep -v '^TEST' "$work/err.log" | head -5)"
[ "$(grep -c 'Audio fixtures missing' "$work/err.log")" -eq 1 ] || fail "the fixtures are not said missing exactly once on standard error"
grep -q "fixture-gen" "$work/err.log" || fail "standard error does not say how to make the fixtures"
[ -f "$work/unit.xml" ] || fail "no report"
grep -q "<failure" "$work/unit.xml" || fail "the report holds no failure"
python3 - "$work/unit.xml" <<'PY' || fail "a failure in the report does not name the fixture folder"
import sys, xml.etree.ElementTree as ET
failures = [f.get("message", "") + (f.text or "") for f in ET.parse(sys.argv[1]).iter("failure")]
assert failures and all("fixture-gen" in f and "/test/" in f for f in failures), failures[:3]
PY
echo "missing fixtures: ok"
