#!/usr/bin/env bash
# Runs a command with the clock moved to a few seconds before the coming
# midnight: one offset for the command and every process it starts, so the
# test and the program it starts still agree on the time, and a run that
# takes longer than those seconds goes on into the next day.
set -euo pipefail
before=${NEAR_MIDNIGHT_SECONDS:-10}
lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
if [ -z "$lib" ]; then
    echo "libfaketime is not installed (the faketime package)" >&2
    exit 1
fi
now=$(date +%s)
midnight=$(date -d "$(date -d @"$now" +%F) 23:59:59" +%s)
offset=$((midnight + 1 - before - now))
echo "[ info ] the clock reads $(date -d @$((now + offset)) '+%F %T') at the start"
export LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}"
export FAKETIME="+${offset}s"
export FAKETIME_DONT_FAKE_MONOTONIC=1
exec "$@"
