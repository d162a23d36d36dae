#!/usr/bin/env bash
# Builds the Windows library and its tests with mingw-w64 and runs them under
# Wine, in a Wine prefix of the build folder's own:
#
#   scripts/windows-tests.sh [BUILD_DIR]      (default build/windows)
#
# 1. scripts/windows-deps.sh builds or restores the Windows dependencies (and
#    installs the cross compilers and Wine when they are missing);
# 2. cmake configures BUILD_DIR with cmake/mingw-w64.cmake and builds it;
# 3. the prefix BUILD_DIR/wineprefix is booted once and its server started and
#    warmed before ctest lists the tests (the test programs' lists are taken
#    under Wine when the tests run), and stopped at the end, also on failure;
# 4. ctest runs every test; the summary gives the number of Windows tests.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
jobs=$(nproc)

prefix=$(scripts/windows-deps.sh)
echo "windows-tests: Windows dependencies in $prefix"
export TVX_WINDOWS_DEPS=$prefix

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
echo "windows-tests: built $(cat "$build/windows-targets.txt")"

export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}
readonly wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  echo "windows-tests: booting the Wine prefix $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
fi
# A persistent server, so that no program start pays for a cold one; ended
# with the run, whatever its outcome.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" cmd.exe /c exit 0 >/dev/null 2>&1

log=$build/windows-ctest.log
status=0
ctest --test-dir "$build" -j 2 --output-on-failure --timeout 300 2>&1 | tee "$log" || status=$?
total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
if [ "$status" -eq 0 ]; then
  echo "windows-tests: ${total:-0} Windows tests passed under Wine"
else
  echo "windows-tests: Windows tests failed under Wine (${total:-?} tests)" >&2
fi
exit "$status"
