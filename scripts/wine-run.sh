#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine: the build's
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/mingw-w64.cmake), so ctest, gtest's test
# discovery and try_run all start programs through it.
#
#   scripts/wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh [--prefix DIR] --prepare
#
# The programs run on a Korean Windows (ANSI code page 949; see below). The
# Wine prefix is the test run's $WINEPREFIX when set, else DIR (the build
# folder's wineprefix/). A prefix that was never booted is booted here once,
# under a lock, so that parallel tests do not boot it twice. The program's exit
# status is this script's (Wine passes it through, modulo 256).
#
# --prepare boots the prefix when needed and starts its background services
# (the device and plug-and-play services) with no output attached, then runs
# nothing. Run it once after starting a persistent server ("wineserver -p"):
# the first program of a server session starts those services, they inherit
# its standard output and error and live as long as the server, and a test
# runner reading that program's output would wait for the end of it forever.
set -euo pipefail

prefix=
if [ "${1:-}" = --prefix ]; then
  prefix=$2
  shift 2
fi
prepare=false
if [ "${1:-}" = --prepare ]; then
  prepare=true
  shift
fi
$prepare || [ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...] | --prepare" >&2; exit 2; }

export WINEPREFIX=${WINEPREFIX:-$prefix}
[ -n "$WINEPREFIX" ] || { echo "wine-run: no WINEPREFIX and no --prefix" >&2; exit 2; }
export WINEDEBUG=${WINEDEBUG:--all}
# A Korean Windows, as the players have: Wine takes the ANSI code page (949)
# from LC_ALL, so narrow texts are CP949 as there. TVX_WINE_LOCALE=C.UTF-8
# gives the Western one (1252).
# Given to Wine alone: this shell has no such locale to switch to.
korean=(env "LC_ALL=${TVX_WINE_LOCALE:-ko_KR.UTF-8}")
# No Mono or Gecko: booting a prefix would otherwise offer to fetch them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}
readonly wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-run: $wine is missing (install wine64)" >&2; exit 2; }

# Boot a new prefix once, whoever comes first. The registry files appear only
# when the server saves them, so a marker of our own says the boot completed.
if [ ! -e "$WINEPREFIX/.tvx-booted" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.tvx-booted" ]; then
      "${korean[@]}" "$wine" wineboot --init >/dev/null 2>&1 ||
        { echo "wine-run: wineboot --init failed in $WINEPREFIX" >&2; exit 2; }
      # Korean faces, as a Korean Windows has them: "돋움" (the window's
      # labels) is NanumGothic here, and Tahoma (message boxes, dialogs) falls
      # back to it for Korean letters.
      for face in 돋움 Dotum; do
        "${korean[@]}" "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
          /t REG_SZ /d NanumGothic /f >/dev/null 2>&1
      done
      "${korean[@]}" "$wine" reg add \
        'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v Tahoma /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f >/dev/null 2>&1
      touch "$WINEPREFIX/.tvx-booted"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if $prepare; then
  exec "${korean[@]}" "$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
fi
exec "${korean[@]}" "$wine" "$@"
