#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only what is missing is installed; apt-get update runs first when anything is.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libqt6sql6-sqlite qt6-qpa-plugins
    libcurl4-openssl-dev libssl-dev libpugixml-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libxml2-dev libsqlite3-dev
    xvfb xauth
    openbox xdotool wmctrl x11-utils x11-apps
    strace faketime
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
