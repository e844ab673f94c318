#!/usr/bin/env bash
# Installs what is missing, builds, creates the root folder when it is missing,
# and starts the program. Arguments are passed on (password and short name for
# the automatic mode). Without a display it starts under Xvfb and says on which
# display and how to stop it; a start that the program will refuse because
# another instance holds the root folder is named here too.
# PELVOR1_PREBUILT=1 takes the build in PELVOR1_BUILD_DIR as it is: nothing is
# installed or built (scripts/try.sh after its own build, and the suite).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${PELVOR1_PREBUILT:-}" ]; then
    bash "$here/scripts/deps.sh"
    bash "$here/scripts/build.sh"
fi
build=${PELVOR1_BUILD_DIR:-$here/build}
root=${PELVOR1_ROOT:-$HOME/pelvor1}
[ -f "$root/pelvor1.db" ] || "$build/src/pelvor1-install"

say() { echo "run.sh: $*"; }

# The program refuses to start beside a live instance: one that holds the
# root's lock file. Its box waits for OK, as the program's own rules ask.
refusal=""
if [ -e "$root/pelvor1.lock" ]; then
    held=0
    flock -n -E 75 "$root/pelvor1.lock" true 2>/dev/null || held=$?
    if [ "$held" -eq 75 ]; then
        if [ -e "$root/mappa1/FIND.txt" ]; then
            refusal="A feldolgozás fut!"
        else
            refusal="A program már fut! Egy gépen nem futhat két példány!"
        fi
    fi
fi
refused_line() {
    [ -n "$refusal" ] || return 0
    say "another Pelvor1 holds this root folder ($root/pelvor1.lock): this start is refused." \
        "The program shows the box \"$refusal\" and ends when it is closed with OK;" \
        "a wrong password or taxpayer on the command line ends it at once instead. $1"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
    refused_line "Until then this waits."
    exec "$build/src/pelvor1" "$@"
fi

# No display: a virtual one, which xvfb-run ends when the program ends.
started=$(mktemp "${TMPDIR:-/tmp}/pelvor1-run.XXXXXX")
xvfb-run -a sh -c 'echo "$DISPLAY $$" > "$0"; exec "$@"' "$started" "$build/src/pelvor1" "$@" &
runner=$!
pid=""
stop() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; else kill "$runner" 2>/dev/null || true; fi
}
trap stop INT TERM HUP
while [ ! -s "$started" ] && kill -0 "$runner" 2>/dev/null; do sleep 0.1; done
display=""
[ -s "$started" ] && read -r display pid < "$started"
rm -f "$started"
if [ -n "$pid" ]; then
    refused_line "Nobody sees that box on $display: end it with kill $pid."
    say "no display: the program runs on the virtual display $display (Xvfb), process $pid;" \
        "its windows are not seen, the automatic mode needs none. To stop it: kill $pid" \
        "(or Ctrl+C here); the virtual display ends with it."
fi
status=0
wait "$runner" || status=$?
while kill -0 "$runner" 2>/dev/null; do
    status=0
    wait "$runner" || status=$?
done
exit "$status"
