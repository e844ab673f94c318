#!/usr/bin/env bash
# Remakes the README's pictures in docs/ (or the folder given): the main window,
# the processing window while it reports three invoices to the test authority,
# and the accepted-invoice list. The program's windows run under Xvfb in a
# temporary root made by the install step and removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
# Without a font the windows would show empty boxes for every letter.
if ! fc-list 2>/dev/null | grep -q .; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends fontconfig fonts-dejavu-core
fi
bash "$here/scripts/build.sh"
build=${PELVOR1_BUILD_DIR:-$here/build}
out=${1:-$here/docs}
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$build/tests/pelvor1-screenshots" "$out"
