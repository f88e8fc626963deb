#!/usr/bin/env bash
# The long fuzzing run of every parser: builds the drivers with clang and libFuzzer (ASan and
# UBSan, everything instrumented for coverage) in build-fuzz/, writes the seeds, then runs every
# driver for SECONDS (default 600), at most JOBS (default 6) at a time, one core each. CI runs it
# for a few seconds (scripts/test), so that the clang build and every driver keep working.
#
#   tools/fuzz/fuzz_all.sh [SECONDS] [JOBS]
#
# Logs, corpora and findings go to build-fuzz/tools/fuzz/runs/<driver>/; the summary lists each
# driver's executions, coverage (cov) and features (ft), and the findings.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-600}"
jobs="${2:-6}"
dir="$root/build-fuzz"
drivers=(state-block state-file snapshot-file settings-file update-feed exchange-json wav-file aiff-file)
# The runs: every driver, and the WAV driver once more without the file check (many more inputs a
# second through the guard and JUCE's reader).
runs_list=("${drivers[@]}" wav-guard-only)

# clang with its libFuzzer runtime (Debian: clang, libclang-rt-dev).
if ! command -v clang++ > /dev/null || [ -z "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep /)" ] \
   || [ ! -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DTERVANE_FUZZ=ON -DTERVANE_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" --parallel "${TERVANE_JOBS:-4}" --target fuzz-seeds $(printf 'fuzz-%s ' "${drivers[@]}")

home="$dir/fuzz-home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$dir/tools/fuzz/fuzz-seeds" "$dir/tools/fuzz/seeds"

runs="$dir/tools/fuzz/runs"
mkdir -p "$runs"
run_one() {
    local name="$1" driver="$1" guard=""
    if [ "$name" = wav-guard-only ]; then driver=wav-file; guard=1; fi
    HOME="$home" XDG_CONFIG_HOME="$home/.config" TERVANE_FUZZ_GUARD_ONLY="$guard" \
        "$root/tools/fuzz/run_fuzz.sh" "$dir/tools/fuzz/fuzz-$driver" "$dir/tools/fuzz/seeds/$driver" \
        "$runs/$name" "$seconds" > "$runs/$name.log" 2>&1 || echo "fuzz-$name: FAILED"
}
export -f run_one
export root dir home runs seconds
printf '%s\n' "${runs_list[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

status=0
for d in "${runs_list[@]}"; do
    line=$(grep -E '^#[0-9]+' "$runs/$d.log" | tail -1 || true)
    findings=$(ls "$runs/$d" | grep -E '^(crash|timeout|oom|leak)-' || true)
    echo "$d: ${line:-no run}${findings:+ FINDINGS: $findings}"
    if [ -n "$findings" ] || [ -z "$line" ]; then status=1; fi
done
exit $status
