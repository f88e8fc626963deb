#!/usr/bin/env bash
# Runs one fuzz driver on its seeds for SECONDS: run_fuzz.sh DRIVER SEEDS WORK SECONDS [ARGS...]
# New inputs go to WORK/corpus, findings (crash-*, timeout-*, oom-*) to WORK/. The limits are the
# ones every run must meet: 10 s per input, 1 GiB of memory.
set -euo pipefail
driver="$1"; seeds="$2"; work="$3"; seconds="$4"; shift 4
mkdir -p "$work/corpus"
exec "$driver" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds"
