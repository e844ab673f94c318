#!/usr/bin/env bash
# Installs what is missing, builds, creates the root folder when it is missing,
# and starts the program. Arguments are passed on (password and short name for
# the automatic mode). Without a display it starts under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
build=${PELVOR1_BUILD_DIR:-$here/build}
root=${PELVOR1_ROOT:-$HOME/pelvor1}
[ -f "$root/pelvor1.db" ] || "$build/src/pelvor1-install"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    exec xvfb-run -a "$build/src/pelvor1" "$@"
fi
exec "$build/src/pelvor1" "$@"
