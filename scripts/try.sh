#!/usr/bin/env bash
# Tries one whole cycle without the authority's credentials. Installs what is
# missing and builds, starts the test suite's own authority on a free local
# port, makes a separate root folder in a temporary folder (your own root is
# not touched) with the software record and a taxpayer "ceg1" pointed at that
# authority, drops the sample invoice docs/sample/PV1-2026-0001_CR.xml into
# its inbox and starts the program in the automatic mode ("titok ceg1"), the
# way an invoicing program does. When the invoice is filed it leaves END.txt,
# the program ends, and this says where the invoice and its answers are.
#
#   bash scripts/try.sh             automatic, as above
#   bash scripts/try.sh --by-hand   the same root and authority, but the program
#                                   starts with its login window (password
#                                   "titok"); start the processing yourself
#                                   (Feldolgozás -> Feldolgozás inditó, ceg1,
#                                   INDÍT) and quit with Kilépés when done
#
# PELVOR1_PREBUILT=1 takes the build in PELVOR1_BUILD_DIR as it is: nothing is
# installed or built (the suite's test of this script).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=automatic
case "${1:-}" in
"") ;;
--by-hand) mode=by-hand ;;
*)
    echo "usage: bash scripts/try.sh [--by-hand]" >&2
    exit 2
    ;;
esac
if [ "$mode" = by-hand ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "try.sh: --by-hand needs a display; without one, run it without --by-hand" >&2
    exit 2
fi
if [ -z "${PELVOR1_PREBUILT:-}" ]; then
    bash "$here/scripts/deps.sh"
    bash "$here/scripts/build.sh"
fi
build=${PELVOR1_BUILD_DIR:-$here/build}
export PELVOR1_BUILD_DIR=$build
sample="$here/docs/sample/PV1-2026-0001_CR.xml"
name=$(basename "$sample")
stem=${name%_CR.xml}
say() { echo "try.sh: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelvor1-try.XXXXXX")
root=$work/root
export PELVOR1_ROOT=$root
"$build/src/pelvor1-install" >/dev/null

authority=""
program=""
finish() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    [ -z "$authority" ] || kill "$authority" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# The authority registers the software record and the taxpayer in the root's
# database, prints its port, and ends with this script at the latest.
"$build/tests/pelvor1-test-authority" --root "$root" > "$work/authority.log" 2>&1 &
authority=$!
for _ in $(seq 100); do
    grep -q '^port ' "$work/authority.log" 2>/dev/null && break
    kill -0 "$authority" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q '^port ' "$work/authority.log" 2>/dev/null; then
    say "the test authority did not start:"
    cat "$work/authority.log" >&2
    exit 1
fi
shown=0
show_authority() {
    local lines
    lines=$(wc -l < "$work/authority.log")
    if [ "$lines" -gt "$shown" ]; then
        sed -n "$((shown + 1)),${lines}p" "$work/authority.log" | grep -v '^port ' | sed 's/^/  authority: /' || true
        shown=$lines
    fi
}
show_authority
say "a root folder of its own: $root"

cp "$sample" "$root/mappa1/$name"
say "the sample invoice is in the inbox: $root/mappa1/$name"

if [ "$mode" = by-hand ]; then
    say "the login password is \"titok\"; open Feldolgozás -> Feldolgozás inditó, choose ceg1, press INDÍT," \
        "wait until the invoice is in the list of accepted ones, then LEÁLLÍT and Kilépés."
    PELVOR1_PREBUILT=1 bash "$here/scripts/run.sh" &
    program=$!
    while kill -0 "$program" 2>/dev/null; do
        show_authority
        sleep 0.5
    done
    program=""
    show_authority
else
    say "the program starts in the automatic mode: pelvor1 titok ceg1"
    PELVOR1_PREBUILT=1 bash "$here/scripts/run.sh" titok ceg1 &
    program=$!
    limit=$((SECONDS + ${PELVOR1_TRY_SECONDS:-180}))
    while kill -0 "$program" 2>/dev/null && [ "$SECONDS" -lt "$limit" ]; do
        show_authority
        if [ -e "$root/mappa4/$name" ] && [ -e "$root/mappa4/${stem}_AZ_.xml" ] &&
            [ -e "$root/mappa4/${stem}_DO_.xml" ] || [ -e "$root/mappa3/$name" ]; then
            break
        fi
        sleep 0.5
    done
    # As the invoicing program does when it is done: the program ends at its next tick.
    touch "$root/mappa1/END.txt"
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    show_authority
    if kill -0 "$program" 2>/dev/null; then
        say "the program did not end within ${PELVOR1_TRY_SECONDS:-180} seconds; its log:"
        cat "$root"/log/*.log >&2 || true
        exit 1
    fi
    program=""
fi

log=$(ls "$root"/log/*.log 2>/dev/null | tail -n 1 || true)
if [ -e "$root/mappa4/$name" ]; then
    say "the sample invoice was accepted; it is in $root/mappa4 beside the authority's answers:"
    echo "  $root/mappa4/$name"
    [ -e "$root/mappa4/${stem}_AZ_.xml" ] && echo "  $root/mappa4/${stem}_AZ_.xml  (the answer to the send)"
    [ -e "$root/mappa4/${stem}_DO_.xml" ] && echo "  $root/mappa4/${stem}_DO_.xml  (the status answer)"
    say "the program's log: ${log:-none}. The folder stays for a look; remove it with: rm -r $work"
    exit 0
fi
if [ -e "$root/mappa3/$name" ]; then
    say "the sample invoice failed; it is in $root/mappa3 with the answers beside it. The program's log: ${log:-none}"
else
    say "the sample invoice was not filed. The program's log: ${log:-none}"
fi
exit 1
