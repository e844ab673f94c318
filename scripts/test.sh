#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
build=${PELVOR1_BUILD_DIR:-$here/build}
cd "$build"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
# Without the authority's reference files the suite passes with less checked; say so.
nav=$(cd "$here/.." && pwd)/shared/nav
if [ ! -f "$nav/xsd/nav-all-in-one.xsd" ]; then
    echo "test.sh: the authority's schemas and samples are not at $nav (../shared/nav): the tests that read them" \
        "skipped, and the test authority checked no request and no invoice against the schemas."
fi
exit "$status"
