#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine: the build's
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/mingw-w64.cmake), so ctest, gtest's test
# discovery and try_run all start programs through it.
#
#   scripts/wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
#
# The Wine prefix is the test run's $WINEPREFIX when set, else DIR (the build
# folder's wineprefix/). A prefix that was never booted is booted here once,
# under a lock, so that parallel tests do not boot it twice. The program's exit
# status is this script's (Wine passes it through, modulo 256).
set -euo pipefail

prefix=
if [ "${1:-}" = --prefix ]; then
  prefix=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...]" >&2; exit 2; }

export WINEPREFIX=${WINEPREFIX:-$prefix}
[ -n "$WINEPREFIX" ] || { echo "wine-run: no WINEPREFIX and no --prefix" >&2; exit 2; }
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: booting a prefix would otherwise offer to fetch them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}
readonly wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-run: $wine is missing (install wine64)" >&2; exit 2; }

# A booted prefix has its registry; boot it once, whoever comes first.
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 ||
        { echo "wine-run: wineboot --init failed in $WINEPREFIX" >&2; exit 2; }
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
