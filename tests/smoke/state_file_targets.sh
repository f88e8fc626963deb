#!/usr/bin/env bash
# State-file switches given something other than a regular file: "--savePreset" onto a folder,
# a symbolic link or a FIFO, and "--loadPreset" of a device or a FIFO. Each is refused with one
# line and exit code 1 and leaves what is at the path as it was; nothing blocks or fills memory.
# Usage: state_file_targets.sh STANDALONE
set -u
standalone="$1"
own_display="$(cd "$(dirname "$0")/../.." && pwd)/tools/own-display/own-display"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A run that reads a device without end would take all memory: cap it, and cap the time.
# AddressSanitizer's shadow memory cannot start under an address-space limit: that build runs
# with the time limit only.
run() { ( [ -n "${TERVANE_SANITIZED:-}" ] || ulimit -v 8000000; timeout 60 "$own_display" "$standalone" "$@" ); }

expect_refusal() { # rc, stderr, expected text, what
    [ "$1" -eq 1 ] || fail "$4 exited $1"
    [ "$(printf '%s\n' "$2" | grep -c .)" -eq 1 ] || fail "$4: not one line on stderr: $2"
    grep -qF "$3" <<<"$2" || fail "$4: stderr lacks '$3': $2"
}

# --savePreset onto what is not a regular file.
mkdir "$work/folder"
echo "keep me" > "$work/target.txt"
ln -s "$work/target.txt" "$work/link.preset"
mkfifo "$work/fifo"
for target in "$work/folder" "$work/link.preset" "$work/fifo"; do
    err="$(run --savePreset="$target" 2>&1 >/dev/null)"; rc=$?
    expect_refusal $rc "$err" "Failed to write state file: $target" "--savePreset=$target"
done
[ -d "$work/folder" ] && [ -z "$(ls -A "$work/folder")" ] || fail "the folder was replaced or filled"
[ -L "$work/link.preset" ] || fail "the symbolic link was replaced"
[ "$(cat "$work/target.txt")" = "keep me" ] || fail "the link's target was changed"
[ -p "$work/fifo" ] || fail "the FIFO was replaced"
[ -z "$(ls -A "$work" | grep _temp)" ] || fail "a temporary file was left behind: $(ls -A "$work")"

# A regular file is still replaced, through a temporary file beside it.
echo "old" > "$work/ok.preset"
run --savePreset="$work/ok.preset" 2>/dev/null || fail "--savePreset onto a regular file exited $?"
[ "$(head -c 4 "$work/ok.preset")" = "VC2!" ] || fail "the regular file does not hold the state"
[ -z "$(ls -A "$work" | grep -i temp)" ] || fail "a temporary file was left behind: $(ls -A "$work")"

# --loadPreset of a device and of a FIFO without a writer.
mkfifo "$work/fifo2"
for source in /dev/zero "$work/fifo2"; do
    start=$(date +%s)
    err="$(run --loadPreset="$source" 2>&1 >/dev/null)"; rc=$?
    expect_refusal $rc "$err" "Failed to read state file: $source" "--loadPreset=$source"
    [ $(( $(date +%s) - start )) -lt 50 ] || fail "--loadPreset=$source took until the time limit"
done

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "state file targets: ok"
