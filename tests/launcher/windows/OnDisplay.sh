#!/usr/bin/env bash
# Runs a Windows program of the window's tests under Wine on a display of its
# own (a new Xvfb), in a Wine prefix of its own:
#
#   OnDisplay.sh WORK_DIR PROGRAM [ARGS...]
#
# WORK_DIR keeps the prefix (booted once) and Xvfb's log. The prefix is the
# Korean Windows of scripts/wine-run.sh (its faces for "돋움" and Tahoma
# included). The program's exit status is this script's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# shellcheck source=display.sh
. "$here/display.sh"
work=${1:?usage: OnDisplay.sh WORK_DIR PROGRAM [ARGS...]}
shift
[ $# -ge 1 ] || { echo "OnDisplay: no program" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
readonly wineserver=/usr/lib/wine/wineserver

xvfb_pid=
stop_all() {
  "$wineserver" -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || { kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
}
trap stop_all EXIT

boot_prefix
start_display "$work"

"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"$root/scripts/wine-run.sh" --prepare
# Into a file, not a pipe: anything the program leaves running holds what it
# inherited open.
status=0
"$root/scripts/wine-run.sh" "$@" >"$work/program.out" 2>&1 || status=$?
tr -d '\r' <"$work/program.out"
exit "$status"
