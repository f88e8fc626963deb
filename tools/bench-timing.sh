# Shared by the benchmark scripts that time a tool beside ffmpeg (sourced, not run): a temporary
# folder $dir (removed on exit) holding the 10-minute stereo 48 kHz test file $dir/in.wav, made by
# the tervane-make-signal in the folder $maker, and the timing helpers.
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$maker/tervane-make-signal" "$dir/in.wav" 600 48000 2

timed() {   # prints "WALL CPU" seconds of one run of the command
    /usr/bin/time -f "%e %U %S" -o "$dir/t" "$@" > "$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
    awk '{printf "%.2f %.2f", $1, $2 + $3}' "$dir/t"
}
min() { echo "$1 $2" | awk '{print ($1 < $2) ? $1 : $2}'; }
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
