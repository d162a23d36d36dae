#!/bin/sh
# Takes the Windows window's screenshots under Wine and Xvfb:
#   tests/launcher/windows/run-screenshots.sh SKIN_MAKER WORK_DIR OUT_DIR
# SKIN_MAKER is the Linux tvx-skin-maker (the demo skin's pictures);
# WORK_DIR holds the program, the skin and a private Wine prefix. The prefix
# gets what a Korean Windows has: "돋움"/"Dotum" (here NanumGothic) and a
# Korean face linked to Tahoma, the message boxes' font.
set -e
here=$(cd "$(dirname "$0")" && pwd)
maker=${1:?usage: run-screenshots.sh SKIN_MAKER WORK_DIR OUT_DIR}
work=${2:?WORK_DIR}
out=${3:?OUT_DIR}
mkdir -p "$work" "$out"
work=$(cd "$work" && pwd)
out=$(cd "$out" && pwd)
wine=/usr/lib/wine/wine64
export WINEPREFIX="$work/wine-ui" WINEDEBUG=-all DISPLAY=:77

"$here/build-by-hand.sh" "$work/exe" >/dev/null
"$maker" --out "$work/skin" >/dev/null

Xvfb :77 -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
  for face in 돋움 Dotum; do
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d NanumGothic /f >/dev/null
  done
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f >/dev/null
fi
"$wine" "$work/exe/tvx-view-screenshots.exe" "Z:$(echo "$work/skin/img" | tr / '\\')" \
  "Z:$(echo "$out" | tr / '\\')"
