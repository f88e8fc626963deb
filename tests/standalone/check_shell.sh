#!/usr/bin/env bash
# The standalone program as a user meets it, under Xvfb with a private HOME: the usage text, a run
# quit through the window's close button (the settings it writes), and the next start restoring
# the state that run left. Runs with no audio device.
# Usage: check_shell.sh STANDALONE
set -u
standalone="$1"
own_display="$(cd "$(dirname "$0")/../.." && pwd)/tools/own-display/own-display"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
settings="$HOME/.config/QEL Tervane/QEL Tervane.settings"
fail() { echo "FAIL: $*"; exit 1; }
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/deps installs it)"

# The usage text, exactly, and nothing else happens.
expected="QEL Tervane standalone CLI

Usage:
  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]

Options:
  --help               Show this help and exit.
  --resetParams        Reset parameters after loading the remembered standalone state.
  --loadPreset=<path>  Load a preset/state file before opening the window.
  --savePreset=<path>  Save the resulting preset/state file and exit.

Notes:
  --loadPreset and --savePreset use the same file format as the standalone
  app's \"Save current state...\" and \"Load a saved state...\" commands."
out="$(timeout 60 "$own_display" "$standalone" --help --savePreset="$work/never.preset")"; rc=$?
[ $rc -eq 0 ] || fail "--help exited $rc"
[ "$out" = "$expected" ] || fail "usage text differs: $(diff <(echo "$expected") <(echo "$out"))"
[ ! -e "$work/never.preset" ] || fail "--help with --savePreset wrote a file"

# A state with a value away from its default, to see it come back.
timeout 60 "$own_display" "$standalone" --savePreset="$work/default.preset" || fail "--savePreset exited $?"
python3 - "$work/default.preset" "$work/custom.preset" <<'PY' || fail "could not make the custom state"
import re, struct, sys
d = open(sys.argv[1], "rb").read()
size = struct.unpack("<I", d[4:8])[0]
xml = d[8:8 + size].decode("utf-8")
xml, n = re.subn(r'attackMs="[^"]*"', 'attackMs="123.0"', xml, count=1)
assert n == 1
body = xml.encode("utf-8")
open(sys.argv[2], "wb").write(d[:4] + struct.pack("<I", len(body)) + body)
PY
rm -f "$settings"

# A normal run, closed with the window's close button.
cat > "$work/close.sh" <<'SH'
#!/usr/bin/env bash
"$1" --loadPreset="$2" > "$3/app.log" 2>&1 &
pid=$!
# The program's main window: the first visible window of that name whose geometry can be read
# (a window found early can be gone again by the time it is asked).
X=""
for _ in $(seq 1 60); do
    for wid in $(xdotool search --onlyvisible --name "QEL Tervane" 2>/dev/null); do
        geometry="$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)" || continue
        eval "$geometry"
        [ -n "$X" ] && [ "${WIDTH:-0}" -gt 100 ] && break 2
        X=""
    done
    sleep 0.5
done
[ -n "$X" ] || { kill $pid; exit 3; }
sleep 2
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove -- $((X + WIDTH - 12)) $((Y + 12)) click 1
for _ in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && { kill $pid; exit 4; }
wait $pid
SH
chmod +x "$work/close.sh"
TERVANE_TEST_SCREEN=1600x1000x24 timeout 120 "$own_display" "$work/close.sh" "$standalone" "$work/custom.preset" "$work"; rc=$?
[ $rc -eq 0 ] || fail "the run closed through the close button exited $rc: $(cat "$work/app.log")"
for key in filterState windowX windowY audioSetup; do
    grep -q "name=\"$key\"" "$settings" || fail "the settings file has no $key"
done

# The next start restores that state (and saves it unchanged).
timeout 60 "$own_display" "$standalone" --savePreset="$work/restored.preset" || fail "the restoring run exited $?"
python3 - "$work/restored.preset" <<'PY' || fail "the restored state lost the value of the closed run"
import struct, sys
d = open(sys.argv[1], "rb").read()
size = struct.unpack("<I", d[4:8])[0]
assert 'attackMs="123' in d[8:8 + size].decode("utf-8")
PY
# "--unit-tests": the test window runs the suites and the program ends with the runner's code.
timeout 300 "$own_display" "$standalone" --unit-tests --null-unit-tests --test-auto-close \
    --test-junit-path="$work/unit.xml" > "$work/unit.log" 2>&1; rc=$?
[ $rc -eq 0 ] || fail "the --unit-tests run exited $rc: $(tail -5 "$work/unit.log")"
grep -q 'name="Null"' "$work/unit.xml" || fail "the report lacks the null test: $(cat "$work/unit.xml")"

echo "standalone shell: ok"
