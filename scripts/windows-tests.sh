#!/usr/bin/env bash
# Builds the Windows library and its tests with mingw-w64 and runs them under
# Wine, in a Wine prefix of the build folder's own:
#
#   scripts/windows-tests.sh [BUILD_DIR]      (default build/windows)
#
# 1. scripts/windows-deps.sh builds or restores the Windows dependencies (and
#    installs the cross compilers and Wine when they are missing); with
#    TVX_WINDOWS_DEPS set, that prefix serves as it is;
# 2. the Linux content tools the launcher's flow test signs and draws with
#    (tvx-sign, tvx-skin-maker) are built in the Linux build LINUX_BUILD
#    (TVX_LINUX_BUILD, default build/release; configured when new); cmake
#    configures BUILD_DIR with cmake/mingw-w64.cmake and builds it;
# 3. the prefix BUILD_DIR/wineprefix is booted once and its server started and
#    warmed before ctest lists the tests (the test programs' lists are taken
#    under Wine when the tests run), and stopped at the end, also on failure;
# 4. a host project (tests/consumer) builds against the library with the
#    toolchain file and runs, once the library is part of the Windows build;
# 5. ctest runs every test; the summary gives the number of Windows tests.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
jobs=$(nproc)

if [ -n "${TVX_WINDOWS_DEPS:-}" ]; then
  prefix=$TVX_WINDOWS_DEPS
else
  prefix=$(scripts/windows-deps.sh)
fi
echo "windows-tests: Windows dependencies in $prefix"
export TVX_WINDOWS_DEPS=$prefix

# wine.LauncherFullFlow serves content signed and a skin drawn by Linux tools.
linux_build=${TVX_LINUX_BUILD:-build/release}
[ -f "$linux_build/build.ninja" ] ||
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$linux_build" -j "$jobs" --target tvx-sign tvx-skin-maker

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_LINUX_TOOLS_DIR="$(cd "$linux_build" && pwd)"
cmake --build "$build" -j "$jobs"
echo "windows-tests: built $(cat "$build/windows-targets.txt")"

export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
readonly wineserver=/usr/lib/wine/wineserver
# A persistent server of the prefix, so that no program start pays for a cold
# one, started before anything runs in the prefix and ended with the run,
# whatever its outcome; then the prefix booted when new and its services
# started with no output attached (see scripts/wine-run.sh), before ctest
# lists the tests. (The server's output is nobody's either: holding the run's
# output open, it would keep a pipe reading the run, a CI log, waiting.)
mkdir -p "$WINEPREFIX"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# A server left running for this prefix (an earlier run stopped hard) serves
# as well as a new one.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
scripts/wine-run.sh --prepare
# The prefix's desktop held for the whole run, as a Windows session's always
# is: Wine closes it a second after its last program ends, and the next
# program's first window starts it anew, which can take longer than the
# library grants its worker to start (3000 ms). The holder has made its window
# when it says "ready"; the server's end (the trap above) ends it.
holder=$build/tests/tvx-desktop-holder.exe
if [ -f "$holder" ]; then
  holder_dir=$(mktemp -d)
  mkfifo "$holder_dir/ready"
  scripts/wine-run.sh "$holder" </dev/null >"$holder_dir/ready" 2>/dev/null &
  holder_said=
  read -r -t 120 holder_said <"$holder_dir/ready" || true
  rm -rf "$holder_dir"
  [ "${holder_said%$'\r'}" = ready ] ||
    { echo "windows-tests: the desktop of $WINEPREFIX did not start" >&2; exit 1; }
else
  echo "windows-tests: $holder is not built (TVX_WINDOWS_TARGETS): the desktop is not held" >&2
fi

log=$build/windows-ctest.log
status=0
ctest --test-dir "$build" -j 2 --output-on-failure --timeout 300 2>&1 | tee "$log" || status=$?
total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
if [ "$status" -eq 0 ]; then
  echo "windows-tests: ${total:-0} Windows tests passed under Wine"
else
  echo "windows-tests: Windows tests failed under Wine (${total:-?} tests)" >&2
fi
# A host project built as outside builds are (the toolchain file passed to the
# host, the library added with add_subdirectory), its program run under Wine
# once the suite has warmed the prefix: its worker is granted 3 s to start.
if [ "$status" -eq 0 ]; then
  if grep -qw TarvoLib_api "$build/windows-targets.txt"; then
    cmake -S tests/consumer -B "$build-consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
    cmake --build "$build-consumer" -j "$jobs" --target consumer
    scripts/wine-run.sh "$build-consumer/consumer.exe"
  fi
fi
exit "$status"
